/*
 * Implements the CTDB side of verification: it builds the disc's TOC id, lookup address and sample
 * geometry from a DiscLayout, parses the server's XML answer into entries, and computes a rip's
 * window CRCs from per-track prefix states. CRCs are treated as polynomials in the reflected
 * CRC-32 form, so the CRC of any span of samples, and of that span shifted by one sample, comes
 * from two kept states multiplied by powers of x. ctdb_geometry comes first: its windows decide
 * which states states_for asks each track to keep, and ctdb_track_crcs and ctdb_disc_crcs read
 * only those. The match functions then compare the resulting offset CRC lists with the lookup's
 * entries.
 */
#include "verify/ctdb.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QLatin1String>
#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace quillon {
namespace {

// The TOC id text is padded with '0' up to this many 8-digit fields, 800 characters.
constexpr int kTocIdFields = 100;
// An answer with more entries than this is no answer for one disc.
constexpr std::size_t kMaxEntries = 1000;
// Submissions of one entry counted at most (the sums stay within an int).
constexpr int kMaxConfidence = 1'000'000;

// CRC-32 arithmetic on the reflected polynomial: x^0 is the top bit.
constexpr uint32_t kPoly = 0xEDB88320u;

// a·b modulo the polynomial.
uint32_t mul_mod(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    // Walks a from x^0 (bit 31) toward x^31 (bit 0); b is multiplied by x each step, so when bit i
    // of a is reached b holds b·x^i, reduced by xoring the polynomial whenever x^31 would shift
    // out of bit 0.
    for (uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
        if (a & bit) product ^= b;
        b = (b & 1) ? (b >> 1) ^ kPoly : b >> 1;
    }
    return product;
}

// x^(2^k) for k = 0..63.
const std::array<uint32_t, 64>& powers_of_two() {
    // Built once on first use; each entry is the square of the one before, starting from x^1.
    static const std::array<uint32_t, 64> table = [] {
        std::array<uint32_t, 64> t{};
        uint32_t p = 1u << 30;  // x^1
        for (uint32_t& v : t) {
            v = p;
            p = mul_mod(p, p);
        }
        return t;
    }();
    return table;
}

// x^(8·bytes): appending `bytes` zero bytes to a running CRC register.
uint32_t x_to_bytes(uint64_t bytes) {
    const auto& table = powers_of_two();
    uint32_t p = 1u << 31;  // x^0
    uint64_t n = bytes;
    // Bit j of the byte count stands for x^(8·2^j) = x^(2^(j+3)), hence k starts at 3; for 4 bytes
    // (binary 100) only k = 5 is taken, giving x^32.
    for (int k = 3; n != 0 && k < 64; ++k, n >>= 1) {
        if (n & 1) p = mul_mod(table[static_cast<size_t>(k)], p);
    }
    return p;
}

std::string hex8_upper(uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// Accepts 1 to 8 hex digits of either case and nothing else (no sign, prefix or spaces), so the
// value cannot overflow 32 bits.
std::optional<uint32_t> parse_hex32(QStringView text) {
    if (text.isEmpty() || text.size() > 8) return std::nullopt;
    uint32_t v = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        int d;
        if (u >= '0' && u <= '9') d = u - '0';
        else if (u >= 'a' && u <= 'f') d = u - 'a' + 10;
        else if (u >= 'A' && u <= 'F') d = u - 'A' + 10;
        else return std::nullopt;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    return v;
}

// Accepts 1 to 10 decimal digits, which always fit the int64 value, and clamps to kMaxConfidence:
// "2000000" gives 1000000. Empty text, a sign or any other character gives nullopt.
std::optional<int> parse_count(QStringView text) {
    if (text.isEmpty() || text.size() > 10) return std::nullopt;
    int64_t v = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        v = v * 10 + (c.unicode() - '0');
    }
    return static_cast<int>(std::min<int64_t>(v, kMaxConfidence));
}

// Strict decoding: any character outside base64 gives nullopt rather than partial bytes.
std::optional<std::vector<uint8_t>> parse_base64(QStringView text) {
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return std::vector<uint8_t>(decoded.decoded.begin(), decoded.decoded.end());
}

// A failed lookup carrying its reason; entries read before the failure are dropped with it.
CtdbLookup failed(std::string why) {
    CtdbLookup lookup;
    lookup.status = CtdbLookupStatus::failed;
    lookup.failure = std::move(why);
    return lookup;
}

// Reads one <entry>; nullopt with `why` set when it is unusable.
std::optional<CtdbEntry> read_entry(const QXmlStreamAttributes& a, std::string& why) {
    CtdbEntry e;
    // Free-text fields are cut to a bounded length: id to 32 characters, toc and the recovery
    // address to 1000.
    e.id = a.value(QLatin1String("id")).toString().left(32).toStdString();
    // crc32 and confidence are required; if either is missing or malformed the entry is refused
    // and read_ctdb_answer fails as a whole.
    const auto crc = parse_hex32(a.value(QLatin1String("crc32")));
    if (!crc) {
        why = "an entry of the server's answer has no usable CRC";
        return std::nullopt;
    }
    e.crc32 = *crc;
    const auto confidence = parse_count(a.value(QLatin1String("confidence")));
    if (!confidence) {
        why = "an entry of the server's answer has no usable confidence";
        return std::nullopt;
    }
    e.confidence = *confidence;
    // npar and stride are optional and fall back to 0 when absent or unreadable.
    e.npar = parse_count(a.value(QLatin1String("npar"))).value_or(0);
    e.stride = parse_count(a.value(QLatin1String("stride"))).value_or(0);
    e.toc = a.value(QLatin1String("toc")).toString().left(1000).toStdString();
    if (a.hasAttribute(QLatin1String("trackcrcs"))) {
        const QStringView text = a.value(QLatin1String("trackcrcs"));
        // Repeated spaces are harmless since empty words are skipped; one bad word, or more than
        // kMaxTracks words, refuses the entry.
        for (const QStringView word : text.split(u' ', Qt::SkipEmptyParts)) {
            const auto v = parse_hex32(word);
            if (!v || e.track_crcs.size() >= static_cast<size_t>(kMaxTracks)) {
                why = "an entry of the server's answer has unusable track CRCs";
                return std::nullopt;
            }
            e.track_crcs.push_back(*v);
        }
    }
    // Recovery data is kept when it reads; a damaged one only costs the repair.
    if (a.hasAttribute(QLatin1String("syndrome"))) e.syndrome = parse_base64(a.value(QLatin1String("syndrome"))).value_or(std::vector<uint8_t>{});
    if (a.hasAttribute(QLatin1String("parity"))) e.parity = parse_base64(a.value(QLatin1String("parity"))).value_or(std::vector<uint8_t>{});
    e.parity_url = a.value(QLatin1String("hasparity")).toString().left(1000).toStdString();
    return e;
}

// The track containing disc position x (first sample at or after it), or -1.
int track_at(const CtdbGeometry& g, int64_t x) {
    // Searches from the last track down for the first whose start is at or before x, then checks
    // that x lies inside it; a position past the audio gives -1, and since track_start[0] is 0, so
    // does a negative x.
    const int n = g.toc.tracks();
    for (int t = n - 1; t >= 0; --t) {
        if (x >= g.track_start[static_cast<size_t>(t)]) {
            return x < g.track_start[static_cast<size_t>(t)] + g.track_length[static_cast<size_t>(t)] ? t : -1;
        }
    }
    return -1;
}

// The prefix state of track u at its local position k, or nullopt.
std::optional<uint32_t> state(const CtdbRipStates& rip, int u, int64_t k) {
    // Nothing when u is out of range or the track was not read; otherwise the answer for position
    // k is whatever that track's states report.
    if (u < 0 || static_cast<size_t>(u) >= rip.tracks.size() || !rip.tracks[static_cast<size_t>(u)]) {
        return std::nullopt;
    }
    return rip.tracks[static_cast<size_t>(u)]->at(k);
}

// The CRC of the disc's samples [a, b), from the states of the tracks they
// lie in; nullopt when a track is missing or a needed state was not kept.
std::optional<uint32_t> crc_of_range(const CtdbRipStates& rip, int64_t a, int64_t b) {
    const CtdbGeometry& g = rip.geometry;
    uint32_t crc = 0;
    int64_t pos = a;
    // Walks track by track: each piece is the CRC of the samples [pos, end) inside one track,
    // taken from the prefix states at both ends, and is appended to the running CRC with
    // crc32_combine.
    while (pos < b) {
        const int u = track_at(g, pos);
        if (u < 0) return std::nullopt;
        const int64_t start = g.track_start[static_cast<size_t>(u)];
        const int64_t end = std::min(b, start + g.track_length[static_cast<size_t>(u)]);
        const auto pa = state(rip, u, pos - start);
        const auto pb = state(rip, u, end - start);
        if (!pa || !pb) return std::nullopt;
        const uint64_t bytes = static_cast<uint64_t>(end - pos) * 4;
        // Taking the earlier state, shifted by the piece's length, out of the later state leaves
        // only the share of the register due to the piece's own samples.
        const uint32_t piece = *pb ^ mul_mod(x_to_bytes(bytes), *pa);
        crc = crc32_combine(crc, piece, bytes);
        pos = end;
    }
    return crc;
}

// The CRC of the one sample at disc position x, from the states around it.
std::optional<uint32_t> crc_of_sample(const CtdbRipStates& rip, int64_t x, uint32_t x32) {
    const int u = track_at(rip.geometry, x);
    if (u < 0) return std::nullopt;
    const int64_t k = x - rip.geometry.track_start[static_cast<size_t>(u)];
    const auto before = state(rip, u, k);
    const auto after = state(rip, u, k + 1);
    if (!before || !after) return std::nullopt;
    // The same subtraction over a single 4-byte sample, with x32 = x^32 passed in so the caller
    // computes it once.
    return *after ^ mul_mod(x32, *before);
}

// Whether every track the window [ws + o, we + o) touches was read, and
// it lies within the disc.
bool window_read(const CtdbRipStates& rip, int64_t ws, int64_t we, int o) {
    // The window moved by o must lie in [0, audio_samples) and be non-empty, and every track from
    // the one holding its first sample to the one holding its last must have states.
    const int64_t a = ws + o;
    const int64_t b = we + o;
    if (a < 0 || b > rip.geometry.audio_samples || b <= a) return false;
    const int first = track_at(rip.geometry, a);
    const int last = track_at(rip.geometry, b - 1);
    if (first < 0 || last < 0) return false;
    for (int u = first; u <= last; ++u) {
        if (!rip.tracks[static_cast<size_t>(u)]) return false;
    }
    return true;
}

// The CRCs of the window [ws, we) moved by every offset the tracks read
// allow: the first computed piece by piece, the others by sliding it one
// sample at a time (drop the sample in front, add the one behind).
CtdbOffsetCrcs window_crcs(const CtdbRipStates& rip, int64_t ws, int64_t we) {
    CtdbOffsetCrcs out;
    if (we <= ws || !window_read(rip, ws, we, 0)) return out;
    int lo = 0;
    while (lo > -kCtdbMaxOffset && window_read(rip, ws, we, lo - 1)) --lo;
    int hi = 0;
    while (hi < kCtdbMaxOffset && window_read(rip, ws, we, hi + 1)) ++hi;

    // Only the lowest offset is computed piece by piece; with ws = 5880, we = 11760 and lo = -2939
    // this is the range [2941, 8821).
    auto crc = crc_of_range(rip, ws + lo, we + lo);
    if (!crc) return out;
    const uint32_t x32 = x_to_bytes(4);
    const uint32_t x_window = x_to_bytes(static_cast<uint64_t>(we - ws) * 4);
    out.lowest = lo;
    out.crcs.reserve(static_cast<size_t>(hi - lo + 1));
    out.crcs.push_back(*crc);
    uint32_t current = *crc;
    for (int o = lo; o < hi; ++o) {
        const auto leaving = crc_of_sample(rip, ws + o, x32);
        const auto entering = crc_of_sample(rip, we + o, x32);
        // A missing state ends the list early, so crcs then stops short of hi.
        if (!leaving || !entering) break;
        // Moving from offset o to o+1 appends sample we+o (multiply by x^32, add its CRC) and
        // drops sample ws+o, whose share by then has been shifted by the whole window length,
        // x_window.
        current = mul_mod(x32, current) ^ mul_mod(x_window, *leaving) ^ *entering;
        out.crcs.push_back(current);
    }
    return out;
}

// The offset of `crcs` holding `want` nearest to 0, if any.
std::optional<int> find_offset(const CtdbOffsetCrcs& crcs, uint32_t want) {
    // At equal distance (o and -o) the first one met is kept, which is the negative offset.
    std::optional<int> best;
    for (size_t i = 0; i < crcs.crcs.size(); ++i) {
        if (crcs.crcs[i] != want) continue;
        const int o = crcs.lowest + static_cast<int>(i);
        if (!best || std::abs(o) < std::abs(*best)) best = o;
    }
    return best;
}

// The verdict before any CRC is compared: what the lookup and the rip allow.
std::optional<CtdbResult> early_result(const CtdbLookup& lookup, const CtdbOffsetCrcs& crcs) {
    switch (lookup.status) {
        case CtdbLookupStatus::disabled: return CtdbResult::not_checked;
        case CtdbLookupStatus::failed: return CtdbResult::lookup_failed;
        case CtdbLookupStatus::not_in_database: return CtdbResult::not_in_database;
        case CtdbLookupStatus::found: break;
    }
    // A found lookup with no CRCs from the rip (tracks unread or no usable window) still cannot be
    // checked.
    if (crcs.empty()) return CtdbResult::not_checked;
    return std::nullopt;
}

CtdbMatch start_match(const CtdbLookup& lookup, const CtdbOffsetCrcs& crcs) {
    CtdbMatch m;
    // The rip's own CRC is the one at offset 0; absent when the list does not reach offset 0.
    if (const auto crc = crcs.at(0)) {
        m.crc = *crc;
        m.has_crc = true;
    }
    m.total = lookup.total();
    return m;
}

// Adds an entry found at `offset` with `confidence`: the one with the most
// submissions (then the offset nearest 0) names the match.
void add_found(CtdbMatch& m, const CtdbEntry& e, int offset, bool& any) {
    // Confidence adds up every matching entry, while the naming fields follow the best: the first
    // match, then later ones with more submissions or, at equal submissions, a smaller |offset|.
    // Entries of 3 at offset 6 and 3 at offset -2 give confidence 6, named by the -2 one.
    m.confidence += e.confidence;
    const bool better = !any || e.confidence > m.entry_confidence ||
                        (e.confidence == m.entry_confidence && std::abs(offset) < std::abs(m.offset));
    if (better) {
        m.offset = offset;
        m.entry_id = e.id;
        m.entry_crc = e.crc32;
        m.entry_confidence = e.confidence;
    }
    any = true;
}

}  // namespace

