// The CUETools database: the published TOC ids and lookup addresses, the
// CRCs of generated discs against a direct computation over the whole disc
// written here from the database's description (zlib's CRC-32 over the
// window's bytes), offsets, partial rips, the XML answer (the real shape,
// malformed ones), the verdicts, and the lookup against a stand-in server on
// 127.0.0.1.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <random>
#include <set>
#include <sstream>

#include "core/settings.h"
#include "tests/support/ctdb_server.h"
#include "verify/ctdb.h"
#include "verify/ctdb_lookup.h"

namespace quillon {
namespace {

using Bytes = std::vector<uint8_t>;

// "0:11413:-25024:55220" (the lookup's form) as a layout.
DiscLayout layout_of(const std::string& toc) {
    // Splits the text at each ':'; every field but the last is a track start in sectors, a leading
    // '-' marks that track as data, and the last field is the lead-out. For example,
    // "0:700:1300:-14100:16000" gives audio tracks at 0, 700 and 1300, a data track at 14100, and
    // lead-out 16000.
    std::vector<std::string> fields;
    std::stringstream in(toc);
    for (std::string f; std::getline(in, f, ':');) fields.push_back(f);
    DiscLayout disc;
    for (size_t i = 0; i + 1 < fields.size(); ++i) {
        // The '-' is a flag, not a sign, so it is stripped before stoi; "-0" becomes a data track
        // at sector 0.
        const bool data = fields[i][0] == '-';
        disc.tracks.push_back({std::stoi(fields[i].substr(data ? 1 : 0)), data});
    }
    // The lead-out field is read as a plain number, so it never carries the data mark.
    disc.leadout = std::stoi(fields.back());
    return disc;
}

TEST(CtdbTocId, PublishedVectors) {
    struct Case {
        const char* toc;
        const char* id;
    };
    const Case cases[] = {
        {"0:11413:25024:45713:55220", "VukMWWItblELRM.CEFpXxw0FlME-"},
        // CD-Extra: the audio ends 11400 sectors before the data track.
        {"32:15437:31705:45607:58345:70022:88015:95562:110147:123075:133987:144742:153945:164312:170700:191697:"
         "200987:211157:223797:233685:244447:251252:264720:270952:-297682:320565",
         "sBOUSHYC0oLdQZtAEQcmnc3V3Ak-"},
        {"0:15047:30797:45995:60397:78942:94607:108395:125382:146117:162905:177397:194782:-220352:332850",
         "gmEsiU5wvQFA1Nq9YE_posiwgK8-"},
        // The first track not at sector 0.
        {"32:21180:25110:39232:57730:76330:79185:82515:96282:105612:110650:124772:141292:149317:159710:172327:180325",
         "iL4EZ56YD5WmG..M4v5qzPG0cFY-"},
        {"9192:11094:19038:29394:38510:46846:57819:69690:76516:83243:93209:103737:111481:126900:135914:144791:"
         "153607:161959:173770:186780:196683:207536",
         "8geCxI4CSyw_ydvHWGmPQUGF1UE-"},
        // 99 tracks: no padding left.
        {"0:4675:21680:43020:51732:75817:94462:94537:94612:94687:94762:94837:94912:94987:95062:95137:95212:95287:"
         "95362:95437:95512:95587:95662:95737:95812:95887:95962:96037:96112:96187:96262:96337:96412:96487:96562:"
         "96637:96712:96787:96862:96937:97012:97087:97162:97237:97312:97387:97462:97537:97612:97687:97762:97837:"
         "97912:97987:98062:98137:98212:98287:98362:98437:98512:98587:98662:98737:98812:98887:98962:99037:99112:"
         "99187:99262:99337:99412:99487:99562:99637:99712:99787:99862:99937:100012:100087:100162:100237:100312:"
         "100387:100462:100537:100612:100687:100762:100837:100912:100987:101062:101137:101212:101282:126022:149075",
         "okpTZ4Yt2noZkGqbBLte3FfkyVs-"},
    };
    // Each case checks the id and also that the text form rebuilds exactly the TOC string it was
    // parsed from, data marks included.
    for (const Case& c : cases) {
        const DiscLayout disc = layout_of(c.toc);
        EXPECT_EQ(ctdb_toc_id(disc), c.id) << c.toc;
        EXPECT_EQ(ctdb_toc_text(disc), c.toc);
    }
    // The query is appended to the server's base address; these parameters are the same ones the
    // lookup test later expects the server to receive.
    EXPECT_EQ(ctdb_lookup_url("http://db.cuetools.net/", layout_of(cases[0].toc)),
              "http://db.cuetools.net/lookup2.php?version=3&ctdb=1&fuzzy=1&metadata=none&toc=0:11413:25024:45713:55220");
    EXPECT_EQ(ctdb_lookup_url("http://h", layout_of(cases[0].toc)).substr(0, 21), "http://h/lookup2.php?");
    // A data track first is outside the audio: the same id as without it.
    DiscLayout data_first = layout_of("0:11413:25024:45713:55220");
    // Every audio track and the lead-out move by the same 20000 sectors, so their distances from
    // the first audio track stay the same.
    for (auto& t : data_first.tracks) t.start += 20000;
    data_first.leadout += 20000;
    data_first.tracks.insert(data_first.tracks.begin(), DiscLayout::Track{0, true});
    // The id matches the first case because it depends only on the audio tracks' positions
    // relative to the first audio track.
    EXPECT_EQ(ctdb_toc_id(data_first), "VukMWWItblELRM.CEFpXxw0FlME-");
    // The text form keeps the data track, marked "-0", and the shifted starts.
    EXPECT_EQ(ctdb_toc_text(data_first), "-0:20000:31413:45024:65713:75220");
    // A disc whose only track is data has no audio to identify, so the id is empty.
    EXPECT_EQ(ctdb_toc_id(DiscLayout{{{0, true}}, 3000}), "");
}

// ---- The CRCs, computed directly from the description -------------------

using DirectCrcs = test::CtdbDirectCrcs;

// from and to are sample indices of 4 bytes each, so the CRC covers bytes [4*from, 4*to) of the
// audio, starting from zlib's initial value 0.
uint32_t zcrc(const Bytes& audio, int64_t from, int64_t to) {
    return static_cast<uint32_t>(crc32(0, audio.data() + 4 * from, static_cast<uInt>(4 * (to - from))));
}

// shift is the read offset in samples; the result holds a whole-disc CRC and one CRC per audio
// track, as these tests use them.
DirectCrcs direct_crcs(const Bytes& audio, const std::vector<int64_t>& starts, int shift) {
    return test::ctdb_direct_crcs(audio, starts, shift);
}

Bytes noise(size_t bytes, uint32_t seed) {
    // Adding 1 to the seed keeps the xorshift state nonzero for seed 0; a zero state would produce
    // only zero bytes.
    uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
    Bytes b(bytes);
    for (auto& v : b) {
        // One xorshift step per byte with shifts 13, 7 and 17. Each byte is taken from bits 24 to
        // 31, so the same seed always yields the same audio.
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        v = static_cast<uint8_t>(x >> 24);
    }
    return b;
}

// A generated disc: the layout, the audio of its audio tracks, and the rip's
// states fed as a rip feeds them (each track on its own, in uneven pieces).
struct Disc {
    DiscLayout layout;
    // Built in the constructor from layout, which is declared first and so is already moved in
    // when ctdb_geometry reads it.
    CtdbGeometry geometry;
    Bytes audio;  // from the first audio track's start to the audio lead-out
    // The sample index of each audio track's start, counted from the first audio track at 588
    // samples per sector.
    std::vector<int64_t> starts;
    // Indexed by track. Only the entries named in read_tracks hold real checksums; the others are
    // empty placeholders.
    std::vector<TrackChecksums> sums;

