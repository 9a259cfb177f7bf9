#include "rip/id3.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "rip/file_io.h"
#include "rip/text_limit.h"

namespace quillon {

void set_tag_bytes(char* field, size_t field_size, std::string_view bytes, size_t max_bytes) {
    std::memset(field, 0, field_size);
    if (field_size == 0) return;
    if (max_bytes > field_size - 1) max_bytes = field_size - 1;
    const std::string_view cut = bytes.substr(0, max_bytes);
    std::memcpy(field, cut.data(), cut.size());
}

void set_tag_text(char* field, size_t field_size, std::string_view text, size_t max_bytes) {
    // Only the characters that can fit are converted.
    const size_t room = field_size == 0 ? 0 : std::min(max_bytes, field_size - 1);
    set_tag_bytes(field, field_size, utf8_to_latin1(utf8_prefix(text, room * 4)), max_bytes);
}

namespace {

constexpr char kMarker[3] = {'T', 'A', 'G'};

// Offsets inside the 128-byte block.
constexpr size_t kTitleAt = 3, kArtistAt = 33, kAlbumAt = 63, kYearAt = 93, kCommentAt = 97;
constexpr size_t kTrackAt = 126, kGenreAt = 127;
// The last comment byte of an ID3v1.1 tag: zero when the tag has a track
// number, which readers look for only then.
constexpr size_t kTrackMarkAt = 125;
constexpr size_t kTextWidth = 30, kYearWidth = 4, kCommentWidth = 30;

// Size of the open file, -1 when it cannot be known or the file is not a
// regular file: a tag never goes into a folder, a pipe or a device, even one
// reached through a link named like an audio file.
off_t file_size(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

// True when the file holds a tag: at least 128 bytes whose last 128 begin
// with "TAG". A shorter file cannot hold a tag, whatever its first bytes are.
bool has_tag(int fd, off_t size) {
    if (size < static_cast<off_t>(kId3BlockSize)) return false;
    char head[3];
    if (!pread_full(fd, head, sizeof head, size - static_cast<off_t>(kId3BlockSize))) return false;
    return std::memcmp(head, kMarker, sizeof kMarker) == 0;
}

}  // namespace

Id3TagFile::Id3TagFile(std::string path) : path_(std::move(path)) {}

bool Id3TagFile::write_tag(const TagRecord& record) {
    if (path_.empty()) return false;
    UniqueFd fd(open_retry(path_, O_RDWR));
    if (fd.get() < 0) return false;
    const off_t size = file_size(fd.get());
    if (size < 0) return false;
    const off_t at = has_tag(fd.get(), size) ? size - static_cast<off_t>(kId3BlockSize) : size;

    unsigned char block[kId3BlockSize] = {};
    std::memcpy(block, record.marker, 3);
    std::memcpy(block + kTitleAt, record.title, kTextWidth);
    std::memcpy(block + kArtistAt, record.artist, kTextWidth);
    std::memcpy(block + kAlbumAt, record.album, kTextWidth);
    std::memcpy(block + kYearAt, record.year, kYearWidth);
    std::memcpy(block + kCommentAt, record.comment, kCommentWidth);
    // A track number makes the tag ID3v1.1: byte 125 zero, byte 126 the
    // number. Without one, bytes 125 and 126 stay the comment's.
    if ((record.track & 0xFF) != 0) {
        block[kTrackMarkAt] = 0;
        block[kTrackAt] = static_cast<unsigned char>(record.track & 0xFF);
    }
    block[kGenreAt] = static_cast<unsigned char>(record.genre & 0xFF);
    return pwrite_full(fd.get(), block, sizeof block, at);
}

bool Id3TagFile::read_tag(TagRecord& record) {
    if (path_.empty()) return false;
    // Reading needs no write access: a write-protected file shows its tag.
    UniqueFd fd(open_retry(path_, O_RDONLY | O_NONBLOCK));
    if (fd.get() < 0) return false;
    const off_t size = file_size(fd.get());
    if (size < 0) return false;

    unsigned char block[kId3BlockSize];
    if (has_tag(fd.get(), size) &&
        pread_full(fd.get(), block, sizeof block, size - static_cast<off_t>(kId3BlockSize))) {
        // Each text goes into the start of its field; the terminator after the
        // file's width is kept (a cleared record has it already).
        std::memcpy(record.marker, block, 3);
        record.marker[3] = '\0';
        std::memcpy(record.title, block + kTitleAt, kTextWidth);
        record.title[kTextWidth] = '\0';
        std::memcpy(record.artist, block + kArtistAt, kTextWidth);
        record.artist[kTextWidth] = '\0';
        std::memcpy(record.album, block + kAlbumAt, kTextWidth);
        record.album[kTextWidth] = '\0';
        std::memcpy(record.year, block + kYearAt, kYearWidth);
        record.year[kYearWidth] = '\0';
        std::memcpy(record.comment, block + kCommentAt, kCommentWidth);
        record.comment[kCommentWidth] = '\0';
        // A tag whose comment runs over byte 125 is ID3v1.0: byte 126 is
        // comment text, not a track number.
        record.track = block[kTrackMarkAt] == 0 ? block[kTrackAt] : 0;
        // In an ID3v1.1 tag byte 126 is the track number, not comment text.
        if (block[kTrackMarkAt] == 0) record.comment[kTrackAt - kCommentAt] = '\0';
        record.genre = block[kGenreAt];
    } else {
        std::memcpy(record.marker, "TAG", 4);
    }
    return true;
}

}  // namespace quillon
