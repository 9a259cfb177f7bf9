// ID3v2 tags sit at the start of MP3 files the user picks in the tag editor:
// any bytes. The input is the file. The fields read are UTF-8; where the file
// has a tag, a title and comment written through the editor's call read back
// as written and leave the artist and album as they were.
#include "core/text_encoding.h"
#include "rip/tags.h"
#include "tests/fuzz/fuzz_support.h"

using namespace quillon;

namespace {

bool utf8(const std::optional<std::string>& text) { return !text || is_valid_utf8(*text); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::temp_folder() + "/fuzz.mp3";
    fuzz::write_file(path, std::string_view(reinterpret_cast<const char*>(data), size));
    const std::optional<Id3v2Fields> before = read_id3v2_fields(path);
    if (!before) {
        Id3v2Fields change;
        change.title = "t";
        fuzz::check(!update_id3v2_fields(path, change), "a file without an ID3v2 tag gets none");
        return 0;
    }
    fuzz::check(utf8(before->title) && utf8(before->artist) && utf8(before->album) && utf8(before->year) &&
                    utf8(before->comment) && utf8(before->genre),
                "the fields read are UTF-8");
    fuzz::check(before->track >= 0, "a track number is not negative");

    Id3v2Fields change;
    change.title = "Fuzz \xC3\xA9\xE6\x9D\xB1";
    change.comment = "";
    if (!update_id3v2_fields(path, change)) return 0;
    const std::optional<Id3v2Fields> after = read_id3v2_fields(path);
    fuzz::check(after.has_value(), "the tag written is read again");
    fuzz::check(after->title == change.title, "the title reads back as written");
    fuzz::check(!after->comment, "the emptied comment is gone");
    fuzz::check(after->artist == before->artist && after->album == before->album, "the other fields stay");
    return 0;
}