    explicit Disc(DiscLayout l, uint32_t seed = 1) : layout(std::move(l)), geometry(ctdb_geometry(layout)) {
        const CtdbToc& toc = geometry.toc;
        // One frame of bytes for every sector from the first audio track to the audio lead-out.
        // For "32:500:900:1600" that is 1568 sectors of noise.
        audio = noise(static_cast<size_t>(toc.audio_leadout - toc.starts[0]) * kBytesPerFrame, seed);
        // The product is formed in 64 bits. For "32:500:900:1600" the starts are 0, 468*588 =
        // 275184 and 868*588 = 510384.
        for (int t = 0; t < toc.tracks(); ++t) starts.push_back(int64_t{toc.starts[t] - toc.starts[0]} * 588);
    }

    // Reads track t of `source` (the audio as this rip's drive gives it).
    void read(int t, const Bytes& source) {
        const int64_t from = starts[t];
        // The last track runs to the end of the audio, which is audio.size()/4 samples.
        const int64_t to = t + 1 < static_cast<int>(starts.size()) ? starts[t + 1] : audio.size() / 4;
        TrackChecksums s(to - from, {});
        // The CTDB states for this track come from the geometry and are set before any audio is
        // added.
        s.keep_ctdb_states(geometry.states_for(t));
        // Seeded by the track index, so each track is split into the same pieces on every run.
        std::mt19937 gen(static_cast<uint32_t>(t));
        for (int64_t pos = 4 * from; pos < 4 * to;) {
            // Pieces are 1 to 30000 bytes and need not be a multiple of 4. The checksums must
            // therefore carry a partial sample from one add to the next. The last piece is clipped
            // to what remains.
            const int64_t piece = std::min<int64_t>(4 * to - pos, 1 + gen() % 30000);  // may split a sample
            s.add(std::span(source.data() + pos, static_cast<size_t>(piece)));
            pos += piece;
        }
        // However the track was split, the plain CRC must equal one zlib CRC over the whole
        // track's bytes.
        EXPECT_EQ(s.crc32(), zcrc(source, from, to)) << "the copy CRC stays the whole track's";
        // Grows sums with empty placeholders so tracks can be read in any order or skipped.
        if (sums.size() <= static_cast<size_t>(t)) sums.resize(static_cast<size_t>(t) + 1, TrackChecksums(0, {}));
        sums[static_cast<size_t>(t)] = std::move(s);
        read_tracks.insert(t);
    }
    void read_all(const Bytes& source) {
        for (int t = 0; t < geometry.toc.tracks(); ++t) read(t, source);
    }