uint32_t crc32_combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b) {
    // Appending B's bytes multiplies A's register by x^(8·length_b) before B's CRC is added; a
    // zero length leaves crc_a ^ crc_b.
    return mul_mod(x_to_bytes(length_b), crc_a) ^ crc_b;
}

CtdbToc ctdb_toc(const DiscLayout& disc) {
    CtdbToc toc;
    // Data tracks are skipped, so starts holds audio tracks only; layout_index records where each
    // came from in the layout.
    int last_audio = -1;
    for (int i = 0; i < static_cast<int>(disc.tracks.size()); ++i) {
        const DiscLayout::Track& t = disc.tracks[static_cast<size_t>(i)];
        if (t.data) continue;
        toc.starts.push_back(t.start);
        toc.layout_index.push_back(i);
        last_audio = i;
    }
    toc.audio_leadout = disc.leadout;
    // A track after the audio is a CD-Extra's data session: the audio ends
    // the session gap before it.
    if (last_audio >= 0 && last_audio + 1 < static_cast<int>(disc.tracks.size())) {
        toc.audio_leadout = disc.tracks[static_cast<size_t>(last_audio) + 1].start - kCtdbDataGapFrames;
    }
    return toc;
}

std::string ctdb_toc_id(const DiscLayout& disc) {
    const CtdbToc toc = ctdb_toc(disc);
    if (toc.starts.empty()) return {};
    // Positions are taken relative to the first audio track, so a data track or hidden audio
    // before it leaves the id unchanged.
    const int first = toc.starts.front();
    std::string text;
    // The first track's own start, always 0 here, is not written; a second track 11413 sectors in
    // becomes "00002C95".
    for (size_t i = 1; i < toc.starts.size(); ++i) text += hex8_upper(static_cast<uint32_t>(toc.starts[i] - first));
    text += hex8_upper(static_cast<uint32_t>(toc.audio_leadout - first));
    // Pads with '0' to 800 characters; a longer text is kept whole.
    text.resize(std::max<size_t>(text.size(), kTocIdFields * 8), '0');
    const QByteArray sha1 =
        QCryptographicHash::hash(QByteArray(text.data(), static_cast<qsizetype>(text.size())), QCryptographicHash::Sha1);
    // The 20-byte digest gives 28 base64 characters, the last of them '='.
    std::string id = sha1.toBase64().toStdString();
    for (char& c : id) {
        if (c == '+') c = '.';
        else if (c == '/') c = '_';
        else if (c == '=') c = '-';
    }
    return id;
}

