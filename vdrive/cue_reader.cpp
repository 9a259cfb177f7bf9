// Reading a cue sheet into the layout of a disc. Every FILE is laid on the disc
// after the previous one; INDEX times count from the start of their FILE; a
// track's place in the table of contents is its INDEX 01; PREGAP and POSTGAP
// add silence that is not in the file. "REM SESSION nn" starts a later
// session (a CD-Extra's data track): as on a pressed disc, it begins after the
// previous session's lead-out and its own lead-in, which are not readable.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>

#include "vdrive/medium.h"
#include "vdrive/mmc.h"

namespace quillon::vdrive {
namespace {

constexpr size_t kMaxCueBytes = 1 << 20;
constexpr int kMaxDiscFrames = 100 * kFramesPerMinute;  // generous: longer than any CD

// Where an INDEX points: a FILE of the cue sheet and a time in it.
struct Mark {
    size_t file = 0;
    int time = 0;  // frames from the start of the file
};

struct CueTrack {
    int number = 0;
    SectorKind kind = SectorKind::Audio;
    int sector_bytes = kRawSectorBytes;
    uint8_t flags = 0;  // FLAGS: 0x8 4CH, 0x2 DCP, 0x1 PRE
    int pregap = 0;   // PREGAP frames (silence, not in the file)
    int postgap = 0;  // POSTGAP frames
    int session = 1;  // REM SESSION
    size_t file = 0;  // the FILE the TRACK line stands in
    std::optional<Mark> index0, index1;
    std::optional<Mark> last_index;
    std::vector<Mark> more_indexes;  // INDEX 02 and later
    std::string isrc, title, performer, songwriter;
    int line = 0;
};

// What the cue sheet says about the disc as a whole.
struct CueDisc {
    std::string catalog, title, performer, songwriter;
};

// A cue sheet's text (UTF-8, or Latin-1 when it is not valid UTF-8) as the
// ISO-8859-1 a disc's CD-Text carries: a character outside it becomes "?".
std::string latin1(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        bool valid = extra >= 0 && i + static_cast<size_t>(extra) < text.size();
        uint32_t cp = extra == 0 ? c : extra == 1 ? c & 0x1Fu : extra == 2 ? c & 0x0Fu : c & 0x07u;
        for (int k = 1; valid && k <= extra; ++k) {
            const auto n = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            valid = (n & 0xC0) == 0x80;
            cp = cp << 6 | (n & 0x3Fu);
        }
        if (!valid) {  // not UTF-8: the byte itself
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        out += cp < 0x100 ? static_cast<char>(cp) : '?';
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

struct CueFile {
    std::string path;
    bool used = false;  // some INDEX points into it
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

// A number of one or two digits ("01", "7"), else nothing.
std::optional<int> small_number(const std::string& text) {
    if (text.empty() || text.size() > 2 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoi(text);
}

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool parse(const std::string& cue_path, const std::string& text, std::vector<CueFile>* files,
           std::vector<CueTrack>* tracks, CueDisc* disc, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    int line_no = 0;
    std::vector<std::string> w;
    auto fail = [&](const std::string& why) {
        *error = cue_path + " line " + std::to_string(line_no) + ": " + why;
        return false;
    };
    int last_number = 0;
    int session = 1;
    while (std::getline(lines, line)) {
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line_no == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        const bool complete = tokenize(line, &w);
        if (w.empty()) {
            if (!complete) return fail("unterminated quote");
            continue;
        }
        const std::string key = upper(w[0]);
        if (key == "REM" && w.size() >= 3 && upper(w[1]) == "SESSION") {
            const int n = small_number(w[2]).value_or(0);
            if (n < session) return fail("bad session number " + w[2]);
            if (tracks->empty() && n > 1) return fail("the first session is 01");
            session = n;
            continue;
        }
        if (complete && w.size() >= 2 &&
            (key == "CATALOG" || key == "ISRC" || key == "TITLE" || key == "PERFORMER" || key == "SONGWRITER")) {
            // Before the first TRACK they describe the disc, after it the track.
            CueTrack* t = tracks->empty() ? nullptr : &tracks->back();
            const std::string& value = w[1];
            if (key == "CATALOG") {
                // A catalogue number that a disc cannot carry is left out.
                if (value.size() == 13 && std::all_of(value.begin(), value.end(), ::isdigit)) disc->catalog = value;
            } else if (key == "ISRC") {
                if (t && value.size() == 12 && std::all_of(value.begin(), value.end(), ::isalnum))
                    t->isrc = upper(value);
            } else {
                std::string& field = key == "TITLE"       ? (t ? t->title : disc->title)
                                     : key == "PERFORMER" ? (t ? t->performer : disc->performer)
                                                          : (t ? t->songwriter : disc->songwriter);
                field = latin1(value);
            }
            continue;
        }
        const bool layout = key == "FILE" || key == "TRACK" || key == "INDEX" || key == "PREGAP" ||
                            key == "POSTGAP" || key == "FLAGS";
        // A stray quote in a title or a comment does not change the layout.
        if (!layout) continue;
        if (!complete) return fail("unterminated quote");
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
            if (tracks->size() >= 99) return fail("more than 99 tracks");
            if (!tracks->empty() && !tracks->back().index1) {
                line_no = tracks->back().line;
                return fail("track " + std::to_string(tracks->back().number) + " has no INDEX 01");
            }
            last_number = number;
            CueTrack t;
            t.number = number;
            t.session = session;
            t.line = line_no;
            t.file = files->size() - 1;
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
            tracks->push_back(t);
        } else if (key == "FLAGS") {
            if (tracks->empty()) return fail("FLAGS outside a TRACK");
            uint8_t flags = 0;
            for (size_t i = 1; i < w.size(); ++i) {
                const std::string flag = upper(w[i]);
                if (flag == "4CH") flags |= 0x08;
                else if (flag == "DCP") flags |= 0x02;
                else if (flag == "PRE") flags |= 0x01;
                // SCMS (serial copy management) is not a control bit.
            }
            tracks->back().flags = flags;
        } else {  // INDEX, PREGAP, POSTGAP
            if (tracks->empty()) return fail(key + " outside a TRACK");
            CueTrack& t = tracks->back();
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
                const int index = small_number(w[1]).value_or(-1);
                if (index < 0) return fail("bad index number " + w[1]);
                // An INDEX counts in the FILE it stands under, which may be a later
                // FILE than the track's own (a track whose pre-gap ends one file
                // and whose INDEX 01 starts the next).
                const Mark mark{files->size() - 1, *time};
                if (t.last_index && mark.file == t.last_index->file && mark.time < t.last_index->time)
                    return fail("INDEX times go backwards");
                if (index == 0) {
                    if (t.index0 || t.index1) return fail("INDEX 00 out of order");
                    t.index0 = mark;
                } else if (index == 1) {
                    if (t.index1) return fail("INDEX 01 given twice");
                    t.index1 = mark;
                } else if (!t.index1) {
                    return fail("INDEX " + w[1] + " before INDEX 01");
                } else {
                    if (index != static_cast<int>(t.more_indexes.size()) + 2) return fail("INDEX numbers skip");
                    if (mark.file != t.index1->file) return fail("INDEX " + w[1] + " in another FILE than INDEX 01");
                    t.more_indexes.push_back(mark);
                }
                t.last_index = mark;
                (*files)[mark.file].used = true;
            }
        }
        // REM, CDTEXTFILE and other annotations do not change the disc.
    }
    if (tracks->empty()) {
        *error = cue_path + ": no TRACK";
        return false;
    }
    if (!tracks->back().index1) {
        line_no = tracks->back().line;
        return fail("track " + std::to_string(tracks->back().number) + " has no INDEX 01");
    }
    return true;
}

}  // namespace

bool load_cue(const std::string& path, Medium* out, std::string* error) {
    // Only a regular file is read: opening a FIFO (or a device) for reading
    // would wait for a writer, and the drive list would wait with it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = "cannot open cue file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = path + " is not a regular file";
        return false;
    }
    // Read in small steps up to one byte past the limit: a cue sheet is a few
    // kilobytes, and a buffer of the whole limit would be cleared for each.
    std::string text;
    char chunk[16384];
    while (text.size() <= kMaxCueBytes) {
        const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, kMaxCueBytes + 1 - text.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    if (text.size() > kMaxCueBytes) {
        *error = path + " is too large for a cue file";
        return false;
    }
    if (text.find('\0') != std::string::npos) {
        *error = path + " is not a text file";
        return false;
    }

    std::vector<CueFile> files;
    std::vector<CueTrack> tracks;
    CueDisc disc;
    if (!parse(path, text, &files, &tracks, &disc, error)) return false;

    // Every FILE that an INDEX points into; a FILE without any adds nothing.
    std::vector<std::shared_ptr<ImageFile>> images(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files[i].used) continue;
        const std::string& name = files[i].path;
        std::string why;
        images[i] = ImageFile::open(name, &why);
        const size_t backslash = name.rfind('\\');
        if (!images[i] && backslash != std::string::npos) {
            // A cue sheet made on Windows may name its file with a Windows path:
            // look for the file itself beside the cue sheet.
            std::string ignored;
            images[i] = ImageFile::open(folder_of(path) + "/" + name.substr(backslash + 1), &ignored);
        }
        if (!images[i]) {
            *error = path + " names a missing or unreadable file: " + why;
            return false;
        }
    }

    Medium m;
    m.status = DiscStatus::Complete;
    m.catalog = disc.catalog;
    m.title = disc.title;
    m.performer = disc.performer;
    m.songwriter = disc.songwriter;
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

    // The files are laid on the disc one after the other; `at` is how far.
    size_t at_file = 0;
    while (at_file < files.size() && !files[at_file].used) ++at_file;
    uint64_t byte = 0;  // position in that file
    int time = 0;       // frames of that file consumed so far
    auto add_file = [&](int frames, const CueTrack& as) -> bool {
        if (frames <= 0) return true;
        const ImageFile& file = *images[at_file];
        const uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(as.sector_bytes);
        if (byte + bytes > file.size()) {
            *error = path + ": " + files[at_file].path + " ends before track " + std::to_string(as.number) +
                     "'s data";
            return false;
        }
        if (lba + frames > kMaxDiscFrames) {
            *error = path + ": the disc is longer than 100 minutes";
            return false;
        }
        Extent e;
        e.first_lba = lba;
        e.count = frames;
        e.source = Extent::Source::File;
        e.kind = as.kind;
        e.file = images[at_file];
        e.offset = byte;
        e.stored_bytes = as.sector_bytes;
        m.extents.push_back(e);
        byte += bytes;
        time += frames;
        lba += frames;
        return true;
    };
    // Lays the rest of the current file as `as`, then moves to the next used file.
    auto finish_file = [&](const CueTrack& as) -> bool {
        const uint64_t rest = (images[at_file]->size() - byte) / static_cast<uint64_t>(as.sector_bytes);
        if (rest > static_cast<uint64_t>(kMaxDiscFrames)) {
            *error = path + ": the disc is longer than 100 minutes";
            return false;
        }
        if (!add_file(static_cast<int>(rest), as)) return false;
        do {
            ++at_file;
        } while (at_file < files.size() && !files[at_file].used);
        byte = 0;
        time = 0;
        return true;
    };
    // Lays the files up to `mark`: whole files the disc passes through belong to
    // `passing` (the track being laid); the part of the mark's own file before
    // the mark belongs to `passing` too when its data run into that file (its
    // INDEX 01 is there), else to the track that owns the mark (`owner`), whose
    // FILE then starts with a gap that has no INDEX 00.
    const CueTrack* previous = nullptr;
    auto lay_until = [&](const Mark& mark, const CueTrack* passing, const CueTrack& owner) -> bool {
        while (at_file < mark.file) {
            if (!finish_file(passing ? *passing : owner)) return false;
        }
        if (mark.time < time) {
            *error = path + ": track " + std::to_string(owner.number) + " starts before the previous one";
            return false;
        }
        const bool passing_here = passing != nullptr && passing->index1->file == mark.file;
        return add_file(mark.time - time, passing_here || owner.file != mark.file ? (passing ? *passing : owner) : owner);
    };

    for (const CueTrack& t : tracks) {
        if (!lay_until(t.index0 ? *t.index0 : *t.index1, previous, t)) return false;
        if (previous) add_zero(previous->postgap, previous->kind);
        Track track;
        if (previous && t.session > previous->session) {
            // The previous session's lead-out and this one's lead-in: no
            // sectors a drive can read. A session's first track has a
            // pre-gap of two seconds when the cue sheet gives none.
            lba += kSessionLeadOutFrames + kSessionLeadInFrames;
            if (t.pregap == 0 && !t.index0) {
                track.index0 = lba;
                add_zero(kFramesPerSecond * 2, t.kind);
            }
        }
        track.number = t.number;
        track.session = t.session;
        track.kind = t.kind;
        track.flags = t.flags;
        if (t.pregap > 0 && track.index0 < 0) track.index0 = lba;
        add_zero(t.pregap, t.kind);
        if (t.index0) {
            if (track.index0 < 0) track.index0 = lba;
            if (!lay_until(*t.index1, &t, t)) return false;
        }
        track.start = lba;
        for (const Mark& mark : t.more_indexes) track.more_indexes.push_back(lba + mark.time - t.index1->time);
        track.isrc = t.isrc;
        track.title = t.title;
        track.performer = t.performer;
        track.songwriter = t.songwriter;
        m.tracks.push_back(track);
        previous = &t;
    }
    // The rest of the files belongs to the last track.
    while (at_file < files.size()) {
        if (!finish_file(*previous)) return false;
    }
    add_zero(previous->postgap, previous->kind);
    m.leadout = lba;
    if (m.leadout > kMaxDiscFrames) {
        *error = path + ": the disc is longer than 100 minutes";
        return false;
    }
    for (size_t i = 0; i < m.tracks.size(); ++i) {
        const int end = i + 1 < m.tracks.size()
                            ? (m.tracks[i + 1].index0 >= 0 ? m.tracks[i + 1].index0 : m.tracks[i + 1].start)
                            : m.leadout;
        if (!m.tracks[i].more_indexes.empty() && m.tracks[i].more_indexes.back() >= end) {
            *error = path + ": track " + std::to_string(m.tracks[i].number) + " has an INDEX past its end";
            return false;
        }
        if (end <= m.tracks[i].start) {
            *error = path + ": track " + std::to_string(m.tracks[i].number) + " has no sectors";
            return false;
        }
    }
    *out = std::move(m);
    return true;
}

}  // namespace quillon::vdrive