    // Unread tracks get nullptr. The pointers point into sums, and a later read may resize sums
    // and move them, so take rip() after the reads.
    CtdbRipStates rip() const {
        CtdbRipStates r{geometry, {}};
        for (int t = 0; t < geometry.toc.tracks(); ++t) {
            r.tracks.push_back(read_tracks.count(t) ? &sums[static_cast<size_t>(t)].ctdb_states() : nullptr);
        }
        return r;
    }
    std::set<int> read_tracks;
};

TEST(CtdbCrcs, EqualTheDirectComputationAtEveryOffset) {
    struct Case {
        const char* name;
        const char* toc;
    };
    // Short tracks keep the test quick; one is shorter than the offset range.
    const Case cases[] = {
        {"plain", "0:400:1000:1004:1700:2213"},
        {"audio before track 1", "32:500:900:1600"},
        {"CD-Extra", "0:700:1300:-14100:16000"},
        {"data track first", "-0:3000:3400:4300"},
        {"one track", "0:1234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Disc disc(layout_of(c.toc));
        disc.read_all(disc.audio);
        const CtdbRipStates rip = disc.rip();
        const int n = disc.geometry.toc.tracks();
        std::vector<CtdbOffsetCrcs> tracks;
        for (int t = 0; t < n; ++t) tracks.push_back(ctdb_track_crcs(rip, t));
        const CtdbOffsetCrcs whole = ctdb_disc_crcs(rip);
        // Covers both ends of the offset range, a whole sector (588 samples) and a negative offset
        // beyond one sector. The 4-sector track in "plain" is shorter than the range.
        for (const int o : {0, 1, -1, 588, -1000, kCtdbMaxOffset, -kCtdbMaxOffset}) {
            SCOPED_TRACE(o);
            // Recomputed from the raw audio at offset o, independently of the rip states.
            const DirectCrcs want = direct_crcs(disc.audio, disc.starts, o);
            EXPECT_EQ(whole.at(o), want.disc);
            for (int t = 0; t < n; ++t) EXPECT_EQ(tracks[t].at(o), want.tracks[t]) << "track " << t + 1;
        }
        // One CRC for each offset from -kCtdbMaxOffset to +kCtdbMaxOffset inclusive.
        EXPECT_EQ(whole.crcs.size(), 2u * kCtdbMaxOffset + 1);
        // An offset one past the range gives no value rather than an error.
        EXPECT_FALSE(whole.at(kCtdbMaxOffset + 1).has_value());
    }
}

TEST(CtdbCrcs, AMiddleTrackAsReadIsItsPlainCrc) {
    Disc disc(layout_of("0:400:1000:1700"));
    disc.read_all(disc.audio);
    // At offset 0, track 2 (index 1) is exactly samples 400*588 to 1000*588, hashed as one plain
    // zlib CRC.
    EXPECT_EQ(ctdb_track_crcs(disc.rip(), 1).at(0), zcrc(disc.audio, 400 * 588, 1000 * 588));
}

TEST(CtdbCrcs, APartialRipHasTheOffsetsItsNeighboursAllow) {
    Disc disc(layout_of("0:400:1000:1700:2300"));
    // Only tracks 2 and 3 are read; tracks 1 and 4 are missing, so neither neighbour supplies
    // samples beyond its edge.
    disc.read(1, disc.audio);
    disc.read(2, disc.audio);
    const CtdbRipStates rip = disc.rip();
    const DirectCrcs want = direct_crcs(disc.audio, disc.starts, 0);
    // Track 2 reaches back into track 1 (not read) only: offsets from 0 up.
    const CtdbOffsetCrcs t2 = ctdb_track_crcs(rip, 1);
    // Negative offsets would need samples from the unread track before it, so the range starts at
    // 0.
    EXPECT_EQ(t2.lowest, 0);
    EXPECT_EQ(t2.at(0), want.tracks[1]);
    EXPECT_EQ(t2.at(kCtdbMaxOffset), direct_crcs(disc.audio, disc.starts, kCtdbMaxOffset).tracks[1]);
    // Track 3 the other way round.
    const CtdbOffsetCrcs t3 = ctdb_track_crcs(rip, 2);
    EXPECT_EQ(t3.lowest, -kCtdbMaxOffset);
    // Covers -kCtdbMaxOffset to 0 only, because positive offsets would need the unread track 4.
    EXPECT_EQ(t3.crcs.size(), static_cast<size_t>(kCtdbMaxOffset) + 1);
    EXPECT_EQ(t3.at(-5), direct_crcs(disc.audio, disc.starts, -5).tracks[2]);
    // An unread track has no CRCs at all, and the disc CRC needs every track, so it is empty too.
    EXPECT_TRUE(ctdb_track_crcs(rip, 0).empty());
    EXPECT_TRUE(ctdb_disc_crcs(rip).empty());
}

TEST(CtdbCrcs, ADiscUnderThirtySectorsHasNone) {
    // 29 sectors, one short of the thirty the test name requires, so the geometry is unusable and
    // neither the disc nor the track gives CRCs.
    Disc disc(layout_of("0:29"));
    disc.read_all(disc.audio);
    EXPECT_FALSE(disc.geometry.usable());
    EXPECT_TRUE(ctdb_disc_crcs(disc.rip()).empty());
    EXPECT_TRUE(ctdb_track_crcs(disc.rip(), 0).empty());
}

TEST(CtdbCrcs, Combine) {
    const Bytes a = noise(1000, 7), b = noise(333, 8);
    Bytes ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    const auto z = [](const Bytes& x) { return static_cast<uint32_t>(crc32(0, x.data(), static_cast<uInt>(x.size()))); };
    // The CRC of a followed by b is rebuilt from the two separate CRCs and b's length alone.
    EXPECT_EQ(crc32_combine(z(a), z(b), b.size()), z(ab));
    // Combining with an empty second part, CRC 0 and length 0, leaves the first CRC unchanged.
    EXPECT_EQ(crc32_combine(z(a), 0, 0), z(a));
}

// ---- Verdicts ----------------------------------------------------------

TEST(CtdbMatchTest, RipFromADriveWithAnotherOffsetMatches) {
    Disc disc(layout_of("0:400:1000:1700"));
    // This rip's drive gives every sample 12 positions early: the database's
    // samples are this rip's 12 later (the read offset was 12 too small).
    const int shift = 12;
    Bytes shifted(disc.audio.size(), 0);
    // Sample i of the disc lands at sample i + 12 of this rip; the first 12 samples are silence
    // and the last 12 are lost.
    std::copy(disc.audio.begin(), disc.audio.end() - 4 * shift, shifted.begin() + 4 * shift);
    disc.read_all(shifted);
    // The entries carry the CRCs of the unshifted audio, as the database would hold them.
    const DirectCrcs db = direct_crcs(disc.audio, disc.starts, 0);

    CtdbLookup lookup;
    lookup.status = CtdbLookupStatus::found;
    CtdbEntry good;
    good.id = "1";
    good.crc32 = db.disc;
    good.confidence = 5;
    good.track_crcs = db.tracks;
    CtdbEntry other = good;  // another pressing: track 2 differs
    other.id = "2";
    other.confidence = 2;
    // The disc CRC of the second entry matches nothing, so only the first entry can match the
    // whole disc.
    other.crc32 = 0x12345678;
    other.track_crcs[1] ^= 1;
    lookup.entries = {good, other};

    const CtdbRipStates rip = disc.rip();
    // The disc is matched against every offset in range. It matches the first entry at offset 12,
    // with confidence 5 out of a total of 5 + 2 = 7 submissions.
    const CtdbMatch whole = ctdb_match_disc(lookup, ctdb_disc_crcs(rip));
    EXPECT_EQ(whole.result, CtdbResult::accurate);
    EXPECT_EQ(whole.offset, shift);
    EXPECT_EQ(whole.confidence, 5);
    EXPECT_EQ(whole.total, 7);
    EXPECT_EQ(whole.entry_id, "1");
    // The reported CRC is the rip's own, not the matching offset's.
    EXPECT_NE(whole.crc, db.disc) << "as read, the rip differs";

    // Tracks 1 and 3 match both entries (5 + 2); track 2 matches only the first, because the
    // second has its bit flipped.
    const int confidences[] = {7, 5, 7};
    for (int t = 0; t < 3; ++t) {
        const CtdbMatch m = ctdb_match_track(lookup, ctdb_track_crcs(rip, t), t, 3);
        EXPECT_EQ(m.result, CtdbResult::accurate) << t;
        EXPECT_EQ(m.confidence, confidences[t]);
        EXPECT_EQ(m.offset, shift);
        EXPECT_EQ(ctdb_verdict_text(m), "Accurately ripped (confidence " + std::to_string(confidences[t]) + " of 7)");
    }

    // A damaged track matches no entry; an entry without track CRCs counts
    // in the total only.
    lookup.entries[0].track_crcs[2] ^= 0x100;
    // With no track CRCs, the second entry cannot match track 3 but still adds its 2 to the total.
    lookup.entries[1].track_crcs.clear();
    const CtdbMatch bad = ctdb_match_track(lookup, ctdb_track_crcs(rip, 2), 2, 3);
    // Track 3 now matches neither entry, yet the verdict text still reports all 7 submissions.
    EXPECT_EQ(bad.result, CtdbResult::no_match);
    EXPECT_EQ(ctdb_verdict_text(bad), "No match (7 submissions)");
}

TEST(CtdbMatchTest, StatusesWithoutEntries) {
    Disc disc(layout_of("0:400:1000"));
    disc.read_all(disc.audio);
    const CtdbOffsetCrcs crcs = ctdb_track_crcs(disc.rip(), 0);
    struct Case {
        CtdbLookupStatus status;
        CtdbResult result;
        const char* text;
    };
    const Case cases[] = {
        {CtdbLookupStatus::not_in_database, CtdbResult::not_in_database, "not in the database"},
        {CtdbLookupStatus::failed, CtdbResult::lookup_failed, "lookup failed"},
        {CtdbLookupStatus::disabled, CtdbResult::not_checked, "not checked"},
    };
    for (const Case& c : cases) {
        CtdbLookup lookup;
        lookup.status = c.status;
        // Track 0 of a 2-track disc, matched against a lookup that has no entries.
        const CtdbMatch m = ctdb_match_track(lookup, crcs, 0, 2);
        EXPECT_EQ(m.result, c.result);
        EXPECT_EQ(ctdb_verdict_text(m), c.text);
        // The rip's CRCs exist in every case, so has_crc stays true even though there was nothing
        // to compare against.
        EXPECT_TRUE(m.has_crc);
    }
    // Found, but the track was not read whole.
    CtdbLookup found;
    found.status = CtdbLookupStatus::found;
    // An empty set of CRCs gives not_checked even when the lookup found entries.
    EXPECT_EQ(ctdb_match_track(found, CtdbOffsetCrcs{}, 0, 2).result, CtdbResult::not_checked);
}

// ---- The answer --------------------------------------------------------

// An answer as the server sends it (three rows: npar 16, npar 8, an old row
// with parity), shortened.
constexpr const char* kRealAnswer = R"(<?xml version="1.0" encoding="UTF-8"?>
<ctdb xmlns="http://db.cuetools.net/ns/mmd-1.0#" xmlns:ext="http://db.cuetools.net/ns/ext-1.0#">
 <entry confidence="896" crc32="13f525de" hasparity="http://p.cuetools.net/113068" id="113068"
        npar="16" stride="5880" syndrome="HI0I8cxLz56i0JeEyXcrAKXVs/JFVwngnkaZ8a3jO58="
        toc="0:24159:127166:278762:309864" trackcrcs="40c5dc10 65dfcc8a 1ef7b539 d21a8789" />
 <entry confidence="3" crc32="5701aff0" hasparity="http://p.cuetools.net/8888389" id="8888389"
        npar="8" stride="5880" syndrome="t8QZhJ3lAyZZZkSjASM7xA==" toc="0:24159:127166:278762:309864"
        trackcrcs="ca4cb88d 3fa34037 3df63007 8f4bfab1" />
 <entry confidence="1" crc32="81ae880d" id="1867848" npar="8" parity="zqlFbO8Nfi1SnryIl2O2rw=="
        stride="5880" toc="0:24159:127166:278762:309864" trackcrcs="bb450280 c458b0b1 68919243 7569f562" />
 <metadata source="musicbrainz" artist="A" album="B"><track name="x" /></metadata>
</ctdb>
)";

TEST(CtdbAnswer, ReadsTheRealShape) {
    const CtdbLookup lookup = read_ctdb_answer(kRealAnswer);
    // The failure text is printed only if the answer is refused.
    ASSERT_EQ(lookup.status, CtdbLookupStatus::found) << lookup.failure;
    ASSERT_EQ(lookup.entries.size(), 3u);
    const CtdbEntry& e = lookup.entries[0];
    EXPECT_EQ(e.id, "113068");
    EXPECT_EQ(e.crc32, 0x13f525deu);
    EXPECT_EQ(e.confidence, 896);
    EXPECT_EQ(e.npar, 16);
    EXPECT_EQ(e.stride, 5880);
    EXPECT_EQ(e.toc, "0:24159:127166:278762:309864");
    EXPECT_EQ(e.track_crcs, (std::vector<uint32_t>{0x40c5dc10, 0x65dfcc8a, 0x1ef7b539, 0xd21a8789}));
    // The syndrome attribute is 44 characters of text but is held as 32 bytes, so it is stored
    // decoded; the npar 8 rows give 16.
    EXPECT_EQ(e.syndrome.size(), 32u);
    EXPECT_EQ(e.parity_url, "http://p.cuetools.net/113068");
    EXPECT_EQ(lookup.entries[1].syndrome.size(), 16u);
    EXPECT_EQ(lookup.entries[2].parity.size(), 16u);
    // The third row carries its parity inline and has no hasparity attribute, so its address stays
    // empty.
    EXPECT_TRUE(lookup.entries[2].parity_url.empty());
    // The total is the sum of all confidences: 896 + 3 + 1 = 900.
    EXPECT_EQ(lookup.total(), 900);
    // The stand-in's answers read the same way.
    test::CtdbTestEntry t;
    t.crc32 = 0xdeadbeef;
    t.track_crcs = {1, 2};
    // The test server's own answers must parse into the same shape as the server's real one.
    const CtdbLookup own = read_ctdb_answer(test::ctdb_answer({t}));
    ASSERT_EQ(own.status, CtdbLookupStatus::found) << own.failure;
    EXPECT_EQ(own.entries[0].track_crcs, (std::vector<uint32_t>{1, 2}));
}

TEST(CtdbAnswer, RefusesWhatIsNoAnswer) {
    const std::string real = kRealAnswer;
    struct Case {
        const char* name;
        std::string body;
        CtdbLookupStatus status;
    };
    const Case cases[] = {
        {"metadata only", "<ctdb xmlns=\"http://db.cuetools.net/ns/mmd-1.0#\"><metadata /></ctdb>",
         CtdbLookupStatus::not_in_database},
        {"truncated", real.substr(0, real.size() / 2), CtdbLookupStatus::failed},
        {"empty", "", CtdbLookupStatus::failed},
        {"plain text", "Not Found", CtdbLookupStatus::failed},
        {"HTML page", "<html><body>Service unavailable</body></html>", CtdbLookupStatus::failed},
        {"an entry without its CRC", "<ctdb><entry confidence=\"1\" trackcrcs=\"00000001\"/></ctdb>",
         CtdbLookupStatus::failed},
        {"a CRC that is no number", "<ctdb><entry confidence=\"1\" crc32=\"xyz\"/></ctdb>", CtdbLookupStatus::failed},
        {"a track CRC too long", "<ctdb><entry confidence=\"1\" crc32=\"1\" trackcrcs=\"123456789\"/></ctdb>",
         CtdbLookupStatus::failed},
        {"a negative confidence", "<ctdb><entry confidence=\"-1\" crc32=\"1\"/></ctdb>", CtdbLookupStatus::failed},
        {"a document type (entities)",
         "<!DOCTYPE ctdb [<!ENTITY a \"aaaaaaaa\">]><ctdb><entry confidence=\"1\" crc32=\"&a;\"/></ctdb>",
         CtdbLookupStatus::failed},
        {"over the cap", "<ctdb>" + std::string(kMaxCtdbAnswerBytes, ' ') + "</ctdb>", CtdbLookupStatus::failed},
    };
    for (const Case& c : cases) {
        const CtdbLookup lookup = read_ctdb_answer(c.body);
        EXPECT_EQ(lookup.status, c.status) << c.name;
        // No case keeps a partial list of entries, even when some rows could be read.
        EXPECT_TRUE(lookup.entries.empty()) << c.name;
        // A failure text is present exactly when the status is failed; "metadata only" is
        // not_in_database and has none.
        EXPECT_EQ(lookup.failure.empty(), c.status != CtdbLookupStatus::failed) << c.name;
    }
    // A damaged recovery record costs only the recovery.
    const CtdbLookup damaged = read_ctdb_answer("<ctdb><entry confidence=\"2\" crc32=\"1\" syndrome=\"!!\"/></ctdb>");
    ASSERT_EQ(damaged.status, CtdbLookupStatus::found);
    EXPECT_TRUE(damaged.entries[0].syndrome.empty());
}

// ---- The lookup --------------------------------------------------------

class CtdbLookupTest : public ::testing::Test {
protected:
    // Each test gets its own server, so served replies and recorded queries do not carry over
    // between tests.
    test::CtdbServer server;
    DiscLayout disc = layout_of("0:24159:127166:278762:309864");
    CtdbLookupSettings settings() {
        CtdbLookupSettings s;
        // Only the server address changes; every other lookup setting keeps its default.
        s.server = server.base_url();
        return s;
    }
};

TEST_F(CtdbLookupTest, AsksForTheDiscAndReadsItsEntries) {
    server.serve_toc("0:24159:127166:278762:309864", kRealAnswer);
    const CtdbLookup lookup = lookup_ctdb(disc, settings());
    ASSERT_EQ(lookup.status, CtdbLookupStatus::found) << lookup.failure;
    EXPECT_EQ(lookup.entries.size(), 3u);
    // Exactly one request per lookup, with no retries on success.
    ASSERT_EQ(server.queries().size(), 1u);
    const auto q = server.queries()[0];
    const std::multimap<std::string, std::string> want = {{"version", "3"},    {"ctdb", "1"},
                                                          {"fuzzy", "1"},      {"metadata", "none"},
                                                          {"toc", "0:24159:127166:278762:309864"}};
    // The query string is compared as a multimap, so the parameters are checked as a set and a
    // repeated parameter would show up.
    EXPECT_EQ(q, want);
    EXPECT_EQ(server.user_agents()[0], "Quillon 1.9 (Linux)");
}

TEST_F(CtdbLookupTest, AnswersThatAreNoEntries) {
    // Unknown TOC: 404.
    EXPECT_EQ(lookup_ctdb(disc, settings()).status, CtdbLookupStatus::not_in_database);
    struct Case {
        const char* name;
        test::CtdbServer::Reply reply;
        CtdbLookupStatus status;
        const char* failure;
    };
    const Case cases[] = {
        {"malformed", {200, "<ctdb><entry crc32=\"1\""}, CtdbLookupStatus::failed,
         "the server's answer is not well-formed XML"},
        {"server error", {503, "busy"}, CtdbLookupStatus::failed, "server error (HTTP 503)"},
        {"too large", {200, std::string(kMaxCtdbAnswerBytes + 10, ' ')}, CtdbLookupStatus::failed,
         "the server's answer is too large"},
        {"redirect to a file", {302, "", "text/plain", "file:///etc/passwd"}, CtdbLookupStatus::failed,
         "the server redirected to an address that is not a web address"},
    };
    for (const Case& c : cases) {
        // Each case replaces the reply for the same TOC before its lookup.
        server.serve("0:24159:127166:278762:309864", c.reply);
        const CtdbLookup lookup = lookup_ctdb(disc, settings());
        EXPECT_EQ(lookup.status, c.status) << c.name;
        EXPECT_EQ(lookup.failure, c.failure) << c.name;
    }
}

TEST_F(CtdbLookupTest, ASlowServerRunsOutOfTime) {
    test::CtdbServer::Reply slow{200, kRealAnswer};
    slow.delay = std::chrono::milliseconds(1500);
    server.serve("0:24159:127166:278762:309864", slow);
    CtdbLookupSettings s = settings();
    // The 300 ms total limit runs out well before the 1500 ms reply, and the timeout is reported
    // as a lack of connection.
    s.limits.total_timeout = std::chrono::milliseconds(300);
    const CtdbLookup lookup = lookup_ctdb(disc, s);
    EXPECT_EQ(lookup.status, CtdbLookupStatus::failed);
    EXPECT_EQ(lookup.failure, "no connection to the server");
}

TEST_F(CtdbLookupTest, SwitchedOffSendsNothing) {
    CtdbLookupSettings s = settings();
    s.enabled = false;
    EXPECT_EQ(lookup_ctdb(disc, s).status, CtdbLookupStatus::disabled);
    // When disabled, the lookup returns without contacting the server at all.
    EXPECT_TRUE(server.queries().empty());
}

TEST_F(CtdbLookupTest, SettingsHaveTheirDefaults) {
    const CtdbLookupSettings s = ctdb_settings();
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.server, "http://db.cuetools.net/");
    // The stored setting reads as the text "true", matching the enabled default.
    EXPECT_EQ(read_setting("CTDB", "Enabled"), "true");
}

}  // namespace
}  // namespace quillon