std::string ctdb_toc_text(const DiscLayout& disc) {
    std::string text;
    for (const DiscLayout::Track& t : disc.tracks) {
        text += (t.data ? "-" : "") + std::to_string(t.start) + ":";
    }
    return text + std::to_string(disc.leadout);
}

std::string ctdb_lookup_url(const std::string& server, const DiscLayout& disc) {
    // An empty server counts as lacking the slash, so the address starts with "/lookup2.php".
    const bool slash = !server.empty() && server.back() == '/';
    return server + (slash ? "" : "/") + "lookup2.php?version=3&ctdb=1&fuzzy=1&metadata=none&toc=" +
           ctdb_toc_text(disc);
}

int CtdbLookup::total() const {
    int64_t sum = 0;
    for (const CtdbEntry& e : entries) sum += e.confidence;
    // Clamped to int; with at most 1000 entries of at most 1000000 each, the sum stays below the
    // limit anyway.
    return static_cast<int>(std::min<int64_t>(sum, std::numeric_limits<int>::max()));
}

CtdbLookup read_ctdb_answer(std::string_view xml) {
    // The size cap is checked before any parsing.
    if (xml.size() > kMaxCtdbAnswerBytes) return failed("the server's answer is too large");
    QXmlStreamReader reader(QByteArray(xml.data(), static_cast<qsizetype>(xml.size())));
    CtdbLookup lookup;
    bool root_seen = false;
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // A document type declaration is refused outright, whatever it declares.
        if (token == QXmlStreamReader::DTD) return failed("the server's answer is no CTDB answer");
        // depth counts open elements: 1 is the root, which must be <ctdb>, and only <entry>
        // elements directly below it are read; other or deeper elements are passed over.
        if (token == QXmlStreamReader::EndElement) --depth;
        if (token != QXmlStreamReader::StartElement) continue;
        ++depth;
        if (depth == 1) {
            if (reader.name() != QLatin1String("ctdb")) return failed("the server's answer is no CTDB answer");
            root_seen = true;
        } else if (depth == 2 && reader.name() == QLatin1String("entry")) {
            // Going past kMaxEntries fails the whole answer rather than keeping the first
            // thousand.
            if (lookup.entries.size() >= kMaxEntries) return failed("the server's answer has too many entries");
            std::string why;
            auto entry = read_entry(reader.attributes(), why);
            if (!entry) return failed(why);
            lookup.entries.push_back(std::move(*entry));
        }
    }
    // A truncated document ends in a reader error, so it fails here even when every entry read so
    // far was good; a body with no element has no root and fails too.
    if (reader.hasError() || !root_seen) return failed("the server's answer is not well-formed XML");
    // A well-formed <ctdb> without any <entry> means the disc is unknown to the database.
    lookup.status = lookup.entries.empty() ? CtdbLookupStatus::not_in_database : CtdbLookupStatus::found;
    return lookup;
}

