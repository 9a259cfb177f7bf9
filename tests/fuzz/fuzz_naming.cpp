// The naming pattern ("Output"/"Nom" in Ripper.ini) and the texts it takes
// (titles, artist, album and year from CDDB answers or typed in) are outside
// input. Input lines: pattern, title, artist, album, year, then "1" for
// sub-folders. The path must stay inside the output folder (no "." or ".."
// made from a value), hold no zero byte, keep every name within the 255 bytes
// a file system takes, and end in the extension.
#include <filesystem>
#include <vector>

#include "rip/naming.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/rip/rip_fakes.h"

using namespace quillon;

namespace {

std::vector<std::string> names_of(const std::string& path) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        names.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    NamingOptions options;
    options.pattern = input.line();
    const std::string title = input.line();
    test::FakeRipWindow window;
    window.artist_text = input.line();
    window.album_text = input.line();
    window.year_text = input.line();
    options.subfolders = input.line() == "1";

    const std::string out = fuzz::temp_folder() + "/out";
    std::error_code ignored;
    std::filesystem::remove_all(out, ignored);
    std::filesystem::create_directories(out);

    const std::string path = build_output_path(7, title, "flac", out, options, window);
    fuzz::check(path.rfind(out + "/", 0) == 0, "the path starts with the output folder");
    fuzz::check(path.find('\0') == std::string::npos, "the path holds no zero byte");
    fuzz::check(path.size() > 5 && path.compare(path.size() - 5, 5, ".flac") == 0, "the path ends in the extension");
    const bool pattern_has_dot = options.pattern.find('.') != std::string::npos;
    const std::vector<std::string> names = names_of(path.substr(out.size() + 1));
    for (size_t i = 0; i < names.size(); ++i) {
        fuzz::check(names[i].size() <= 255, "every name fits the file system");
        if (!pattern_has_dot) fuzz::check(names[i] != "." && names[i] != "..", "no value names a folder above");
    }
    if (options.subfolders) {
        fuzz::check(names.size() >= 3, "sub-folders add artist and album");
        const std::string folder = out + "/" + names[0] + "/" + names[1];
        fuzz::check(std::filesystem::is_directory(folder), "the artist and album folders are made");
    }
    return 0;
}
