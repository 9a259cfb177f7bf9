// Language files (Lang/VEL_*.lng) are plain text that translators edit and
// users drop in: any bytes. Every entry must come out as valid UTF-8 without
// line breaks or zero bytes, since windows and file names take them as they
// are. The first line also goes through the choice of the file by the stored
// "Langue" value.
#include "core/language.h"
#include "core/text_encoding.h"
#include "tests/fuzz/fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::temp_folder() + "/fuzz.lng";
    fuzz::write_file(path, text);

    fuzz::Input input(data, size);
    const std::string langue = input.line();
    const std::string file = language_file_for(&langue);
    bool known = false;
    for (const char* name : kLanguageFiles) known = known || file == name;
    fuzz::check(known, "every Langue value picks one of the language files");

    clear_language_table();
    fuzz::check(load_language_file(path), "a readable language file loads");
    for (int n = -1; n <= kLanguageEntries; ++n) {
        const std::string& entry = language_text(n);
        fuzz::check(is_valid_utf8(entry), "an entry is valid UTF-8");
        fuzz::check(entry.find_first_of(std::string("\n\0", 2)) == std::string::npos,
                    "an entry holds no line feed and no zero byte");
    }
    fuzz::check(is_valid_utf8(to_utf8(text)), "any text reads as valid UTF-8");
    return 0;
}