int64_t CtdbGeometry::track_window_start(int t) const {
    // Track 0's window starts at the disc window's start, after the ten sectors left out; every
    // other track's starts at its first sample.
    return t == 0 ? window_start : track_start[static_cast<size_t>(t)];
}

int64_t CtdbGeometry::track_window_end(int t) const {
    // Likewise the last track's window ends at the disc window's end and every other one at the
    // next track's start.
    return t + 1 == toc.tracks() ? window_end : track_start[static_cast<size_t>(t) + 1];
}

int CtdbGeometry::audio_track(int layout_index) const {
    // Gives -1 for a data track or an index outside the layout, since neither appears in
    // layout_index.
    for (size_t t = 0; t < toc.layout_index.size(); ++t) {
        if (toc.layout_index[t] == layout_index) return static_cast<int>(t);
    }
    return -1;
}

CtdbTrackStates CtdbGeometry::states_for(int t) const {
    if (t < 0 || t >= toc.tracks() || !usable()) return {};
    // The window edges: the disc's two ends and every track start between.
    std::vector<int64_t> edges{window_start, window_end};
    // Track starts after the first are window edges; the first track's start is not, as the window
    // begins ten sectors later.
    for (int u = 1; u < toc.tracks(); ++u) edges.push_back(track_start[static_cast<size_t>(u)]);
    const int64_t start = track_start[static_cast<size_t>(t)];
    std::vector<std::pair<int64_t, int64_t>> ranges;
    // Every edge gives a pair ±kCtdbMaxOffset around it, relative to this track's start, including
    // edges far outside the track: edge 5880 on a track starting at 58800 gives (-55859, -49981).
    for (const int64_t edge : edges) ranges.emplace_back(edge - kCtdbMaxOffset - start, edge + kCtdbMaxOffset - start);
    return CtdbTrackStates(track_length[static_cast<size_t>(t)], ranges);
}

