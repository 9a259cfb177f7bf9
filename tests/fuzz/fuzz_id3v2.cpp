// ID3v2 tags sit at the start of MP3 files the user picks in the tag editor:
// any bytes. The input is the file. The fields read are UTF-8; where the file
// has a tag, a title and comment written through the editor's call read back
// as written, twice in a row.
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

    // Carrying the frames not edited over is TagLib's work (the tag
    // editor's test checks it on a real tag); damaged or encrypted frames
    // may read otherwise once TagLib has written them again.
    Id3v2Fields change;
    change.title = "Fuzz \xC3\xA9\xE6\x9D\xB1";
    change.comment = "";
    if (!update_id3v2_fields(path, change)) return 0;
    const std::optional<Id3v2Fields> first = read_id3v2_fields(path);
    fuzz::check(first.has_value(), "the tag written is read again");
    fuzz::check(first->title == change.title, "the title reads back as written");
    fuzz::check(!first->comment || first->comment->empty(), "the emptied comment is empty");
    fuzz::check(utf8(first->artist) && utf8(first->album) && utf8(first->year) && utf8(first->genre),
                "the fields written are UTF-8");

    change.title = "Again";
    change.comment = "c";
    fuzz::check(update_id3v2_fields(path, change), "a tag written once is written again");
    const std::optional<Id3v2Fields> second = read_id3v2_fields(path);
    fuzz::check(second.has_value() && second->title == change.title && second->comment == change.comment,
                "the second edit reads back");
    fuzz::check(utf8(second->artist) && utf8(second->album) && utf8(second->year) && utf8(second->genre),
                "the fields written again are UTF-8");
    return 0;
}
