// READ TOC format 5 answers (CD-Text packs) come from the drive: any bytes up
// to the length the command asks for, read for the number of tracks the table
// of contents gave. The first input byte is that number (signed, so a
// nonsensical count is tried too), the rest the answer. Whatever the packs
// say, the texts are UTF-8 without NUL, one per track and one for the album,
// and the answer read for more tracks keeps the texts of the first ones.
#include <algorithm>
#include <span>

#include "core/text_encoding.h"
#include "drive/commands.h"
#include "drive/disc_description.h"
#include "tests/fuzz/fuzz_support.h"

using namespace quillon;

namespace {

void check_texts(const std::vector<std::string>& texts, size_t count, size_t answer_bytes) {
    fuzz::check(texts.size() == count, "one text for the album and one per track");
    for (const std::string& t : texts) {
        fuzz::check(is_valid_utf8(t), "a text is UTF-8");
        fuzz::check(t.find('\0') == std::string::npos, "a text holds no NUL");
        fuzz::check(t.size() <= 2 * answer_bytes, "a text comes from the answer's bytes");
    }
}

bool same_start(const std::vector<std::string>& longer, const std::vector<std::string>& shorter) {
    return longer.size() == shorter.size() + 1 && std::equal(shorter.begin(), shorter.end(), longer.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 + mmc::kCdTextLength) return -1;  // the command's buffer holds no more
    const int tracks = static_cast<int8_t>(data[0]);
    const std::span<const uint8_t> answer(data + 1, size - 1);
    const CdText text = parse_cd_text(answer, tracks);
    const size_t count = static_cast<size_t>(tracks < 0 ? 0 : tracks) + 1;
    check_texts(text.title, count, answer.size());
    check_texts(text.performer, count, answer.size());
    check_texts(text.songwriter, count, answer.size());
    if (tracks >= 0) {
        const CdText more = parse_cd_text(answer, tracks + 1);
        fuzz::check(same_start(more.title, text.title) && same_start(more.performer, text.performer) &&
                        same_start(more.songwriter, text.songwriter),
                    "one more track changes none of the texts before it");
    }
    return 0;
}
