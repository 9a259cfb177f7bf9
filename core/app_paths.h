// Per-user paths and the folders the program works with.
//
// The application folder is the process's current directory at start (the
// launcher changes into the program's folder), always ending in "/". Language
// files, pictures, the skin and the help pages are found relative to it.
// The per-user files live in the "Quillon" folder of the user's configuration
// folder ($XDG_CONFIG_HOME or ~/.config).
#pragma once

#include <functional>
#include <string>

namespace quillon {

// Registry key that holds "Langue" and "FirstLaunch".
inline constexpr const char* kRegistryKey = "SOFTWARE\\Quillon\\";
inline constexpr const char* kRegistryParentKey = "SOFTWARE\\";

// The eleven CDDB categories, each a sub-folder of the CDDB folder holding
// the server records of its category, and the sub-folder of custom records.
inline constexpr const char* kCddbCategories[] = {"blues",  "classical", "country", "data",
                                                  "folk",   "jazz",      "misc",    "newage",
                                                  "reggae", "rock",      "soundtrack"};
inline constexpr const char* kCddbCustomFolder = "Custom";

class AppPaths {
public:
    virtual ~AppPaths() = default;

    void make_settings_path();  // <config>/Quillon/Ripper.ini
    void make_answer_path();    // <config>/Quillon/Request.txt
    void make_music_folder();   // the user's music folder, ending in "/"
    void make_cddb_folder();    // <config>/Quillon/CDDB, no closing "/"
    void copy_settings_path(std::string& out) const { out = settings_path; }

    std::string settings_path;
    std::string answer_path;
    std::string music_folder;
    std::string cddb_folder;

private:
    void make_in_app_data(std::string& field, const char* name);
};

// The process-wide paths, created by the start sequence (make_app_paths) and
// read-only afterwards; null before.
AppPaths* app_paths();
// Creates the paths object and computes the four fields, in the start order.
AppPaths& make_app_paths();

std::string get_app_folder();
std::string get_background_image_path();

// The application folder text stored by the start sequence (empty before).
const std::string& app_folder();
void set_app_folder(const std::string& folder);

// Deletes the answer file "Request.txt" that older versions shared between
// lookups, if there is one; never a running lookup's own answer file. Does
// nothing before the paths exist.
void delete_answer_file();

// Creates the music folder and the CDDB folder with its twelve sub-folders,
// stopping at the first one that cannot be created. Reports nothing.
void create_app_folders();

// The maker's web address: the file: URL of the help pages folder doc/ of the
// application folder (percent-encoded), ending in "/".
std::string maker_web_address();

}  // namespace quillon
