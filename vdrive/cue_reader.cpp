// Reading a cue sheet into the layout of a disc. Every FILE is laid on the disc
// after the previous one; INDEX times count from the start of their FILE; a
// track's place in the table of contents is its INDEX 01; PREGAP and POSTGAP
// add silence that is not in the file.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>

#include "vdrive/medium.h"
#include "vdrive/mmc.h"

namespace quillon::vdrive {
namespace {

constexpr size_t kMaxCueBytes = 1 << 20;
constexpr int kMaxDiscFrames = 100 * kFramesPerMinute;  // generous: longer than any CD

struct CueTrack {
    int number = 0;
    SectorKind kind = SectorKind::Audio;
    int sector_bytes = kRawSectorBytes;
    int pregap = 0;   // PREGAP frames (silence, not in the file)
    int postgap = 0;  // POSTGAP frames
    std::optional<int> index0, index1;  // frames from the start of the file
    int last_index_time = -1;
    int line = 0;
};

struct CueFile {
    std::string path;
    std::vector<CueTrack> tracks;
};

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Splits a line into words; a double-quoted word keeps its blanks.
bool tokenize(const std::string& line, std::vector<std::string>* words) {
    words->clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i >= line.size()) break;
        std::string word;
        if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) return false;
            word = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) word += line[i++];
        }
        words->push_back(word);
    }
    return true;
}

// "mm:ss:ff" as a frame count.
std::optional<int> parse_time(const std::string& text) {
    int m = 0, s = 0, f = 0;
    char c1 = 0, c2 = 0;
    std::istringstream in(text);
    if (!(in >> m >> c1 >> s >> c2 >> f) || c1 != ':' || c2 != ':') return std::nullopt;
    std::string rest;
    if (in >> rest) return std::nullopt;
    if (m < 0 || m > 999 || s < 0 || s > 59 || f < 0 || f > 74) return std::nullopt;
    return m * kFramesPerMinute + s * kFramesPerSecond + f;
}

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool parse(const std::string& cue_path, const std::string& text, std::vector<CueFile>* files,
           std::string* error) {
    std::istringstream lines(text);
    std::string line;
    int line_no = 0;
    std::vector<std::string> w;
    auto fail = [&](const std::string& why) {
        *error = cue_path + " line " + std::to_string(line_no) + ": " + why;
        return false;
    };
    int last_number = 0;
    int track_count = 0;
    while (std::getline(lines, line)) {
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line_no == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        if (!tokenize(line, &w)) return fail("unterminated quote");
        if (w.empty()) continue;
        const std::string key = upper(w[0]);
        if (key == "FILE") {
            if (w.size() < 3) return fail("FILE needs a name and a type");
            const std::string type = upper(w.back());
            if (type != "BINARY") return fail("file type " + w.back() + " is not supported (only BINARY)");
            std::string name = w[1];
            for (size_t i = 2; i + 1 < w.size(); ++i) name += " " + w[i];  // unquoted name with blanks
            if (name.empty()) return fail("empty file name");
            CueFile f;
            f.path = name[0] == '/' ? name : folder_of(cue_path) + "/" + name;
            files->push_back(std::move(f));
        } else if (key == "TRACK") {
            if (files->empty()) return fail("TRACK before any FILE");
            if (w.size() < 3) return fail("TRACK needs a number and a mode");
            int number = 0;
            try {
                size_t used = 0;
                number = std::stoi(w[1], &used);
                if (used != w[1].size()) number = 0;
            } catch (...) {
                number = 0;
            }
            if (number < 1 || number > 99) return fail("bad track number " + w[1]);
            if (last_number != 0 && number != last_number + 1) return fail("track numbers are not consecutive");
            if (++track_count > 99) return fail("more than 99 tracks");
            last_number = number;
            CueTrack t;
            t.number = number;
            t.line = line_no;
            const std::string mode = upper(w[2]);
            if (mode == "AUDIO") {
                t.kind = SectorKind::Audio;
            } else if (mode == "MODE1/2352") {
                t.kind = SectorKind::Mode1;
            } else if (mode == "MODE1/2048") {
                t.kind = SectorKind::Mode1;
                t.sector_bytes = kUserDataBytes;
            } else if (mode == "MODE2/2352") {
                t.kind = SectorKind::Mode2;
            } else {
                return fail("track mode " + w[2] + " is not supported");
            }
            files->back().tracks.push_back(t);
        } else if (key == "INDEX" || key == "PREGAP" || key == "POSTGAP") {
            if (files->empty() || files->back().tracks.empty()) return fail(key + " outside a TRACK");
            CueTrack& t = files->back().tracks.back();
            const size_t want = key == "INDEX" ? 3 : 2;
            if (w.size() < want) return fail(key + " needs a time");
            auto time = parse_time(w[want - 1]);
            if (!time) return fail("bad time " + w[want - 1]);
            if (key == "PREGAP") {
                if (t.index0 || t.index1) return fail("PREGAP after INDEX");
                t.pregap = *time;
            } else if (key == "POSTGAP") {
                t.postgap = *time;
            } else {
                int index = -1;
                if (!w[1].empty() && w[1].size() <= 2 &&
                    std::all_of(w[1].begin(), w[1].end(), [](char c) { return c >= '0' && c <= '9'; }))
                    index = std::stoi(w[1]);
                if (index < 0 || index > 99) return fail("bad index number " + w[1]);
                if (*time < t.last_index_time) return fail("INDEX times go backwards");
                if (index == 0) {
                    if (t.index0 || t.index1) return fail("INDEX 00 out of order");
                    t.index0 = *time;
                } else if (index == 1) {
                    if (t.index1) return fail("INDEX 01 given twice");
                    t.index1 = *time;
                } else if (!t.index1) {
                    return fail("INDEX " + w[1] + " before INDEX 01");
                }
                t.last_index_time = *time;
            }
        }
        // REM, TITLE, PERFORMER, SONGWRITER, CATALOG, FLAGS, ISRC, CDTEXTFILE and
        // other annotations do not change the layout.
    }
    if (track_count == 0) {
        *error = cue_path + ": no TRACK";
        return false;
    }
    for (const CueFile& f : *files) {
        for (const CueTrack& t : f.tracks) {
            if (!t.index1) {
                line_no = t.line;
                return fail("track " + std::to_string(t.number) + " has no INDEX 01");
            }
        }
    }
    return true;
}

}  // namespace