CtdbGeometry ctdb_geometry(const DiscLayout& disc) {
    CtdbGeometry g;
    g.toc = ctdb_toc(disc);
    if (g.toc.starts.empty()) return g;
    const int first = g.toc.starts.front();
    // N counts samples from the first audio track's start to the audio lead-out, 588 per sector,
    // and is never negative.
    g.audio_samples = std::max<int64_t>(0, int64_t{g.toc.audio_leadout - first} * kSamplesPerFrame);
    for (int t = 0; t < g.toc.tracks(); ++t) {
        const int64_t start = int64_t{g.toc.starts[static_cast<size_t>(t)] - first} * kSamplesPerFrame;
        const int64_t end = t + 1 < g.toc.tracks()
                                ? int64_t{g.toc.starts[static_cast<size_t>(t) + 1] - first} * kSamplesPerFrame
                                : g.audio_samples;
        g.track_start.push_back(start);
        // A track whose next start does not lie after its own gets length 0 rather than a negative
        // one.
        g.track_length.push_back(std::max<int64_t>(0, end - start));
    }
    // Ten sectors left out at the start; at the end ten sectors and what
    // the audio has beyond a whole number of ten-sector strides.
    const int64_t last = kCtdbStride + g.audio_samples % kCtdbStride;
    g.window_start = kCtdbStride;
    g.window_end = g.audio_samples - last;
    // An empty window makes usable() false, which every CRC function checks first.
    if (g.window_end - g.window_start < kCtdbStride) g.window_end = g.window_start;  // under 30 sectors
    return g;
}

