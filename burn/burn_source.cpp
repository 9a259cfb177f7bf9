// The files of a burn: cue files' names found, audio files decoded, the
// disc laid out, and the sectors streamed ahead of the writer.
#include "burn/burn_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "burn/audio_decoder.h"
#include "drive/disc_model.h"
#include "rip/file_io.h"

namespace quillon::burn {

namespace {

// A 2352-byte sector holds 588 stereo 16-bit frames of 4 bytes each.
constexpr int kFramesPerSector = 588;
// These numbers select entries of the localised text through `text`.
constexpr int kLangConverted = 283;
constexpr int kLangAudioFiles = 284;
constexpr int kLangNotFound = 118;
constexpr int kLangImageEmpty = 117;
constexpr int kLangTracksFound = 123;

// Lowers each byte with std::tolower, so names can be compared without regard to case.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool is_regular(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Uses lstat, so a symlink counts as existing even when its target is missing.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `folder` named `name` in any case (the exact name first).
std::optional<std::string> entry_in_any_case(const std::string& folder, const std::string& name) {
    // `folder` is either empty, meaning the current directory, or ends with a slash, since the
    // name is appended directly.
    if (exists(folder + name)) return name;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return std::nullopt;
    const std::string wanted = lower(name);
    std::optional<std::string> found;
    // When several entries differ only in case, the first in readdir order wins.
    while (const dirent* e = ::readdir(dir)) {
        if (lower(e->d_name) == wanted) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Splits on slashes and drops empty and "." parts, so "a//./b/" gives {"a", "b"}. ".." is kept for
// the caller to check.
std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string line_prefix(int line) { return line > 0 ? "Line " + std::to_string(line) + ": " : std::string(); }

// One file of a source, looked at: its length and how it is read.
struct FileLook {
    std::string path;
    int64_t sectors = 0;
    // A decoded file is read through an AudioDecoder. Otherwise the file's raw sectors are used,
    // byte-swapped when big_endian is set.
    bool decoded = false;
    bool big_endian = false;
};

// Looks at an audio file: its length on the CD, and a note when it is converted.
bool look_at_audio(const std::string& path, const std::string& shown, int line, FileLook* look, BurnSource* source,
                   const EntryText& text) {
    std::string error;
    // The decoder is opened only to learn the format and is dropped on return; SectorStream opens
    // the file again when streaming it.
    const std::unique_ptr<AudioDecoder> decoder = open_audio_decoder(path, &error);
    if (!decoder) {
        source->problems.push_back(line_prefix(line) + quoted(shown) + " " + error + ".");
        return false;
    }
    const AudioFormat& f = decoder->format();
    // Refused here, because CdAudioReader would otherwise keep only the first two channels.
    if (f.channels > 2) {
        source->problems.push_back(line_prefix(line) + quoted(shown) + " has " + std::to_string(f.channels) +
                                   " channels; only mono and stereo files can be burnt as audio.");
        return false;
    }
    const int64_t frames = cd_frames_of(f.frames, f.rate);
    if (frames <= 0) {
        source->problems.push_back(line_prefix(line) + quoted(shown) + " holds no audio.");
        return false;
    }
    std::vector<std::string> changes;
    if (f.rate != 44100) changes.push_back(std::to_string(f.rate) + " Hz");
    if (f.channels == 1) changes.push_back("mono");
    // bits 0 stands for a lossy format, which gets no bit-depth note.
    if (f.bits != 0 && f.bits != 16) changes.push_back(std::to_string(f.bits) + " bits");
    if (!changes.empty()) {
        std::string from;
        for (const std::string& c : changes) from += (from.empty() ? "" : ", ") + c;
        source->notes.push_back(text(kLangConverted) + shown + " (" + audio_kind_name(f.kind) + ", " + from + ")");
    }
    look->path = path;
    look->decoded = true;
    // Rounded up to whole sectors: 44100 frames are 75 sectors, 44101 are 76. SectorStream pads
    // the last sector with silence.
    look->sectors = (frames + kFramesPerSector - 1) / kFramesPerSector;
    return true;
}

// The segments of the layout, in files' paths.
void make_segments(const std::vector<CueSegment>& laid, const std::vector<FileLook>& looks, BurnSource* source) {
    // Each laid-out segment becomes a BurnSegment. c.file indexes `looks`, and a silence segment
    // carries only its sector count.
    for (const CueSegment& c : laid) {
        BurnSegment s;
        s.sectors = c.sectors;
        if (!c.silence) {
            const FileLook& look = looks[c.file];
            s.kind = look.decoded ? BurnSegment::Kind::decoded : BurnSegment::Kind::raw;
            s.path = look.path;
            s.first_sector = c.first;
            s.big_endian = look.big_endian;
        }
        source->sector_count += s.sectors;
        source->segments.push_back(std::move(s));
    }
    // One path per look, in file order; a look that was never filled gives an empty path.
    for (const FileLook& look : looks) source->files.push_back(look.path);
}

// Lays the document out over the files looked at.
void finish(const CueDocument& doc, const std::vector<FileLook>& looks, BurnSource* source, const EntryText& text) {
    std::vector<int64_t> sectors;
    for (const FileLook& look : looks) sectors.push_back(look.sectors);
    std::vector<CueProblem> problems;
    std::vector<CueSegment> laid;
    // The layout places the tracks over the per-file sector counts. On failure its problems are
    // translated, and `ok` stays false.
    if (!lay_out_cue(doc, sectors, &source->reading, &laid, &problems)) {
        for (const CueProblem& p : problems) source->problems.push_back(problem_text(p, text(p.language_entry)));
        return;
    }
    make_segments(laid, looks, source);
    source->ok = true;
}

void look_at_file(const CueFile& file, const std::string& cue_folder, FileLook* look, BurnSource* source,
                  const EntryText& text);

}  // namespace

// Resolves a cue FILE name against the cue's folder. It accepts backslash separators, a drive
// letter, and names whose case differs from the entries on disk.
std::optional<std::string> find_cue_file(const std::string& cue_folder, const std::string& name) {
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    const bool drive_letter = path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
    // Example: "C:\Music\Track 01.wav" loses its drive letter and splits into {"Music", "Track
    // 01.wav"}.
    const std::vector<std::string> parts = split_path(drive_letter ? path.substr(2) : path);
    if (parts.empty()) return std::nullopt;
    const bool climbs = std::find(parts.begin(), parts.end(), "..") != parts.end();
    const std::string folder = cue_folder.empty() || cue_folder.back() == '/' ? cue_folder : cue_folder + "/";
    // Only a relative path without ".." is walked part by part, matching each part in any case. An
    // absolute or climbing path is never followed.
    if (!drive_letter && !path.starts_with("/") && !climbs) {
        std::string at = folder;
        bool found = true;
        for (size_t i = 0; i < parts.size() && found; ++i) {
            const std::optional<std::string> entry = entry_in_any_case(at, parts[i]);
            if (entry) at += *entry + (i + 1 < parts.size() ? "/" : "");
            found = entry.has_value();
        }
        if (found) return at;
    }
    // Otherwise the bare file name is looked for in the cue's folder itself; the example above
    // ends as that folder's entry matching "Track 01.wav" in any case.
    if (const std::optional<std::string> entry = entry_in_any_case(folder, parts.back())) return folder + *entry;
    return std::nullopt;
}

// Parses the cue text and looks at every usable file; the disc is laid out only when no problem at
// all was found.
BurnSource cue_source(std::string_view cue_text, const std::string& cue_folder, const EntryText& text) {
    BurnSource source;
    const CueDocument doc = parse_cue(cue_text);
    std::vector<FileLook> looks(doc.files.size());
    // The files' problems, with the lines': listed by line at the end.
    std::vector<std::pair<int, std::string>> by_line;
    for (const CueProblem& p : doc.problems) by_line.emplace_back(p.line, problem_text(p, text(p.language_entry)));
    for (size_t f = 0; f < doc.files.size(); ++f) {
        const CueFile& file = doc.files[f];
        if (!file.usable) continue;
        const size_t before = source.problems.size();
        look_at_file(file, cue_folder, &looks[f], &source, text);
        // The problems this file added are tagged with its FILE line, so they sort among the parse
        // problems by line.
        for (size_t i = before; i < source.problems.size(); ++i) by_line.emplace_back(file.line, source.problems[i]);
    }
    if (!by_line.empty()) {
        // stable_sort keeps the original order of problems that share a line.
        std::stable_sort(by_line.begin(), by_line.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // The sorted list replaces the one look_at_file appended to, so each problem appears once.
        source.problems.clear();
        for (auto& p : by_line) source.problems.push_back(std::move(p.second));
        return source;
    }
    finish(doc, looks, &source, text);
    // The track count note goes first, ahead of any conversion notes.
    if (source.ok) source.notes.insert(source.notes.begin(), std::to_string(doc.tracks.size()) + text(kLangTracksFound));
    return source;
}

namespace {

// Fills `look` for one cue FILE, or appends a problem to the source and leaves `look` empty.
void look_at_file(const CueFile& file, const std::string& cue_folder, FileLook* look, BurnSource* source_out,
                  const EntryText& text) {
    BurnSource& source = *source_out;
    {
        const std::string prefix = line_prefix(file.line);
        const std::optional<std::string> path = find_cue_file(cue_folder, file.name);
        if (!path) {
            source.problems.push_back(prefix + file.name + text(kLangNotFound));
            return;
        }
        if (!is_regular(*path)) {
            source.problems.push_back(prefix + quoted(file.name) + " is not a file.");
            return;
        }
        if (file.type == CueFileType::audio) {
            look_at_audio(*path, file.name, file.line, look, &source, text);
            return;
        }
        // A file that is not audio is opened only to learn its size through fstat.
        const int fd = ::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            source.problems.push_back(prefix + quoted(file.name) + " cannot be read: " + std::strerror(errno) + ".");
            return;
        }
        struct stat st {};
        ::fstat(fd, &st);
        ::close(fd);
        // An empty or too short file still gets its look filled; the problem it adds stops
        // cue_source before the layout.
        if (st.st_size == 0) {
            source.problems.push_back(prefix + quoted(file.name) + ": " + text(kLangImageEmpty));
        } else if (st.st_size < kBytesPerFrame) {
            source.problems.push_back(prefix + quoted(file.name) + " is smaller than one sector (2352 bytes).");
        }
        look->path = *path;
        // A raw file counts only whole sectors: 5000 bytes give 2 sectors, and the last 296 bytes
        // are left out.
        look->sectors = st.st_size / kBytesPerFrame;
        look->big_endian = file.type == CueFileType::motorola;
    }
}

}  // namespace

// Builds a source from a plain list of audio files: one track per file, in the order given, titled
// from each file's tags.
BurnSource audio_files_source(const std::vector<std::string>& paths, int gap_frames, const EntryText& text) {
    BurnSource source;
    CueDocument doc;
    std::vector<FileLook> looks(paths.size());
    std::vector<AudioTags> tags;
    if (paths.size() > static_cast<size_t>(kMaxTracks)) {
        source.problems.push_back("A CD holds at most 99 tracks: " + std::to_string(paths.size()) + " files were given.");
        return source;
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        if (!exists(path)) {
            source.problems.push_back(path + text(kLangNotFound));
            // Every file is checked before returning, so all problems are reported together.
            continue;
        }
        if (!is_regular(path)) {
            source.problems.push_back(quoted(path) + " is not a file.");
            continue;
        }
        if (!look_at_audio(path, path, 0, &looks[i], &source, text)) continue;
        tags.push_back(read_audio_tags(path));
        CueFile file;
        file.name = path;
        file.type = CueFileType::audio;
        // doc.files, doc.tracks and doc.places grow only for files that pass. Any failure returns
        // before the layout, so in a layout index i always matches paths[i].
        doc.files.push_back(file);
        CueTrack track;
        track.number = static_cast<int>(i) + 1;
        track.title = tags.back().title;
        track.performer = tags.back().artist;
        doc.tracks.push_back(track);
        CueTrackPlace place;
        place.file = i;
        // The first track gets no pre-gap; each later one gets gap_frames.
        place.pregap = i > 0 ? gap_frames : 0;
        place.points.push_back(CuePoint{1, i, 0, 0});
        doc.places.push_back(place);
    }
    if (!source.problems.empty()) return source;
    // The album and its artist when every file names the same one.
    auto shared = [&tags](std::string AudioTags::*field) {
        // A pointer to member picks the field. The result is an empty string when any file differs
        // or when there are no files.
        for (const AudioTags& t : tags) {
            if (t.*field != tags.front().*field) return std::string();
        }
        return tags.empty() ? std::string() : tags.front().*field;
    };
    doc.title = shared(&AudioTags::album);
    doc.performer = shared(&AudioTags::artist);
    // Tracks shorter than the pre-gap rule allows are refused by the layout
    // with their number; the files' names say more here.
    finish(doc, looks, &source, text);
    if (!source.ok) {
        for (std::string& p : source.problems) {
            for (size_t i = 0; i < paths.size(); ++i) {
                // The trailing space keeps "Track 1 " from matching a problem about track 10.
                const std::string track = "Track " + std::to_string(i + 1) + " ";
                if (p.starts_with(track)) p = quoted(paths[i]) + " (track " + std::to_string(i + 1) + "): " + p;
            }
        }
    }
    if (source.ok) source.notes.insert(source.notes.begin(), std::to_string(paths.size()) + text(kLangAudioFiles));
    return source;
}

// --- the stream ---

// The file the producer reads, kept open for the following segments of the
// same file.
struct SectorStream::OpenFile {
    // Following segments of the same file reuse this descriptor or reader; a segment of another
    // path replaces the whole OpenFile.
    std::string path;
    int fd = -1;
    std::unique_ptr<CdAudioReader> reader;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

// Starts the producer thread at once. It runs produce() until every segment has gone through the
// ring or the stream is destroyed.
SectorStream::SectorStream(std::vector<BurnSegment> segments, int64_t buffer_sectors)
    : segments_(std::move(segments)),
      capacity_(std::max<int64_t>(buffer_sectors, 64)),
      ring_(static_cast<size_t>(capacity_) * kBytesPerFrame) {
    // The thread is started in the body, after every member it uses has been constructed.
    thread_ = std::thread([this] { produce(); });
}

// Setting stop_ under the lock wakes a producer blocked in wait_room, which then returns false, so
// join does not wait forever.
SectorStream::~SectorStream() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

// Blocks the producer until `count` sectors are free; written_ - taken_ is the number filled but
// not yet read. Returns false once the stream is stopping.
bool SectorStream::wait_room(int64_t count) {
    std::unique_lock<std::mutex> lock(m_);
    changed_.wait(lock, [&] { return stop_ || capacity_ - (written_ - taken_) >= count; });
    return !stop_;
}

// Publishes sectors already written into the ring and wakes a waiting read.
void SectorStream::commit(int64_t count) {
    {
        std::lock_guard<std::mutex> lock(m_);
        written_ += count;
    }
    changed_.notify_all();
}

namespace {

// Sectors produced per step: a divisor of the ring's size keeps each step's
// sectors contiguous in it.
constexpr int64_t kStep = 32;

}  // namespace

bool SectorStream::produce_segment(const BurnSegment& s) {
    static_assert(kStep > 0);
    std::unique_ptr<OpenFile>& open = open_;
    if (!open) open = std::make_unique<OpenFile>();
    // Silence needs no file, so it keeps whatever file is open for a later segment of that file.
    if (s.kind != BurnSegment::Kind::silence && open->path != s.path) {
        open = std::make_unique<OpenFile>();
        open->path = s.path;
        if (s.kind == BurnSegment::Kind::raw) {
            open->fd = open_retry(s.path, O_RDONLY | O_CLOEXEC);
            if (open->fd < 0) {
                error_ = "The file " + s.path + " cannot be opened: " + std::strerror(errno) + ".";
                return false;
            }
        }
    }
    if (s.kind == BurnSegment::Kind::decoded) {
        // The segment's start as a CD frame within the file: sector 10 is frame 5880.
        const int64_t want = s.first_sector * kFramesPerSector;
        // The reader only moves forward. A segment that starts before the reader's position opens
        // the file afresh; one after it is reached by skipping.
        if (!open->reader || open->reader->position() > want) {
            std::string why;
            std::unique_ptr<AudioDecoder> decoder = open_audio_decoder(s.path, &why);
            if (!decoder) {
                error_ = "The file " + s.path + " " + why + ".";
                return false;
            }
            open->reader = std::make_unique<CdAudioReader>(std::move(decoder));
        }
        if (!open->reader->skip(want - open->reader->position())) {
            error_ = "The file " + s.path + " could not be decoded.";
            return false;
        }
    }
    for (int64_t done = 0; done < s.sectors;) {
        // A step never crosses the ring's end: with capacity 100 and 90 written it takes at most
        // 10, so `to` spans contiguous bytes.
        const int64_t count = std::min<int64_t>({kStep, s.sectors - done, capacity_ - written_ % capacity_});
        if (!wait_room(count)) return false;
        // written_ is changed only on this thread, through commit, so reading it here without the
        // lock gives its current value.
        uint8_t* to = ring_.data() + static_cast<size_t>(written_ % capacity_) * kBytesPerFrame;
        const size_t bytes = static_cast<size_t>(count) * kBytesPerFrame;
        if (s.kind == BurnSegment::Kind::silence) {
            std::memset(to, 0, bytes);
        } else if (s.kind == BurnSegment::Kind::raw) {
            if (!pread_full(open->fd, to, bytes, static_cast<off_t>((s.first_sector + done) * kBytesPerFrame))) {
                error_ = "The file " + s.path + " could not be read at sector " + std::to_string(s.first_sector + done) +
                         ".";
                return false;
            }
            if (s.big_endian) {
                // Swapping each byte pair turns big-endian 16-bit samples into the little-endian
                // order of the decoded segments.
                for (size_t i = 0; i + 1 < bytes; i += 2) std::swap(to[i], to[i + 1]);
            }
        } else {
            const long frames = static_cast<long>(count * kFramesPerSector);
            // got falls short of frames only where the file's CD length ends.
            const long got = open->reader->read(to, frames);
            if (got < 0) {
                error_ = "The file " + s.path + " could not be decoded.";
                return false;
            }
            // The file's last sector is filled up with silence.
            std::memset(to + static_cast<size_t>(got) * 4, 0, static_cast<size_t>(frames - got) * 4);
        }
        commit(count);
        done += count;
    }
    return true;
}

// Runs on the producer thread. It fills the ring with every segment in order, then marks the
// stream finished, with an error message on failure.
void SectorStream::produce() {
    bool ok = true;
    for (const BurnSegment& s : segments_) {
        if (!produce_segment(s)) {
            ok = false;
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_);
        finished_ = true;
        // A failure caused by stop_ gets no message; any other failure without a message gets a
        // generic one.
        if (!ok && error_.empty() && !stop_) error_ = "The files could not be read.";
    }
    changed_.notify_all();
}

// Copies `count` sectors to `out`, blocking until the producer has them. Returns false with a
// reason when the producer finished or failed before enough were written.
bool SectorStream::read(uint8_t* out, int64_t count, std::string* error) {
    int64_t done = 0;
    while (done < count) {
        std::unique_lock<std::mutex> lock(m_);
        changed_.wait(lock, [&] { return written_ > taken_ || finished_; });
        // Finished with nothing left: either the producer failed, or the segments hold fewer
        // sectors than the caller asks for.
        if (written_ == taken_) {
            *error = error_.empty() ? "The files hold fewer sectors than the disc." : error_;
            return false;
        }
        // As in the producer's step, one copy stops at the ring's end, and the next starts at its
        // beginning.
        const int64_t n = std::min({count - done, written_ - taken_, capacity_ - taken_ % capacity_});
        // The copy runs unlocked. The producer cannot overwrite these sectors until taken_ moves
        // past them, since wait_room counts them as filled.
        lock.unlock();
        std::memcpy(out + static_cast<size_t>(done) * kBytesPerFrame,
                    ring_.data() + static_cast<size_t>(taken_ % capacity_) * kBytesPerFrame,
                    static_cast<size_t>(n) * kBytesPerFrame);
        lock.lock();
        taken_ += n;
        lock.unlock();
        // Wakes the producer if it is waiting for room.
        changed_.notify_all();
        done += n;
    }
    return true;
}

}  // namespace quillon::burn
