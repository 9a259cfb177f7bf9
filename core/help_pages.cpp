/*
 * Produces a help page that carries the program's status. status_page_address checks the page name
 * and reads that page from doc/ in the application folder. page_with_status inserts a base address
 * and the status query, or builds a fallback page, and write_whole_file replaces the copy in the
 * per-user Help folder in one rename. The caller gets that copy's file: URL, or the plain help
 * page URL when no copy is written. open_first_launch_page runs this once, guarded by a registry
 * value.
 */
#include "core/help_pages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/app_paths.h"
#include "core/file_url.h"
#include "platform/files/files.h"
#include "platform/registry/registry.h"
#include "platform/shell/folders.h"

namespace quillon {
namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultPage = "index.html";
constexpr const char* kStatusBox = "id=\"aspi-status\"";

// A name of one file in doc/: letters, digits, ".", "-", "_", not starting
// with "." (the name comes from a language file, which a user may edit).
bool plain_page_name(const std::string& page) {
    // With no "/" allowed and no leading ".", the name cannot be ".." or reach outside doc/.
    if (page.empty() || page.size() > 64 || page[0] == '.') return false;
    for (const char c : page) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Both quote kinds are escaped, so an inserted text cannot end the attribute it is placed in.
std::string html_escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string read_text(const std::string& path) {
    constexpr std::size_t kMaxPageBytes = 16 * 1024 * 1024;
    // Any read failure gives empty text. page_with_status finds no "<head>" in it and builds the
    // fallback page.
    return files::read_regular(path, kMaxPageBytes).value_or(std::string());
}

// The help page with its base address in the help folder and the status in
// its status box; a short page of its own when the help page has neither.
std::string page_with_status(const std::string& help_page, const std::string& doc_address, const std::string& page,
                             const std::string& status_query) {
    const std::string base = "<base href=\"" + html_escape(doc_address) + "\">";
    const std::string query = " data-query=\"" + html_escape(status_query) + "\"";
    std::string html = help_page;
    const size_t head = html.find("<head>");
    const size_t box = html.find(kStatusBox);
    // The box is filled first: it lies after the head, so inserting the base address first would
    // shift its offset. The query goes right after the 16-character attribute, inside the tag;
    // head + 6 is just past "<head>".
    if (head != std::string::npos && box != std::string::npos && box > head) {
        html.insert(box + std::char_traits<char>::length(kStatusBox), query);
        html.insert(head + 6, "\n" + base);
        return html;
    }
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n" + base +
           "\n<title>Quillon</title>\n<link rel=\"stylesheet\" href=\"style.css\">\n"
           "<script src=\"status.js\" defer></script>\n</head>\n<body>\n<main>\n<div " +
           std::string(kStatusBox) + query + " class=\"status\" hidden></div>\n<p><code>" +
           html_escape(status_query) + "</code></p>\n<p><a href=\"" + html_escape(page) +
           "\">Quillon help</a></p>\n</main>\n</body>\n</html>\n";
}

// Writes `text` to `path` through a temporary file renamed over it, so a
// browser never reads half a page.
bool write_whole_file(const std::string& path, const std::string& text) {
    // ".../Help/setup.html" gives ".../Help/.setup.html.XXXXXX", a hidden file in the same folder,
    // so the rename stays on one file system.
    std::string temporary = fs::path(path).parent_path() / ("." + fs::path(path).filename().string() + ".XXXXXX");
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // mkostemp creates the file readable by its owner only; 0644 gives the page ordinary read
    // rights.
    bool ok = ::fchmod(fd, 0644) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A zero-byte write counts as failure, so the loop cannot spin forever.
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    // A failed close also counts, since write errors may only show there.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    // On any failure the temporary file is removed and an existing page is left as it was.
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

}  // namespace

std::string status_page_address(const std::string& page, const std::string& status_query) {
    const std::string name = plain_page_name(page) ? page : kDefaultPage;
    const std::string doc_address = maker_web_address();
    const std::string help_page = doc_address + name;
    const std::string config = shell::app_data_folder();
    // With no configuration folder, the plain help page is used, without the status.
    if (config.empty()) return help_page;
    const std::string folder = config + "/Quillon/" + kStatusPagesFolder;
    std::error_code ec;
    // Errors are ignored here; a folder that is still missing makes write_whole_file fail, which
    // gives help_page.
    fs::create_directories(folder, ec);
    const std::string app = app_folder().empty() ? get_app_folder() : app_folder();
    // The page is read through the plain folder path, not through the encoded doc_address.
    const std::string html = page_with_status(read_text(app + "doc/" + name), doc_address, name, status_query);
    const std::string path = folder + "/" + name;
    return write_whole_file(path, html) ? file_url(path) : help_page;
}

void open_first_launch_page(const std::string& aspi_status_text, const std::string& access_query,
                            const std::function<void(const std::string&)>& open_url) {
    const auto value = registry::read_value(kRegistryKey, "FirstLaunch");
    // Only "1" means the page was already shown; a missing or other value goes on.
    if (value && *value == "1") return;
    registry::create_key(kRegistryParentKey);
    registry::create_key(kRegistryKey);
    registry::write_value(kRegistryKey, "FirstLaunch", "1");
    // The status goes into the page itself: see help_pages.h.
    const std::string address =
        status_page_address("setup.html", "?ASPI=" + aspi_status_text + "|Mirelda" + access_query);
    // A null opener still writes the page and sets the flag, but opens nothing.
    if (open_url) open_url(address);
}

}  // namespace quillon