std::optional<uint32_t> CtdbOffsetCrcs::at(int offset) const {
    // With lowest = -2939, offset 0 sits at index 2939; the int64 keeps the subtraction from
    // overflowing.
    const int64_t i = int64_t{offset} - lowest;
    if (i < 0 || i >= static_cast<int64_t>(crcs.size())) return std::nullopt;
    return crcs[static_cast<size_t>(i)];
}

CtdbOffsetCrcs ctdb_track_crcs(const CtdbRipStates& rip, int t) {
    const CtdbGeometry& g = rip.geometry;
    // tracks must hold one pointer per audio track; any other size gives no CRCs at all.
    if (t < 0 || t >= g.toc.tracks() || !g.usable() || rip.tracks.size() != static_cast<size_t>(g.toc.tracks())) {
        return {};
    }
    if (!rip.tracks[static_cast<size_t>(t)]) return {};
    // The window may move into neighbouring tracks; window_read limits the offsets to those whose
    // tracks were read.
    return window_crcs(rip, g.track_window_start(t), g.track_window_end(t));
}

CtdbOffsetCrcs ctdb_disc_crcs(const CtdbRipStates& rip) {
    const CtdbGeometry& g = rip.geometry;
    if (!g.usable() || rip.tracks.size() != static_cast<size_t>(g.toc.tracks())) return {};
    // A single unread track empties the disc result.
    for (const CtdbTrackStates* s : rip.tracks) {
        if (!s) return {};
    }
    return window_crcs(rip, g.window_start, g.window_end);
}

