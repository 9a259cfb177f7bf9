// Names, cue text, cue reading and the cue sheet.
#include "burn/cue_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "core/media_codes.h"
#include "drive/disc_model.h"
#include "drive/toc.h"
#include "core/text_encoding.h"

namespace quillon::burn {

namespace {

// Two seconds of frames. The cue sheet's disc times add it to image sectors, so image sector 0 is
// written as msf(150), which is "00:02:00" at 75 frames a second.
constexpr int kPregapFrames = 2 * kFramesPerSecond;  // the two-second pre-gap
// The last lead-out the cue sheet's MSF fields can hold: 99:59:74.
constexpr int64_t kMaxLeadout = 100LL * kFramesPerMinute - 1;
// A TRACK whose type is not AUDIO is reported by this language entry alone, with an empty text;
// problem_text then uses the entry's text in its place.
constexpr int kLangNotAudio = 122;
// Data form of a lead-in entry whose R-W sub-channel the host sends (01b) and
// whose main data the drive makes (01h).
constexpr uint8_t kLeadInWithCdText = 0x41;

// Lines starting with these keywords are accepted and skipped. Any other keyword the parser does
// not handle is reported as not understood.
constexpr std::array<std::string_view, 2> kIgnoredKeywords = {"REM", "CDTEXTFILE"};

// The value of a TITLE, PERFORMER or SONGWRITER line: what lies between its
// first and last double quote, else the rest of the line.
std::string quoted_value(std::string_view rest) {
    // Example: for the rest `"A "B" C"` the value is `A "B" C`. With a single quote or none, the
    // whole rest is kept, quote included; the rest is already trimmed by next_word.
    const size_t first = rest.find('"');
    const size_t last = rest.rfind('"');
    if (first != std::string_view::npos && last > first) return std::string(rest.substr(first + 1, last - first - 1));
    return std::string(rest);
}

// An ISRC: country and owner (5 letters or digits), year and number (7 digits).
bool valid_isrc(std::string_view s) {
    // Example: "USABC2412345" passes. The first five characters may be digits or upper-case
    // letters only, so a lower-case letter fails, and the last seven must be digits.
    if (s.size() != 12) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool digit = c >= '0' && c <= '9';
        if (i >= 5 ? !digit : !(digit || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

// Disc time of a frame count with no offset added. Callers add kPregapFrames or kLeadInFrames
// themselves where a disc position is meant.
std::string msf(int64_t frames) { return frames_to_msf_text(static_cast<uint32_t>(frames), 0); }

// Returns false so callers can write `return fail(...)`. A null `error` just drops the message. An
// entry other than 0 tells problem_text to use that language entry instead of `text`.
bool fail(CueError* error, std::string text, int entry = 0) {
    if (error) *error = CueError{entry, std::move(text)};
    return false;
}

// Only space and tab separate words. Any other character, CR and LF included, is part of a word,
// but lines are already split at CR and LF.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// The first word of `s` and what follows it (trimmed).
std::string_view next_word(std::string_view& s) {
    s = trimmed(s);
    size_t end = 0;
    while (end < s.size() && !is_blank(s[end])) ++end;
    const std::string_view word = s.substr(0, end);
    s = trimmed(s.substr(end));
    return word;
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// No overflow check. Every caller first passes the digits through all_digits and a two-character
// size check, so the result is at most 99.
int number(std::string_view digits) {
    int n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    return n;
}

// "MM:SS:FF" with two digits each, seconds below 60 and frames below 75.
std::optional<int> parse_time(std::string_view t) {
    if (t.size() != 8 || t[2] != ':' || t[5] != ':') return std::nullopt;
    const std::string_view m = t.substr(0, 2), s = t.substr(3, 2), f = t.substr(6, 2);
    if (!all_digits(m) || !all_digits(s) || !all_digits(f)) return std::nullopt;
    if (number(s) >= 60 || number(f) >= kFramesPerSecond) return std::nullopt;
    return number(m) * kFramesPerMinute + number(s) * kFramesPerSecond + number(f);
}

std::string quoted(std::string_view line) { return "\"" + std::string(line) + "\""; }

}  // namespace

// Example: "/music/album.cue" gives folder "/music/", stem "album." with its dot kept, image_name
// "album.bin", image_path "/music/album.bin" and cue_path "/music/album.cue". A name whose only
// dot is its first character keeps the whole name as the stem.
ImageNames image_names(const std::string& chosen_path) {
    ImageNames names;
    const size_t slash = chosen_path.rfind('/');
    names.folder = slash == std::string::npos ? std::string() : chosen_path.substr(0, slash + 1);
    const std::string file = chosen_path.substr(names.folder.size());
    const size_t dot = file.rfind('.');
    names.stem = dot != std::string::npos && dot >= 1 ? file.substr(0, dot + 1) : file;
    names.image_name = names.stem + "bin";
    names.image_path = names.folder + names.image_name;
    names.cue_path = names.folder + names.stem + "cue";
    return names;
}

// Builds the line with its indentation but without the line break, e.g. "    FLAGS DCP PRE" for a
// copy-permitted, pre-emphasised track. It returns empty when no flag is set, so callers can skip
// the line.
std::string flags_line(uint8_t control) {
    std::string flags;
    if (control & kControlCopyPermitted) flags += " DCP";
    if (control & kControlFourChannel) flags += " 4CH";
    if (control & kControlPreEmphasis) flags += " PRE";
    return flags.empty() ? std::string() : "    FLAGS" + flags;
}

// Lines end in CR LF. CATALOG and the disc's texts come before the single FILE line, and each
// track's texts, FLAGS and ISRC come before its INDEX lines.
std::string cue_text(const std::string& image_name, const std::vector<ImageTrack>& tracks, const ImageDisc& disc) {
    // A text between double quotes cannot hold one; line breaks would end the line.
    auto text_line = [](const std::string& indent, const char* key, const std::string& value) {
        if (value.empty()) return std::string();
        std::string clean;
        // Double quotes become apostrophes and CR or LF become blanks, so a value can neither end
        // its quoted field nor its line.
        for (char c : value) clean += c == '"' ? '\'' : (c == '\r' || c == '\n') ? ' ' : c;
        return indent + key + " \"" + clean + "\"\r\n";
    };
    // `frames` is a disc position. It is raised to at least kLeadInFrames, so no index is written
    // before the image's first sector, and it is printed relative to that same offset.
    auto index_line = [](int number, int frames) {
        const std::string n = (number < 10 ? "0" : "") + std::to_string(number);
        return "    INDEX " + n + " " +
               frames_to_msf_text(static_cast<uint32_t>(std::max(frames, kLeadInFrames)), kLeadInFrames) + "\r\n";
    };
    std::string text;
    if (!disc.catalog.empty()) text += "CATALOG " + disc.catalog + "\r\n";
    text += text_line("", "PERFORMER", disc.performer);
    text += text_line("", "TITLE", disc.title);
    text += text_line("", "SONGWRITER", disc.songwriter);
    text += "FILE \"" + image_name + "\" BINARY\r\n";
    for (size_t i = 0; i < tracks.size(); ++i) {
        const ImageTrack& t = tracks[i];
        // A data track (a mixed-mode disc's) is never called audio: its
        // sectors are in the image as they were read, 2352 bytes each.
        text += "  TRACK " + std::to_string(i + 1) + ((t.control & 0x04) != 0 ? " MODE1/2352\r\n" : " AUDIO\r\n");
        text += text_line("    ", "TITLE", t.title);
        text += text_line("    ", "PERFORMER", t.performer);
        text += text_line("    ", "SONGWRITER", t.songwriter);
        const std::string flags = flags_line(t.control);
        if (!flags.empty()) text += flags + "\r\n";
        if (!t.isrc.empty()) text += "    ISRC " + t.isrc + "\r\n";
        // The image starts at sector 0: the first track's INDEX 01 is there
        // unless audio lies hidden before it.
        const int start = i == 0 && t.start <= kLeadInFrames ? kLeadInFrames : t.start;
        if (i == 0 && start > kLeadInFrames) text += index_line(0, kLeadInFrames);
        else if (i > 0 && t.index0 >= 0 && t.index0 < start) text += index_line(0, t.index0);
        text += index_line(1, start);
        for (size_t k = 0; k < t.more_indexes.size(); ++k) text += index_line(static_cast<int>(k) + 2, t.more_indexes[k]);
    }
    return text;
}

std::string problem_text(const CueProblem& problem, const std::string& entry_text) {
    const std::string& text = problem.language_entry != 0 ? entry_text : problem.text;
    return problem.line > 0 ? "Line " + std::to_string(problem.line) + ": " + text : text;
}

// Records every problem it finds and keeps reading, so one pass lists them all. It stops early
// only for an oversized or non-text file, or at a 100th track.
CueDocument parse_cue(std::string_view bytes) {
    CueDocument doc;
    auto problem = [&doc](int line, std::string text, int entry = 0) {
        doc.problems.push_back(CueProblem{line, std::move(text), entry});
    };
    // The size is checked before any decoding, so an oversized file never reaches the text
    // conversion.
    if (bytes.size() > kMaxCueFileBytes) {
        problem(0, "The cue file is larger than 1 MB: it cannot be the cue file of an audio CD.");
        return doc;
    }
    // A UTF-8 byte-order mark is dropped. A UTF-16 mark in either byte order is refused before the
    // NUL check.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        problem(0, "The cue file is UTF-16 text; save it as UTF-8 or Latin-1.");
        return doc;
    }
    if (bytes.find('\0') != std::string_view::npos) {
        problem(0, "The cue file holds NUL bytes: it is not a text file.");
        return doc;
    }
    // Every later step works on this converted text, not on the raw bytes.
    const std::string text = to_utf8(bytes);

    std::vector<int> last_index;  // per track, the last index number read (-1: none)
    int line_number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = std::string_view(text).substr(start, end - start);
        start = end + 1;
        if (end < text.size() && text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
        ++line_number;
        const int n = line_number;
        std::string_view rest = line;
        std::string keyword(next_word(rest));
        if (keyword.empty()) continue;
        // Keywords match regardless of case. File types and TRACK types are upper-cased the same
        // way below.
        for (char& c : keyword) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        auto not_understood = [&](const std::string& form) {
            problem(n, "The line " + quoted(trimmed(line)) + " is not understood" + (form.empty() ? "" : " (" + form + ")") +
                           ".");
        };
        // True once any TRACK was read. Disc-level lines after that point are taken as belonging
        // to the latest track.
        const bool in_track = !doc.tracks.empty();

        if (keyword == "FILE") {
            CueFile file;
            file.line = n;
            std::string_view type_word;
            // For a quoted name, the type is whatever follows the closing quote.
            if (!rest.empty() && rest.front() == '"') {
                const size_t close = rest.find('"', 1);
                if (close == std::string_view::npos) {
                    problem(n, "The FILE line does not close the file's name with a double quote.");
                    continue;
                }
                file.name = std::string(rest.substr(1, close - 1));
                type_word = trimmed(rest.substr(close + 1));
            } else {
                // An unquoted name: everything up to the last word.
                const size_t blank = rest.find_last_of(" \t");
                if (blank != std::string_view::npos) {
                    file.name = std::string(trimmed(rest.substr(0, blank)));
                    type_word = trimmed(rest.substr(blank + 1));
                }
            }
            if (file.name.empty()) {
                problem(n, "The FILE line does not name a file (FILE \"name\" BINARY, MOTOROLA or WAVE).");
                continue;
            }
            std::string type(type_word);
            for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (type == "BINARY") file.type = CueFileType::binary;
            else if (type == "MOTOROLA") file.type = CueFileType::motorola;
            else if (type == "WAVE" || type == "AIFF" || type == "MP3" || type == "FLAC" || type == "OGG" ||
                     type == "OPUS")
                file.type = CueFileType::audio;
            else {
                problem(n, "The FILE line's type " + quoted(type_word) +
                               " is not one the burner reads (BINARY, MOTOROLA, WAVE, AIFF, MP3).");
                // The file is still added, so the TRACK lines after it attach to it rather than to
                // an earlier file. A problem is recorded as well.
                file.usable = false;
            }
            doc.files.push_back(std::move(file));
        } else if (keyword == "TRACK") {
            const std::string_view track_number = next_word(rest);
            std::string type(next_word(rest));
            for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (doc.files.empty()) {
                problem(n, "The cue file has a TRACK line before its first FILE line.");
                continue;
            }
            // Here `break` ends reading the whole file, not just this line.
            if (doc.tracks.size() == static_cast<size_t>(kMaxTracks)) {
                problem(n, "The cue file holds more than 99 tracks; a CD holds at most 99.");
                break;
            }
            // A track refused still takes the lines after it, which would
            // otherwise be blamed on the track before.
            if (!all_digits(track_number) || track_number.size() > 2 || !rest.empty()) {
                not_understood("TRACK number AUDIO");
            } else if (type != "AUDIO") {
                problem(n, "", kLangNotAudio);
            }
            CueTrack track;
            track.number = static_cast<int>(doc.tracks.size()) + 1;
            doc.tracks.push_back(track);
            CueTrackPlace place;
            place.line = n;
            // The track belongs to the latest FILE line.
            place.file = doc.files.size() - 1;
            doc.places.push_back(place);
            // -1 until the track's first INDEX line is accepted.
            last_index.push_back(-1);
        } else if (keyword == "FLAGS" || keyword == "ISRC") {
            if (!in_track) {
                problem(n, "The cue file has a " + keyword + " line before its first TRACK line.");
                continue;
            }
            CueTrack& track = doc.tracks.back();
            if (keyword == "ISRC") {
                const std::string_view code = next_word(rest);
                if (!valid_isrc(code) || !rest.empty()) not_understood("ISRC and 12 letters and digits");
                // All zeros is how other rippers write "no ISRC": nothing is burnt.
                else if (!is_placeholder_code(code)) track.isrc = std::string(code);
                continue;
            }
            // SCMS is accepted and sets nothing. An unknown flag stops reading the rest of the
            // line, keeping any flags set before it.
            for (std::string_view flag = next_word(rest); !flag.empty(); flag = next_word(rest)) {
                if (flag == "PRE") track.control |= kControlPreEmphasis;
                else if (flag == "DCP") track.control |= kControlCopyPermitted;
                else if (flag == "4CH") track.control |= kControlFourChannel;
                else if (flag != "SCMS") {
                    problem(n, "The line " + quoted(trimmed(line)) + " names an unknown flag (DCP, 4CH, PRE, SCMS).");
                    break;
                }
            }
        } else if (keyword == "TITLE" || keyword == "PERFORMER" || keyword == "SONGWRITER") {
            // Before the first TRACK these texts go to the disc, after it to the latest track. A
            // repeated line overwrites the earlier value.
            std::string& title = in_track ? doc.tracks.back().title : doc.title;
            std::string& performer = in_track ? doc.tracks.back().performer : doc.performer;
            std::string& songwriter = in_track ? doc.tracks.back().songwriter : doc.songwriter;
            (keyword == "TITLE" ? title : keyword == "PERFORMER" ? performer : songwriter) = quoted_value(rest);
        } else if (keyword == "CATALOG") {
            const std::string_view code = next_word(rest);
            // Exactly thirteen digits and nothing after them.
            if (code.size() != 13 || !all_digits(code) || !rest.empty()) not_understood("CATALOG and 13 digits");
            // All zeros is how other rippers write "no catalogue number".
            else if (!is_placeholder_code(code)) doc.catalog = std::string(code);
        } else if (keyword == "INDEX") {
            const std::string_view index = next_word(rest);
            const std::optional<int> frames = parse_time(next_word(rest));
            // The syntax is checked before the track: a malformed INDEX before any TRACK is
            // reported as not understood.
            if (index.size() != 2 || !all_digits(index) || !frames || !rest.empty()) {
                not_understood("INDEX nn MM:SS:FF");
                continue;
            }
            if (!in_track) {
                problem(n, "The cue file has an INDEX line before its first TRACK line.");
                continue;
            }
            const int number_read = number(index);
            const int last = last_index.back();
            const std::string track = std::to_string(doc.tracks.size());
            // A track's first index must be 00 or 01, and each later one must be the previous plus
            // one. So 00, 01, 02 passes; 01 then 03, a leading 02, or a second 00 fails. A second
            // 01 gets its own message.
            if (number_read == 1 && last >= 1) {
                problem(n, "Track " + track + " has two INDEX 01 lines.");
                continue;
            }
            if (last < 0 ? number_read > 1 : number_read != last + 1) {
                problem(n, "The INDEX lines of track " + track + " are not numbered 00, 01, 02, … in order.");
                continue;
            }
            last_index.back() = number_read;
            // The point keeps the file current at this line, which may differ from the track's
            // file when a FILE line lies between the TRACK and this INDEX.
            doc.places.back().points.push_back(CuePoint{number_read, doc.files.size() - 1, *frames, n});
        } else if (keyword == "PREGAP" || keyword == "POSTGAP") {
            const std::optional<int> frames = parse_time(next_word(rest));
            if (!frames || !rest.empty()) {
                not_understood(keyword + " MM:SS:FF");
                continue;
            }
            if (!in_track) {
                problem(n, "The cue file has a " + keyword + " line before its first TRACK line.");
                continue;
            }
            CueTrackPlace& place = doc.places.back();
            // Whether this track has any accepted INDEX yet, which decides where PREGAP and
            // POSTGAP may stand.
            const bool after_index = !place.points.empty();
            if (keyword == "PREGAP" && after_index) {
                problem(n, "The PREGAP line of track " + std::to_string(doc.tracks.size()) +
                               " comes after its INDEX lines; it belongs before them.");
                continue;
            }
            if (keyword == "POSTGAP" && !after_index) {
                problem(n, "The POSTGAP line of track " + std::to_string(doc.tracks.size()) +
                               " comes before its INDEX lines; it belongs after them.");
                continue;
            }
            (keyword == "PREGAP" ? place.pregap : place.postgap) = *frames;
        } else {
            bool known = false;
            for (std::string_view k : kIgnoredKeywords) known = known || keyword == k;
            if (!known) not_understood("");
        }
    }

    if (doc.files.empty()) problem(0, "The cue file has no FILE line naming the audio or image file.");
    else if (doc.tracks.empty()) problem(0, "The cue file holds no TRACK line.");
    // lay_out_cue dereferences each track's INDEX 01 and first point without checking them, so it
    // must only be given a document whose problems are empty.
    for (size_t i = 0; i < doc.places.size(); ++i) {
        const CueTrackPlace& place = doc.places[i];
        const bool has_one = std::any_of(place.points.begin(), place.points.end(),
                                         [](const CuePoint& p) { return p.number == 1; });
        if (!has_one) problem(place.line, "Track " + std::to_string(i + 1) + " has no INDEX 01 line.");
    }
    return doc;
}

// Precondition: `doc` came from parse_cue without problems, and `file_sectors` has one length per
// FILE. On failure the new problems are appended, sorted by line, and `segments` is left
// untouched. `reading` is filled either way.
bool lay_out_cue(const CueDocument& doc, const std::vector<int64_t>& file_sectors, CueReading* reading,
                 std::vector<CueSegment>* segments, std::vector<CueProblem>* problems) {
    const size_t problems_before = problems->size();
    auto problem = [problems](int line, std::string text) { problems->push_back(CueProblem{line, std::move(text), 0}); };
    // Where each file begins in the files laid end to end (no silence yet).
    std::vector<int64_t> base(doc.files.size() + 1, 0);
    for (size_t f = 0; f < doc.files.size(); ++f) base[f + 1] = base[f] + std::max<int64_t>(file_sectors[f], 0);
    const int64_t raw_total = base.back();
    auto raw = [&base](const CuePoint& p) { return base[p.file] + p.frames; };
    for (const CueTrackPlace& place : doc.places) {
        for (const CuePoint& p : place.points) {
            // Each point beyond its file is reported, and the layout goes on so that later
            // problems are reported too.
            if (p.frames >= file_sectors[p.file]) {
                problem(p.line, "INDEX " + std::string(p.number < 10 ? "0" : "") + std::to_string(p.number) + " " +
                                    msf(p.frames) + " lies beyond the end of " + quoted(doc.files[p.file].name) +
                                    " (" + msf(file_sectors[p.file]) + " long).");
            }
        }
    }
    // Silence inserted: (position in the files laid end to end, frames), in
    // the order of the tracks. A track's PREGAP goes before its INDEX 01, its
    // POSTGAP where the next track's first point is (or at the end).
    struct Gap {
        int64_t at;
        int64_t frames;
    };
    std::vector<Gap> gaps;
    std::vector<int> first_pregap(doc.places.size(), 0);
    for (size_t i = 0; i < doc.places.size(); ++i) {
        const CueTrackPlace& place = doc.places[i];
        auto one = std::find_if(place.points.begin(), place.points.end(), [](const CuePoint& p) { return p.number == 1; });
        int pregap = place.pregap;
        // Track 1's first two seconds of pre-gap are the disc's own, before
        // LBA 0; only more than that is silence written into the disc.
        if (i == 0) pregap = std::max(0, pregap - kPregapFrames);
        first_pregap[i] = pregap;
        if (pregap > 0) gaps.push_back(Gap{raw(*one), pregap});
        if (place.postgap > 0) {
            // A postgap is placed at the next track's first point, so the silence follows this
            // track. The last track's postgap goes at the end of all files.
            const int64_t end = i + 1 < doc.places.size() ? raw(doc.places[i + 1].points.front()) : raw_total;
            gaps.push_back(Gap{end, place.postgap});
        }
    }
    // The sort is stable, so gaps at the same position keep their track order.
    std::stable_sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.at < b.at; });
    // Absolute sector of a position: the silence at or before it comes first.
    auto absolute = [&gaps](int64_t at) {
        int64_t shifted = at;
        for (const Gap& g : gaps) {
            if (g.at <= at) shifted += g.frames;
        }
        return shifted;
    };
    int64_t total = raw_total;
    for (const Gap& g : gaps) total += g.frames;

    *reading = CueReading{};
    reading->image_name = doc.files.empty() ? std::string() : doc.files.front().name;
    reading->catalog = doc.catalog;
    reading->title = doc.title;
    reading->performer = doc.performer;
    reading->songwriter = doc.songwriter;
    int64_t previous_point = -1, previous_one = 0;
    for (size_t i = 0; i < doc.places.size(); ++i) {
        const CueTrackPlace& place = doc.places[i];
        const std::string n = std::to_string(i + 1);
        CueTrack track = doc.tracks[i];
        std::optional<int64_t> zero, one;
        std::vector<int64_t> more;
        for (const CuePoint& p : place.points) {
            const int64_t a = absolute(raw(p));
            if (p.number == 0) zero = a;
            else if (p.number == 1) one = a;
            else more.push_back(a);
        }
        // Without INDEX 00, a pre-gap makes one. Example: INDEX 01 at 1150 with 150 frames of
        // pregap gives INDEX 00 at 1000, so the silence is the track's pre-gap.
        if (!zero && first_pregap[i] > 0) zero = *one - first_pregap[i];
        // Audio before track 1's INDEX 01 is its long pre-gap (hidden audio)
        // only when its INDEX 00 is at the disc's start.
        if (i == 0 && *one != 0 && !(zero && *zero == 0)) {
            problem(place.line, "Track 1 must start at the beginning of its file (INDEX 01 00:00:00), or have an "
                                "INDEX 00 00:00:00 before it.");
        }
        // Example: with the previous INDEX 01 at 0, an INDEX 01 at 150 is refused and one at 151
        // is accepted.
        if (i > 0 && *one <= previous_one + kPregapFrames) {
            problem(place.line, "Track " + n + " starts less than two seconds after track " + std::to_string(i) +
                                    "; tracks must follow one another.");
        }
        std::vector<int64_t> points;
        if (i > 0 && zero) points.push_back(*zero);
        points.push_back(*one);
        points.insert(points.end(), more.begin(), more.end());
        for (size_t k = 0; k < points.size(); ++k) {
            // Points must rise strictly, across tracks too: each track's first point must follow
            // the previous track's last.
            if (points[k] <= (k == 0 ? previous_point : points[k - 1])) {
                problem(place.line, "The index points of track " + n + " are not after the ones before them.");
                break;
            }
        }
        previous_point = points.back();
        previous_one = *one;
        reading->index1_frames.push_back(static_cast<int>(*one));
        // Disc times are image sectors plus the two-second pre-gap. INDEX 01 at sector 0 becomes
        // "00:02:00". A later track without INDEX 00 gets an empty time and no INDEX 00 entry in
        // the cue sheet.
        track.index0_time = i == 0 ? msf(0) : zero ? msf(*zero + kPregapFrames) : std::string();
        track.index1_time = msf(*one + kPregapFrames);
        track.more_times.clear();
        for (int64_t p : more) track.more_times.push_back(msf(p + kPregapFrames));
        reading->tracks.push_back(track);
    }
    // The length check takes precedence. The end-of-files check runs only when this file's layout
    // found nothing else, so it is not reported on top of earlier problems.
    if (total + kLeadInFrames > kMaxLeadout) {
        problem(0, "The disc would be " + msf(total + kLeadInFrames) + " long; a CD holds at most 99:59:74.");
    } else if (!doc.places.empty() && previous_point >= total && problems->size() == problems_before) {
        problem(doc.places.back().line, "An index point of track " + std::to_string(doc.places.size()) +
                                            " lies past the end of the last file.");
    }
    if (problems->size() > problems_before) {
        std::stable_sort(problems->begin() + static_cast<long>(problems_before), problems->end(),
                         [](const CueProblem& a, const CueProblem& b) { return a.line < b.line; });
        return false;
    }

    segments->clear();
    // Splits the range [from, to) of the files laid end to end at file boundaries. Example: with
    // base {0, 1000, 1500}, (800, 1200) gives 200 sectors of file 0 from 800 and 200 of file 1
    // from 0.
    auto add_files = [&](int64_t from, int64_t to) {
        for (size_t f = 0; f < doc.files.size() && from < to; ++f) {
            const int64_t a = std::max(from, base[f]), b = std::min(to, base[f + 1]);
            if (a < b) segments->push_back(CueSegment{false, f, a - base[f], b - a});
        }
    };
    int64_t at = 0;
    // Segments alternate between file ranges and silence in disc order. `at` never moves back, so
    // two gaps at one position give two silences with nothing between them.
    for (const Gap& g : gaps) {
        add_files(at, g.at);
        at = std::max(at, g.at);
        segments->push_back(CueSegment{true, 0, 0, g.frames});
    }
    add_files(at, raw_total);
    return true;
}

// Only the first problem reaches `error`, and only a single FILE is accepted. Its real length is
// unknown here.
std::optional<CueReading> read_cue_text(std::string_view text, CueError* error) {
    const CueDocument doc = parse_cue(text);
    if (!doc.problems.empty()) {
        const CueProblem& p = doc.problems.front();
        fail(error, p.language_entry != 0 ? std::string() : problem_text(p), p.language_entry);
        return std::nullopt;
    }
    if (doc.files.size() > 1) {
        fail(error, "The cue file names more than one FILE; their lengths are needed to place its tracks.");
        return std::nullopt;
    }
    // One image: its length is checked against the tracks afterwards
    // (check_against_image); here it reaches just past the last point.
    int64_t length = 1;
    for (const CueTrackPlace& place : doc.places) {
        for (const CuePoint& p : place.points) length = std::max<int64_t>(length, p.frames + 1);
    }
    std::vector<CueProblem> problems;
    CueReading reading;
    std::vector<CueSegment> segments;
    if (!lay_out_cue(doc, {length}, &reading, &segments, &problems)) {
        fail(error, problem_text(problems.front()));
        return std::nullopt;
    }
    return reading;
}
// index1_frames are image sectors. Example: in a 1000-sector image, a last INDEX 01 at 1000 fails
// and one at 999 passes.
bool check_against_image(const CueReading& reading, int64_t sector_count, CueError* error) {
    if (sector_count < 1) return fail(error, "The image file is smaller than one sector (2352 bytes).");
    if (sector_count + kLeadInFrames > kMaxLeadout) {
        return fail(error, "The image is longer than a CD can hold (99:59:74).");
    }
    if (!reading.index1_frames.empty() && reading.index1_frames.back() >= sector_count) {
        return fail(error, "Track " + std::to_string(reading.index1_frames.size()) +
                               " starts past the end of the image file.");
    }
    // The index points come in disc order, so the last track's last INDEX 02
    // (or later) is the last point: it too must lie within the image, or the
    // cue sheet would put it past the lead-out.
    if (!reading.tracks.empty() && !reading.tracks.back().more_times.empty()) {
        // Disc time "MM:SS:FF"; one past 99 minutes does not read, and lies
        // past any image too.
        const std::optional<int> time = parse_time(reading.tracks.back().more_times.back());
        // more_times hold disc times, two seconds ahead. Example: "00:15:00" is 1125 frames, i.e.
        // image sector 975, which must be below sector_count.
        if (!time || *time - kPregapFrames >= sector_count) {
            return fail(error, "An index point of track " + std::to_string(reading.tracks.size()) +
                                   " lies past the end of the image file.");
        }
    }
    return true;
}

// Element 0 is the disc, element n is track n. Missing texts stay empty strings, which
// CdTextSource treats as no text.
CdTextSource cd_text_of(const CueReading& reading) {
    CdTextSource text;
    text.tracks = static_cast<int>(reading.tracks.size());
    text.title.push_back(reading.title);
    text.performer.push_back(reading.performer);
    text.songwriter.push_back(reading.songwriter);
    for (const CueTrack& t : reading.tracks) {
        text.title.push_back(t.title);
        text.performer.push_back(t.performer);
        text.songwriter.push_back(t.songwriter);
    }
    return text;
}

// Every entry is 8 bytes: CTL/ADR, track, index, data form, the byte passed as `scms`, then
// minutes, seconds and frames. ADR 1 marks positions, 2 the catalogue number and 3 an ISRC.
std::vector<uint8_t> build_cue_sheet(const std::vector<CueTrack>& tracks, int64_t sector_count,
                                     const std::string& catalog, bool cd_text_lead_in) {
    std::vector<uint8_t> sheet;
    auto entry = [&sheet](uint8_t control, uint8_t track, uint8_t index, uint8_t scms, const std::string& t) {
        auto two = [&t](size_t at) {
            // Reads the two digits at `at` of "MM:SS:FF" (positions 0, 3 and 6). A string too
            // short there gives 0.
            return static_cast<uint8_t>((t.size() > at + 1) ? (t[at] - '0') * 10 + (t[at + 1] - '0') : 0);
        };
        const uint8_t ctl_adr = static_cast<uint8_t>(((control & 0x0F) << 4) | 0x01);
        sheet.insert(sheet.end(), {ctl_adr, track, index, 0x00, scms, two(0), two(3), two(6)});
    };
    // Seven characters of `text` from `at` (zero bytes past its end).
    auto chars = [&sheet](const std::string& text, size_t at, size_t count) {
        for (size_t k = at; k < at + count; ++k) sheet.push_back(k < text.size() ? static_cast<uint8_t>(text[k]) : 0);
    };
    sheet.reserve(32 * tracks.size() + 32);
    // A 13-digit catalogue becomes two ADR 2 entries, each one byte followed by seven characters.
    if (catalog.size() == 13) {
        sheet.push_back(0x02);
        chars(catalog, 0, 7);
        sheet.push_back(0x02);
        chars(catalog, 7, 7);
    }
    const uint8_t first_control = tracks.empty() ? 0 : tracks.front().control;
    const uint8_t last_control = tracks.empty() ? 0 : tracks.back().control;
    entry(first_control, 0x00, 0x00, 0x00, "00:00:00");
    // size() - 5 is byte 3 of the lead-in entry just added: its data form, set to 00h by `entry`.
    if (cd_text_lead_in) sheet[sheet.size() - 5] = kLeadInWithCdText;
    for (const CueTrack& t : tracks) {
        const uint8_t tno = static_cast<uint8_t>(t.number);
        if (t.isrc.size() == 12) {
            // Each of the two halves is one ADR 3 entry: a byte with the track's control, the
            // track number, then six ISRC characters.
            for (size_t half = 0; half < 2; ++half) {
                sheet.push_back(static_cast<uint8_t>(((t.control & 0x0F) << 4) | 0x03));
                sheet.push_back(tno);
                chars(t.isrc, 6 * half, 6);
            }
        }
        if (!t.index0_time.empty()) entry(t.control, tno, 0x00, 0x80, t.index0_time);
        entry(t.control, tno, 0x01, 0x80, t.index1_time);
        for (size_t k = 0; k < t.more_times.size(); ++k) {
            entry(t.control, tno, static_cast<uint8_t>(k + 2), 0x80, t.more_times[k]);
        }
    }
    // The lead-out (track AAh) starts right after the image, at its sector count plus
    // kLeadInFrames, with the last track's control.
    entry(last_control, 0xAA, 0x01, 0x00, msf(sector_count + kLeadInFrames));
    return sheet;
}

}  // namespace quillon::burn
