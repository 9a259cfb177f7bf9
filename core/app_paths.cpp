#include "core/app_paths.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "core/help_pages.h"
#include "core/settings.h"
#include "platform/files/files.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "platform/shell/folders.h"

namespace quillon {
namespace fs = std::filesystem;

namespace {

std::unique_ptr<AppPaths> g_paths;
std::string g_app_folder;

void append_separator(std::string& path) {
    if (path.empty() || path.back() != '/') path += '/';
}

bool folder_exists(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// One level, like the platform's folder creation: the parent must exist.
bool create_folder(const std::string& path) {
    std::error_code ec;
    return fs::create_directory(path, ec) || folder_exists(path);
}

}  // namespace

std::string get_app_folder() {
    std::string folder;
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (!ec) folder = cwd.string();
    append_separator(folder);
    return folder;
}

std::string get_background_image_path() { return get_app_folder() + "Images/fond.jpg"; }

const std::string& app_folder() { return g_app_folder; }
void set_app_folder(const std::string& folder) { g_app_folder = folder; }

void AppPaths::make_in_app_data(std::string& field, const char* name) {
    field = shell::app_data_folder();
    if (!field.empty()) {
        append_separator(field);
        field += "Quillon";
        // A new account may not have ~/.config yet: make the parents too.
        std::error_code ec;
        if (!folder_exists(field)) fs::create_directories(field, ec);
    }
    if (field.empty()) field = get_app_folder();
    append_separator(field);
    field += name;
}

void AppPaths::make_settings_path() { make_in_app_data(settings_path, "Ripper.ini"); }
void AppPaths::make_answer_path() { make_in_app_data(answer_path, "Request.txt"); }
void AppPaths::make_cddb_folder() { make_in_app_data(cddb_folder, "CDDB"); }

void AppPaths::make_music_folder() {
    music_folder = shell::music_folder();
    if (music_folder.empty()) {
        music_folder = get_app_folder();
        append_separator(music_folder);
        music_folder += "My Music";
        if (!folder_exists(music_folder)) create_folder(music_folder);
    }
    append_separator(music_folder);
}

AppPaths* app_paths() { return g_paths.get(); }

AppPaths& make_app_paths() {
    g_paths = std::make_unique<AppPaths>();
    g_paths->make_settings_path();
    g_paths->make_answer_path();
    g_paths->make_music_folder();
    g_paths->make_cddb_folder();
    return *g_paths;
}

namespace {

bool is_template_tail(std::string_view s) {
    return s.size() == 6 && s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") ==
                                std::string_view::npos;
}

// "Request.txt.XXXXXX", a lookup's own answer file, or the download's
// temporary beside it ("….part-XXXXXX"), also that of the single answer file
// of older versions ("Request.txt.part-XXXXXX").
bool is_answer_file_name(std::string_view name, std::string_view answer) {
    if (!name.starts_with(answer) || name.size() <= answer.size() || name[answer.size()] != '.') return false;
    std::string_view rest = name.substr(answer.size() + 1);
    constexpr std::string_view kPart = "part-";
    if (rest.starts_with(kPart)) return is_template_tail(rest.substr(kPart.size()));
    if (!is_template_tail(rest.substr(0, 6))) return false;
    rest.remove_prefix(6);
    return rest.empty() || (rest.starts_with(".part-") && is_template_tail(rest.substr(6)));
}

// Answer files that lookups of ended processes left behind. A lookup's file
// lives from its download to its reading, within the download's time-outs;
// one far older belongs to nobody.
void remove_stale_answer_files(const std::string& answer_path) {
    constexpr auto kStale = std::chrono::minutes(10);
    const fs::path answer(answer_path);
    const std::string name = answer.filename().string();
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (const fs::directory_entry& entry : fs::directory_iterator(answer.parent_path(), ec)) {
        if (!is_answer_file_name(entry.path().filename().string(), name)) continue;
        std::error_code e;
        if (!entry.is_regular_file(e) || entry.is_symlink(e)) continue;
        const auto written = entry.last_write_time(e);
        if (e || now - written < kStale) continue;
        fs::remove(entry.path(), e);
    }
}

}  // namespace

void remove_stale_temporary_files() {
    if (!g_paths) return;
    for (const std::string& file :
         {g_paths->settings_path, registry::file_path(), g_paths->cddb_folder + "/CDDB.ini"}) {
        if (!file.empty()) profile::remove_stale_temporaries(file);
    }
    if (!g_paths->answer_path.empty()) remove_stale_answer_files(g_paths->answer_path);
    // Rips and images left under their temporary names by a run that was
    // killed: in the configured output folder (and its sub-folders), or the
    // music folder it falls back to.
    const std::string output = read_setting_raw("SAUVEGARDE", "Chemin");
    if (output != kMissingValue && folder_exists(output)) files::remove_stale_temporaries(output);
    if (output != g_paths->music_folder) files::remove_stale_temporaries(g_paths->music_folder);
}

void delete_answer_file() {
    if (!g_paths) return;
    // The single answer file of older versions. A lookup now reads its
    // answers from files of its own, which nothing else touches while it
    // runs, whatever instance shows this.
    std::error_code ec;
    fs::remove(g_paths->answer_path, ec);
}

void create_app_folders() {
    AppPaths* paths = app_paths();
    if (!paths) return;
    if (!folder_exists(paths->music_folder)) create_folder(paths->music_folder);
    if (!folder_exists(paths->cddb_folder) && !create_folder(paths->cddb_folder)) return;
    for (const char* name : kCddbCategories) {
        const std::string sub = paths->cddb_folder + "/" + name;
        if (!folder_exists(sub) && !create_folder(sub)) return;
    }
    const std::string custom = paths->cddb_folder + "/" + kCddbCustomFolder;
    if (!folder_exists(custom)) create_folder(custom);
}

std::string maker_web_address() {
    const std::string folder = g_app_folder.empty() ? get_app_folder() : g_app_folder;
    // The folder is percent-encoded, so a "#", "?", "%" or blank in it stays
    // part of the path instead of starting a fragment or a query.
    return file_url(folder) + "doc/";
}

void open_first_launch_page(const std::string& aspi_status_text, const std::string& access_query,
                            const std::function<void(const std::string&)>& open_url) {
    const auto value = registry::read_value(kRegistryKey, "FirstLaunch");
    if (value && *value == "1") return;
    registry::create_key(kRegistryParentKey);
    registry::create_key(kRegistryKey);
    registry::write_value(kRegistryKey, "FirstLaunch", "1");
    // The status goes into the page itself: see help_pages.h.
    const std::string address =
        status_page_address("setup.html", "?ASPI=" + aspi_status_text + "|Mirelda" + access_query);
    if (open_url) open_url(address);
}

}  // namespace quillon
