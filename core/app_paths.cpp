#include "core/app_paths.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <unistd.h>

#include "core/file_url.h"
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

}  // namespace quillon