CtdbMatch ctdb_match_track(const CtdbLookup& lookup, const CtdbOffsetCrcs& crcs, int t, int tracks) {
    CtdbMatch m = start_match(lookup, crcs);
    if (const auto early = early_result(lookup, crcs)) {
        m.result = *early;
        return m;
    }
    bool any = false;
    for (const CtdbEntry& e : lookup.entries) {
        // Entries whose track_crcs count differs from the disc's, such as rows with none, cannot
        // be matched per track and are skipped.
        if (e.track_crcs.size() != static_cast<size_t>(tracks) || t < 0 || t >= tracks) continue;
        if (const auto o = find_offset(crcs, e.track_crcs[static_cast<size_t>(t)])) add_found(m, e, *o, any);
    }
    m.result = any ? CtdbResult::accurate : CtdbResult::no_match;
    return m;
}

CtdbMatch ctdb_match_disc(const CtdbLookup& lookup, const CtdbOffsetCrcs& crcs) {
    CtdbMatch m = start_match(lookup, crcs);
    if (const auto early = early_result(lookup, crcs)) {
        m.result = *early;
        return m;
    }
    bool any = false;
    for (const CtdbEntry& e : lookup.entries) {
        // The disc verdict compares each entry's whole-disc crc32.
        if (const auto o = find_offset(crcs, e.crc32)) add_found(m, e, *o, any);
    }
    m.result = any ? CtdbResult::accurate : CtdbResult::no_match;
    return m;
}

std::string ctdb_verdict_text(const CtdbMatch& m) {
    switch (m.result) {
        case CtdbResult::accurate:
            return "Accurately ripped (confidence " + std::to_string(m.confidence) + " of " +
                   std::to_string(m.total) + ")";
        case CtdbResult::no_match:
            // Singular for exactly one submission: "No match (1 submission)".
            return "No match (" + std::to_string(m.total) + (m.total == 1 ? " submission)" : " submissions)");
        case CtdbResult::not_in_database: return "not in the database";
        case CtdbResult::lookup_failed: return "lookup failed";
        case CtdbResult::not_checked: return "not checked";
    }
    // Reached only for a value outside the enum's listed members.
    return "";
}

}  // namespace quillon
