// Help pages opened with the program's status: the drive-access status and
// the drives this user may not open, which the help folder's pages show in
// their status box.
//
// Desktop openers (xdg-open, gio open) take everything in a file: URL for the
// file's name, so a status carried in a query ("setup.html?ASPI=...") names
// no file, or is dropped on the way to the browser. The page is therefore
// written into the per-user folder with the status inside it, and opened by
// a plain file: URL; its links and style still come from the help folder.
#pragma once

#include <functional>
#include <string>

namespace quillon {

// The sub-folder of the per-user folder that holds the pages written here.
inline constexpr const char* kStatusPagesFolder = "Help";

// Writes the help folder's page `page` (a plain file name of doc/, e.g.
// "setup.html"; anything else, such as a name with "/" or "..", counts as
// "index.html") with `status_query` ("?ASPI=ASPI ok.|Mirelda&GROUP=cdrom&...",
// the text status.js reads) into <config>/Quillon/Help/ and returns that
// file's plain file: URL. The page gets a base address in the help folder, so
// its links, style and script are those of the help pages. A help page that
// is missing gives a short page of its own with the status and a link to the
// help folder. When nothing can be written: the help folder's page itself,
// without the status.
std::string status_page_address(const std::string& page, const std::string& status_query);

// Opens the set-up page once per user: "FirstLaunch" is written before the
// page is opened, so a failure to open it is not retried. The page carries
// the status and `access_query` ("&GROUP=...&NODE=...", may be empty) inside
// it and opens by a plain file: URL (status_page_address).
void open_first_launch_page(const std::string& aspi_status_text, const std::string& access_query,
                            const std::function<void(const std::string&)>& open_url);

}  // namespace quillon
