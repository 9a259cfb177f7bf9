#include "core/stale_temporaries.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/app_paths.h"
#include "core/settings.h"
#include "platform/files/files.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"

namespace quillon {
namespace fs = std::filesystem;

namespace {

bool folder_exists(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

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
    const AppPaths* paths = app_paths();
    if (!paths) return;
    for (const std::string& file :
         {paths->settings_path, registry::file_path(), paths->cddb_folder + "/CDDB.ini"}) {
        if (!file.empty()) profile::remove_stale_temporaries(file);
    }
    if (!paths->answer_path.empty()) remove_stale_answer_files(paths->answer_path);
    // Rips and images left under their temporary names by a run that was
    // killed: in the configured output folder (and its sub-folders), or the
    // music folder it falls back to.
    const std::string output = read_setting_raw("SAUVEGARDE", "Chemin");
    if (output != kMissingValue && folder_exists(output)) files::remove_stale_temporaries(output);
    if (output != paths->music_folder) files::remove_stale_temporaries(paths->music_folder);
}

}  // namespace quillon
