// ID3v1.1 tags: the 128-byte block at the end of an audio file.
//
// Block layout: "TAG", title 30, artist 30, album 30, year 4, comment 30,
// genre number 1. In an ID3v1.1 tag byte 125 (the comment's 29th) is zero and
// byte 126 (its 30th) is the track number: a track number is written and read
// only so; otherwise bytes 125 and 126 belong to an ID3v1.0 comment, kept as
// they are. Texts are followed by zero bytes. The texts are
// ISO-8859-1, which is how the readers of these tags take them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text_encoding.h"

namespace quillon {

inline constexpr size_t kId3BlockSize = 128;

// The in-memory form of a tag. Every text field has room for its terminator;
// a default-made record is all zero bytes.
struct TagRecord {
    char marker[4] = {};
    char title[31] = {};
    char artist[31] = {};
    char album[31] = {};
    char year[5] = {};
    char comment[31] = {};
    uint16_t track = 0;
    uint16_t genre = 0;
};

// Copies the UTF-8 `text` into a text field as ISO-8859-1 (a character
// outside it becomes "?"), cut to `max_bytes` (never more than the field
// holds without its terminator); the rest of the field is zero.
template <size_t N>
void set_tag_text(char (&field)[N], std::string_view text, size_t max_bytes = N - 1);

void set_tag_text(char* field, size_t field_size, std::string_view text, size_t max_bytes);

template <size_t N>
void set_tag_text(char (&field)[N], std::string_view text, size_t max_bytes) {
    set_tag_text(field, N, text, max_bytes);
}

// Copies bytes already in the field's encoding (those a tag held) as they
// are, cut to `max_bytes` likewise.
template <size_t N>
void set_tag_bytes(char (&field)[N], std::string_view bytes, size_t max_bytes = N - 1);

void set_tag_bytes(char* field, size_t field_size, std::string_view bytes, size_t max_bytes);

template <size_t N>
void set_tag_bytes(char (&field)[N], std::string_view bytes, size_t max_bytes) {
    set_tag_bytes(field, N, bytes, max_bytes);
}

// A field's bytes up to its terminator (or its full size).
template <size_t N>
std::string tag_text(const char (&field)[N]) {
    size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return std::string(field, n);
}

// A field's text as UTF-8 (its bytes read as ISO-8859-1).
template <size_t N>
std::string tag_text_utf8(const char (&field)[N]) {
    return latin1_to_utf8(tag_text(field));
}

// Reads or writes the tag of one file. Made for a single call; the file is
// opened and closed inside each operation.
class Id3TagFile {
public:
    explicit Id3TagFile(std::string path);

    // Writes `record` as the file's tag: over an existing tag (the last 128
    // bytes begin with "TAG"), else appended. The file must exist and be
    // writable. False for an empty path, a file that cannot be opened for
    // reading and writing, anything but a regular file, or a failed write.
    bool write_tag(const TagRecord& record);

    // Fills `record` from the file's tag. Without a tag only the marker is
    // set to "TAG"; the other fields keep what the caller put there. The file
    // is opened for reading only, so a write-protected file shows its tag.
    // False for an empty path, a missing or unreadable file and anything but
    // a regular file.
    bool read_tag(TagRecord& record);

private:
    std::string path_;
};

}  // namespace quillon
