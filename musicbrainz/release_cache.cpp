/*
 * Keeps up to three files per disc in the MusicBrainz cache folder: the raw answer (.json), the
 * chosen release id (.release) and the titles choice (.titles). Every name is built from an id
 * checked with is_musicbrainz_disc_id, and nothing is done with an empty folder. All writes go
 * through write_atomically, so a reader sees either the old or the new whole file; all reads go
 * through read_small_file, which refuses anything larger than kMusicBrainzMaxAnswerBytes. An
 * answer is parsed before it is written and again when read, so only text holding at least one
 * release of the disc comes back.
 */
#include "musicbrainz/release_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "musicbrainz/cover_art.h"
#include "musicbrainz/disc_id.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_small_file(const std::string& path) {
    std::error_code ec;
    // The size is checked before the file is opened; a missing file is a file_size error and gives
    // nullopt.
    const auto size = fs::file_size(path, ec);
    if (ec || size > kMusicBrainzMaxAnswerBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

// Writes `text` to a temporary file in the folder, then renames it into place.
bool write_atomically(const std::string& folder, const std::string& name, const std::string& text) {
    std::error_code ec;
    // The error is ignored on purpose: a folder that cannot be made makes mkostemp fail below,
    // which returns false.
    fs::create_directories(folder, ec);
    std::string temp = folder + "/" + name + ".XXXXXX";
    // The temporary file lies in the target's folder, so the rename stays on one file system and
    // replaces the target in a single step.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        // Short writes are continued; an error or zero stops the loop, and the short count then
        // makes ok false.
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    // fsync before the rename, so the name never points at contents not yet on disk.
    const bool ok = written == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    // On any failure the temporary file is removed and an existing target is left as it was.
    if (!ok || std::rename(temp.c_str(), (folder + "/" + name).c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string musicbrainz_cache_folder(const std::string& cddb_folder) {
    if (cddb_folder.empty()) return {};
    fs::path p(cddb_folder);
    // A trailing separator leaves no filename, so it is stripped first: "/x/cddb/" and "/x/cddb"
    // both give "/x/MusicBrainz".
    if (!p.has_filename()) p = p.parent_path();
    return (p.parent_path() / kMusicBrainzCacheFolderName).string();
}

std::optional<CachedReleases> musicbrainz_cache_read(const std::string& folder, const std::string& disc_id) {
    if (folder.empty() || !is_musicbrainz_disc_id(disc_id)) return std::nullopt;
    const std::optional<std::string> json = read_small_file(folder + "/" + disc_id + ".json");
    if (!json) return std::nullopt;
    std::optional<std::vector<MusicBrainzRelease>> releases = parse_musicbrainz_answer(*json, disc_id);
    // An answer with no release reads as nothing stored, which keeps CachedReleases::releases
    // non-empty.
    if (!releases || releases->empty()) return std::nullopt;
    CachedReleases cached;
    cached.releases = std::move(*releases);
    if (std::optional<std::string> chosen = read_small_file(folder + "/" + disc_id + ".release")) {
        while (!chosen->empty() && (chosen->back() == '\n' || chosen->back() == '\r')) chosen->pop_back();
        if (is_musicbrainz_id(*chosen)) cached.chosen = *chosen;
    }
    return cached;
}

bool musicbrainz_cache_store(const std::string& folder, const std::string& disc_id, const std::string& answer) {
    if (folder.empty() || !is_musicbrainz_disc_id(disc_id)) return false;
    const std::optional<std::vector<MusicBrainzRelease>> releases = parse_musicbrainz_answer(answer, disc_id);
    if (!releases || releases->empty()) return false;
    return write_atomically(folder, disc_id + ".json", answer);
}

bool musicbrainz_cache_store_choice(const std::string& folder, const std::string& disc_id,
                                    const std::string& release_id) {
    if (folder.empty() || !is_musicbrainz_disc_id(disc_id) || !is_musicbrainz_id(release_id)) return false;
    return write_atomically(folder, disc_id + ".release", release_id + "\n");
}

TitleChoice musicbrainz_cache_read_titles_choice(const std::string& folder, const std::string& disc_id) {
    TitleChoice choice;
    if (folder.empty() || !is_musicbrainz_disc_id(disc_id)) return choice;
    const std::optional<std::string> text = read_small_file(folder + "/" + disc_id + ".titles");
    if (!text) return choice;
    // "source=<name>" and "edited=yes" lines.
    size_t at = 0;
    while (at < text->size()) {
        size_t end = text->find('\n', at);
        if (end == std::string::npos) end = text->size();
        std::string line = text->substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == std::string("source=") + kTitleSourceMusicBrainz) choice.source = kTitleSourceMusicBrainz;
        else if (line == std::string("source=") + kTitleSourceCddb) choice.source = kTitleSourceCddb;
        else if (line == "edited=yes") choice.edited = true;
        at = end + 1;
    }
    return choice;
}

bool musicbrainz_cache_store_titles_choice(const std::string& folder, const std::string& disc_id,
                                           const TitleChoice& choice) {
    if (folder.empty() || !is_musicbrainz_disc_id(disc_id)) return false;
    std::string text;
    // A source other than the two known ones is not written, so it reads back as none; with no
    // source and no edit the file is written empty.
    if (choice.source == kTitleSourceMusicBrainz || choice.source == kTitleSourceCddb)
        text += "source=" + choice.source + "\n";
    if (choice.edited) text += "edited=yes\n";
    return write_atomically(folder, disc_id + ".titles", text);
}

}  // namespace quillon