bool load_cue(const std::string& path, Medium* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open cue file " + path;
        return false;
    }
    std::string text;
    text.resize(kMaxCueBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxCueBytes) {
        *error = path + " is too large for a cue file";
        return false;
    }
    if (text.find('\0') != std::string::npos) {
        *error = path + " is not a text file";
        return false;
    }

    std::vector<CueFile> files;
    if (!parse(path, text, &files, error)) return false;

    Medium m;
    m.status = DiscStatus::Complete;
    int lba = 0;
    auto add_zero = [&](int count, SectorKind kind) {
        if (count <= 0) return;
        Extent e;
        e.first_lba = lba;
        e.count = count;
        e.kind = kind;
        m.extents.push_back(e);
        lba += count;
    };
    for (const CueFile& f : files) {
        if (f.tracks.empty()) continue;  // a FILE without tracks adds nothing
        std::string why;
        auto file = ImageFile::open(f.path, &why);
        const size_t backslash = f.path.rfind('\\');
        if (!file && backslash != std::string::npos) {
            // A cue sheet made on Windows may name its file with a Windows path:
            // look for the file itself beside the cue sheet.
            std::string ignored;
            file = ImageFile::open(folder_of(path) + "/" + f.path.substr(backslash + 1), &ignored);
        }
        if (!file) {
            *error = path + " names a missing or unreadable file: " + why;
            return false;
        }
        uint64_t byte = 0;  // position in the file
        int time = 0;       // frames of the file consumed so far
        const CueTrack* previous = nullptr;
        auto add_file = [&](int frames, const CueTrack& as) -> bool {
            if (frames <= 0) return true;
            const uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(as.sector_bytes);
            if (byte + bytes > file->size()) {
                *error = path + ": " + f.path + " ends before track " + std::to_string(as.number) + "'s data";
                return false;
            }
            Extent e;
            e.first_lba = lba;
            e.count = frames;
            e.source = Extent::Source::File;
            e.kind = as.kind;
            e.file = file;
            e.offset = byte;
            e.stored_bytes = as.sector_bytes;
            m.extents.push_back(e);
            byte += bytes;
            time += frames;
            lba += frames;
            return true;
        };
        for (const CueTrack& t : f.tracks) {
            const int first = t.index0 ? *t.index0 : *t.index1;
            if (first < time) {
                *error = path + ": track " + std::to_string(t.number) + " starts before the previous one";
                return false;
            }
            // Sectors up to this track's first index belong to the previous track of
            // this file (or, at the start of a file, are laid as this track's own).
            if (!add_file(first - time, previous ? *previous : t)) return false;
            if (previous && previous->postgap > 0) add_zero(previous->postgap, previous->kind);
            Track track;
            track.number = t.number;
            track.kind = t.kind;
            if (t.pregap > 0) track.index0 = lba;
            add_zero(t.pregap, t.kind);
            if (t.index0) {
                if (track.index0 < 0) track.index0 = lba;
                if (!add_file(*t.index1 - *t.index0, t)) return false;
            }
            track.start = lba;
            m.tracks.push_back(track);
            previous = &t;
            if (lba > kMaxDiscFrames) {
                *error = path + ": the disc is longer than 100 minutes";
                return false;
            }
        }
        // The rest of the file belongs to its last track.
        const uint64_t rest = (file->size() - byte) / static_cast<uint64_t>(previous->sector_bytes);
        if (rest > static_cast<uint64_t>(kMaxDiscFrames)) {
            *error = path + ": the disc is longer than 100 minutes";
            return false;
        }
        if (!add_file(static_cast<int>(rest), *previous)) return false;
        add_zero(previous->postgap, previous->kind);
    }
    m.leadout = lba;
    if (m.leadout > kMaxDiscFrames) {
        *error = path + ": the disc is longer than 100 minutes";
        return false;
    }
    for (size_t i = 0; i < m.tracks.size(); ++i) {
        const int end = i + 1 < m.tracks.size()
                            ? (m.tracks[i + 1].index0 >= 0 ? m.tracks[i + 1].index0 : m.tracks[i + 1].start)
                            : m.leadout;
        if (end <= m.tracks[i].start) {
            *error = path + ": track " + std::to_string(m.tracks[i].number) + " has no sectors";
            return false;
        }
    }
    *out = std::move(m);
    return true;
}

}  // namespace quillon::vdrive
