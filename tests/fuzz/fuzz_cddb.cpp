// CDDB servers and the record files in the CDDB folder send any bytes. The
// input is read as a query answer, as a read answer's status line and as a
// disc record. Every text that comes out is UTF-8 within its limit; track
// titles can become file names; a category or disc identifier that passes
// its check is safe to put into a path; a genre is an entry of the list.
#include "cddb/answers.h"
#include "cddb/cache.h"
#include "cddb/text.h"
#include "core/text_encoding.h"
#include "tests/fuzz/fuzz_support.h"

using namespace quillon;

namespace {

bool text_ok(const std::string& text, size_t limit) { return text.size() <= limit && is_valid_utf8(text); }

// What a checked category or identifier must be before it is part of a path.
bool path_piece_ok(const std::string& piece) {
    return !piece.empty() && piece != "." && piece != ".." && piece.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const QueryAnswer answer = cddb_read_query_answer(text);
    fuzz::check(answer.status.size() <= 3 && is_valid_utf8(answer.status_line), "the status is read as UTF-8");
    fuzz::check(answer.matches.size() <= kMaxCddbMatches, "at most 999 matches");
    for (const CddbMatch& m : answer.matches) {
        fuzz::check(text_ok(m.category, kMaxMatchField) && text_ok(m.disc_id, kMaxMatchField) &&
                        text_ok(m.title, kMaxMatchTitle),
                    "a match's texts are UTF-8 within their limits");
        if (const auto category = cddb_checked_category(m.category)) {
            fuzz::check(path_piece_ok(*category), "a checked category is safe in a path");
        }
        if (const auto id = cddb_checked_disc_id(m.disc_id)) {
            fuzz::check(id->size() == 8 && path_piece_ok(*id), "a checked disc identifier is 8 digits");
        }
    }
    if (const auto match = cddb_read_answer_match(text)) {
        if (const auto category = cddb_checked_category(match->category)) {
            fuzz::check(path_piece_ok(*category), "a checked category is safe in a path");
        }
    }

    if (const auto record = cddb_parse_record(text)) {
        fuzz::check(is_valid_utf8(record->artist) && is_valid_utf8(record->year) &&
                        text_ok(record->album, kMaxAlbum),
                    "the record's texts are UTF-8, the album within its limit");
        fuzz::check(record->titles.size() <= 99, "a record holds at most 99 titles");
        for (const auto& title : record->titles) {
            if (!title) continue;
            fuzz::check(text_ok(*title, kMaxTrackTitle), "a title is UTF-8 within its limit");
            // Titles keep what tags may hold; made safe, any can be a file name.
            fuzz::check(make_title_file_safe(*title).find_first_of("/\\:*?<>|") == std::string::npos,
                        "a title made safe can be a file name");
        }
        fuzz::check(!record->genre_index || (*record->genre_index >= 0 && *record->genre_index < 148),
                    "a genre is an entry of the list");
    }
    return 0;
}
