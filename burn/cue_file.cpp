// Names, cue text, cue reading and the cue sheet.
#include "burn/cue_file.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/media_codes.h"
#include "drive/disc_model.h"
#include "drive/toc.h"

namespace quillon::burn {

namespace {

constexpr int kPregapFrames = 2 * kFramesPerSecond;  // the two-second pre-gap
// The last lead-out the cue sheet's MSF fields can hold: 99:59:74.
constexpr int64_t kMaxLeadout = 100LL * kFramesPerMinute - 1;
constexpr int kLangNotAudio = 122;
// Data form of a lead-in entry whose R-W sub-channel the host sends (01b) and
// whose main data the drive makes (01h).
constexpr uint8_t kLeadInWithCdText = 0x41;

constexpr std::array<std::string_view, 2> kIgnoredKeywords = {"REM", "CDTEXTFILE"};

// The value of a TITLE, PERFORMER or SONGWRITER line: what lies between its
// first and last double quote, else the rest of the line.
std::string quoted_value(std::string_view rest) {
    const size_t first = rest.find('"');
    const size_t last = rest.rfind('"');
    if (first != std::string_view::npos && last > first) return std::string(rest.substr(first + 1, last - first - 1));
    return std::string(rest);
}

// An ISRC: country and owner (5 letters or digits), year and number (7 digits).
bool valid_isrc(std::string_view s) {
    if (s.size() != 12) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool digit = c >= '0' && c <= '9';
        if (i >= 5 ? !digit : !(digit || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

std::string msf(int64_t frames) { return frames_to_msf_text(static_cast<uint32_t>(frames), 0); }

bool fail(CueError* error, std::string text, int entry = 0) {
    if (error) *error = CueError{entry, std::move(text)};
    return false;
}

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

// The FILE line: a name between double quotes, then BINARY.
bool read_file_line(std::string_view rest, std::string* name, CueError* error) {
    if (rest.empty() || rest.front() != '"') {
        return fail(error, "The FILE line does not give the image file's name between double quotes.");
    }
    const size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) {
        return fail(error, "The FILE line does not give the image file's name between double quotes.");
    }
    *name = std::string(rest.substr(1, close - 1));
    if (name->empty() || *name == "." || *name == ".." || name->find_first_of("/\\") != std::string::npos) {
        return fail(error, "The FILE line must name a file in the cue file's own folder: " + quoted(*name) +
                               " is not such a name.");
    }
    if (trimmed(rest.substr(close + 1)) != "BINARY") {
        return fail(error, "The FILE line must name a BINARY image file (raw 2352-byte sectors).");
    }
    return true;
}

}  // namespace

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

std::string flags_line(uint8_t control) {
    std::string flags;
    if (control & kControlCopyPermitted) flags += " DCP";
    if (control & kControlFourChannel) flags += " 4CH";
    if (control & kControlPreEmphasis) flags += " PRE";
    return flags.empty() ? std::string() : "    FLAGS" + flags;
}

std::string cue_text(const std::string& image_name, const std::vector<ImageTrack>& tracks, const ImageDisc& disc) {
    // A text between double quotes cannot hold one; line breaks would end the line.
    auto text_line = [](const std::string& indent, const char* key, const std::string& value) {
        if (value.empty()) return std::string();
        std::string clean;
        for (char c : value) clean += c == '"' ? '\'' : (c == '\r' || c == '\n') ? ' ' : c;
        return indent + key + " \"" + clean + "\"\r\n";
    };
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

std::optional<CueReading> read_cue_text(std::string_view text, CueError* error) {
    if (text.size() > kMaxCueFileBytes) {
        fail(error, "The cue file is larger than 1 MB: it cannot be the cue file of an audio CD.");
        return std::nullopt;
    }
    if (text.starts_with("\xEF\xBB\xBF")) {
        fail(error, "The cue file starts with a byte-order mark; save it as plain text without one.");
        return std::nullopt;
    }
    if (text.find('\0') != std::string_view::npos) {
        fail(error, "The cue file holds NUL bytes: it is not a text file.");
        return std::nullopt;
    }
    for (size_t at = text.find('\r'); at != std::string_view::npos; at = text.find('\r', at + 1)) {
        if (at + 1 >= text.size() || text[at + 1] != '\n') {
            fail(error, "The cue file ends lines with a carriage return alone; use line feeds (or CR LF).");
            return std::nullopt;
        }
    }

    CueReading reading;
    int file_lines = 0;
    std::vector<std::optional<int>> index1;  // per track, in image frames
    std::vector<std::optional<int>> index0;
    std::vector<std::vector<int>> more;  // per track, INDEX 02 on
    std::vector<int> last_index;         // per track, the last index number read (-1: none)
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view rest = line;
        const std::string_view keyword = next_word(rest);
        if (keyword.empty()) continue;

        if (keyword == "FILE") {
            if (++file_lines > 1) {
                fail(error, "The cue file names more than one FILE; only an image made of one file can be burnt.");
                return std::nullopt;
            }
            if (!read_file_line(rest, &reading.image_name, error)) return std::nullopt;
        } else if (keyword == "TRACK") {
            if (file_lines == 0) {
                fail(error, "The cue file has a TRACK line before its FILE line.");
                return std::nullopt;
            }
            if (reading.tracks.size() == static_cast<size_t>(kMaxTracks)) {
                fail(error, "The cue file holds more than 99 tracks; a CD holds at most 99.");
                return std::nullopt;
            }
            const std::string_view track_number = next_word(rest);
            const std::string_view type = next_word(rest);
            if (!all_digits(track_number) || track_number.size() > 2 || !rest.empty()) {
                fail(error, "The line " + quoted(trimmed(line)) + " is not understood (TRACK number AUDIO).");
                return std::nullopt;
            }
            if (type != "AUDIO") {
                fail(error, "", kLangNotAudio);
                return std::nullopt;
            }
            CueTrack track;
            track.number = static_cast<int>(reading.tracks.size()) + 1;
            reading.tracks.push_back(track);
            index1.emplace_back();
            index0.emplace_back();
            more.emplace_back();
            last_index.push_back(-1);
        } else if (keyword == "FLAGS" || keyword == "ISRC") {
            if (reading.tracks.empty()) {
                fail(error, "The cue file has a " + std::string(keyword) + " line before its first TRACK line.");
                return std::nullopt;
            }
            CueTrack& track = reading.tracks.back();
            if (keyword == "ISRC") {
                const std::string_view code = next_word(rest);
                if (!valid_isrc(code) || !rest.empty()) {
                    fail(error, "The line " + quoted(trimmed(line)) +
                                    " is not understood (ISRC and 12 letters and digits).");
                    return std::nullopt;
                }
                // All zeros is how other rippers write "no ISRC": nothing is burnt.
                if (!is_placeholder_code(code)) track.isrc = std::string(code);
            }
            for (std::string_view flag = next_word(rest); keyword == "FLAGS" && !flag.empty();
                 flag = next_word(rest)) {
                if (flag == "PRE") track.control |= kControlPreEmphasis;
                else if (flag == "DCP") track.control |= kControlCopyPermitted;
                else if (flag == "4CH") track.control |= kControlFourChannel;
                else if (flag != "SCMS") {
                    fail(error, "The line " + quoted(trimmed(line)) + " names an unknown flag (DCP, 4CH, PRE, SCMS).");
                    return std::nullopt;
                }
            }
        } else if (keyword == "TITLE" || keyword == "PERFORMER" || keyword == "SONGWRITER") {
            const bool album = reading.tracks.empty();
            std::string& title = album ? reading.title : reading.tracks.back().title;
            std::string& performer = album ? reading.performer : reading.tracks.back().performer;
            std::string& songwriter = album ? reading.songwriter : reading.tracks.back().songwriter;
            (keyword == "TITLE" ? title : keyword == "PERFORMER" ? performer : songwriter) = quoted_value(rest);
        } else if (keyword == "CATALOG") {
            const std::string_view code = next_word(rest);
            if (code.size() != 13 || !all_digits(code) || !rest.empty()) {
                fail(error, "The line " + quoted(trimmed(line)) + " is not understood (CATALOG and 13 digits).");
                return std::nullopt;
            }
            // All zeros is how other rippers write "no catalogue number".
            if (!is_placeholder_code(code)) reading.catalog = std::string(code);
        } else if (keyword == "INDEX") {
            const std::string_view index = next_word(rest);
            const std::string_view time = next_word(rest);
            const std::optional<int> frames = parse_time(time);
            if (index.size() != 2 || !all_digits(index) || !frames || !rest.empty()) {
                fail(error, "The line " + quoted(trimmed(line)) + " is not understood (INDEX nn MM:SS:FF).");
                return std::nullopt;
            }
            if (reading.tracks.empty()) {
                fail(error, "The cue file has an INDEX line before its first TRACK line.");
                return std::nullopt;
            }
            const int n = number(index);
            const int last = last_index.back();
            if (n == 1 && last >= 1) {
                fail(error, "Track " + std::to_string(reading.tracks.size()) + " has two INDEX 01 lines.");
                return std::nullopt;
            }
            if (last < 0 ? n > 1 : n != last + 1) {
                fail(error, "The INDEX lines of track " + std::to_string(reading.tracks.size()) +
                                " are not numbered 00, 01, 02, … in order.");
                return std::nullopt;
            }
            last_index.back() = n;
            if (n == 0) index0.back() = *frames;
            else if (n == 1) index1.back() = *frames;
            else more.back().push_back(*frames);
        } else if (keyword == "PREGAP" || keyword == "POSTGAP") {
            fail(error, "The cue file asks for silence that is not in the image (" + std::string(keyword) +
                            "); only gaps stored in the image can be burnt.");
            return std::nullopt;
        } else {
            bool known = false;
            for (std::string_view k : kIgnoredKeywords) known = known || keyword == k;
            if (!known) {
                fail(error, "The line " + quoted(trimmed(line)) + " is not understood.");
                return std::nullopt;
            }
        }
    }

    if (file_lines == 0) {
        fail(error, "The cue file has no FILE line naming the image file.");
        return std::nullopt;
    }
    if (reading.tracks.empty()) {
        fail(error, "The cue file holds no TRACK line.");
        return std::nullopt;
    }
    for (size_t i = 0; i < reading.tracks.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        if (!index1[i]) {
            fail(error, "Track " + n + " has no INDEX 01 line.");
            return std::nullopt;
        }
        const int t = *index1[i];
        // Audio hidden before track 1 is its long pre-gap: INDEX 00 at the
        // image's start, INDEX 01 later.
        const bool hidden_audio = i == 0 && index0[0] && *index0[0] == 0;
        if (i == 0 && t != 0 && !hidden_audio) {
            fail(error, "Track 1 must start at the beginning of the image file (INDEX 01 00:00:00).");
            return std::nullopt;
        }
        if (i > 0 && t <= reading.index1_frames.back() + kPregapFrames) {
            fail(error, "Track " + n + " starts less than two seconds after track " + std::to_string(i) +
                            "; tracks must follow one another.");
            return std::nullopt;
        }
        // Every index point lies after the one before it, across tracks.
        std::vector<int> points;
        if (i > 0 && index0[i]) points.push_back(*index0[i]);
        points.push_back(t);
        points.insert(points.end(), more[i].begin(), more[i].end());
        const int before = i == 0 ? -1 : (more[i - 1].empty() ? reading.index1_frames.back() : more[i - 1].back());
        for (size_t k = 0; k < points.size(); ++k) {
            if (points[k] <= (k == 0 ? before : points[k - 1])) {
                fail(error, "The index points of track " + n + " are not after the ones before them.");
                return std::nullopt;
            }
        }
        reading.index1_frames.push_back(t);
        // On the disc, image sector s lies at disc time s + 00:02:00; track 1's
        // INDEX 00 is the pre-gap in the lead-in area at 00:00:00.
        CueTrack& track = reading.tracks[i];
        track.index0_time = i == 0 ? msf(0) : index0[i] ? msf(*index0[i] + kPregapFrames) : std::string();
        track.index1_time = msf(t + kPregapFrames);
        for (int p : more[i]) track.more_times.push_back(msf(p + kPregapFrames));
    }
    return reading;
}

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
        if (!time || *time - kPregapFrames >= sector_count) {
            return fail(error, "An index point of track " + std::to_string(reading.tracks.size()) +
                                   " lies past the end of the image file.");
        }
    }
    return true;
}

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

std::vector<uint8_t> build_cue_sheet(const std::vector<CueTrack>& tracks, int64_t sector_count,
                                     const std::string& catalog, bool cd_text_lead_in) {
    std::vector<uint8_t> sheet;
    auto entry = [&sheet](uint8_t control, uint8_t track, uint8_t index, uint8_t scms, const std::string& t) {
        auto two = [&t](size_t at) {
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
    if (catalog.size() == 13) {
        sheet.push_back(0x02);
        chars(catalog, 0, 7);
        sheet.push_back(0x02);
        chars(catalog, 7, 7);
    }
    const uint8_t first_control = tracks.empty() ? 0 : tracks.front().control;
    const uint8_t last_control = tracks.empty() ? 0 : tracks.back().control;
    entry(first_control, 0x00, 0x00, 0x00, "00:00:00");
    if (cd_text_lead_in) sheet[sheet.size() - 5] = kLeadInWithCdText;
    for (const CueTrack& t : tracks) {
        const uint8_t tno = static_cast<uint8_t>(t.number);
        if (t.isrc.size() == 12) {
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
    entry(last_control, 0xAA, 0x01, 0x00, msf(sector_count + kLeadInFrames));
    return sheet;
}

}  // namespace quillon::burn
