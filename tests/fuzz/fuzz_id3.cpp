// ID3v1 tags sit at the end of files the user picks: any bytes. The input is
// the file. Reading the tag and writing the same record back must leave a
// tagged file byte for byte as it was, and give an untagged one exactly one
// 128-byte tag.
#include "core/text_encoding.h"
#include "rip/id3.h"
#include "tests/fuzz/fuzz_support.h"

using namespace quillon;

namespace {

template <size_t N>
bool terminated(const char (&field)[N]) {
    return field[N - 1] == '\0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::temp_folder() + "/fuzz.mp3";
    fuzz::write_file(path, content);

    Id3TagFile file(path);
    TagRecord record;
    fuzz::check(file.read_tag(record), "a readable file gives its tag");
    fuzz::check(terminated(record.marker) && terminated(record.title) && terminated(record.artist) &&
                    terminated(record.album) && terminated(record.year) && terminated(record.comment),
                "every text field of a read tag is terminated");
    fuzz::check(tag_text(record.marker) == "TAG", "a read tag carries its marker");
    fuzz::check(record.track <= 0xFF && record.genre <= 0xFF, "track and genre are single bytes");

    const bool tagged = content.size() >= kId3BlockSize && content.compare(content.size() - kId3BlockSize, 3, "TAG") == 0;
    fuzz::check(file.write_tag(record), "a tag is written to a writable file");
    const std::string after = fuzz::read_file(path);
    if (tagged) {
        fuzz::check(after == content, "writing the tag read leaves the file as it was");
    } else {
        fuzz::check(after.size() == content.size() + kId3BlockSize && after.compare(0, content.size(), content) == 0,
                    "a file without a tag gets one appended");
    }

    // Texts from outside (CDDB titles, edits) go into the fields as
    // ISO-8859-1, one byte per character, cut to the limit.
    TagRecord typed;
    set_tag_text(typed.title, content);
    set_tag_text(typed.comment, content, 28);
    fuzz::check(terminated(typed.title) && tag_text(typed.comment).size() <= 28, "a set text fits its field");
    const std::string as_latin1 = utf8_to_latin1(content);
    fuzz::check(as_latin1.compare(0, tag_text(typed.comment).size(), tag_text(typed.comment)) == 0,
                "a set text is the start of the text's ISO-8859-1 form");
    fuzz::check(is_valid_utf8(tag_text_utf8(typed.title)), "a field reads back as UTF-8");
    return 0;
}
