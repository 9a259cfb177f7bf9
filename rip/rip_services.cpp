// The outside services of a rip job bound to the drive layer and the
// application core.
#include <cstdlib>
#include <span>

#include "core/language.h"
#include "core/settings.h"
#include "drive/audio_reader.h"
#include "drive/player.h"
#include "drive/discovery.h"
#include "rip/rip_job.h"
#include "verify/lookup.h"

namespace quillon {
namespace {

// How the drive is read, from the settings: section "Offsets" under
// "<vendor> - <product>" (control characters, '=', '[' and ']' as '_'), and
// the secure mode of section "Extraction". A missing or malformed offset is
// unknown.
ReadSetup read_setup_from_settings(const std::optional<DriveIdentity>& drive) {
    ReadSetup setup;
    setup.secure = read_setting_raw("Extraction", "SecureMode") == "true";
    const std::string retries = read_setting_raw("Extraction", "Retries");
    setup.retries = retries.find_first_not_of("0123456789") == std::string::npos && !retries.empty() &&
                            retries.size() < 4
                        ? std::stoi(retries)
                        : 16;
    if (!drive) return setup;
    std::string key = (drive->vendor.empty() ? "" : drive->vendor + " ") + "- " + drive->product;
    for (char& c : key) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '=' || c == '[' || c == ']') c = '_';
    }
    const std::string offset = read_setting_raw("Offsets", key);
    char* end = nullptr;
    const long value = std::strtol(offset.c_str(), &end, 10);
    if (!offset.empty() && end && *end == '\0' && value >= -2940 && value <= 2940) {
        setup.offset = static_cast<int>(value);
        const std::string source = read_setting_raw("Offsets", key + "|Source");
        setup.offset_source = source == kMissingValue ? "" : source;
        setup.overread = read_setting_raw("Offsets", key + "|Overread") == "true";
    }
    return setup;
}

}  // namespace

RipServices default_rip_services() {
    RipServices s;
    s.read_sectors = [](const DriveAddress& address, int lba, int count, uint8_t* buffer) {
        const size_t bytes = count > 0 ? static_cast<size_t>(count) * kBytesPerFrame : 0;
        return static_cast<int>(read_cd_sectors(address, lba, count, std::span<uint8_t>(buffer, bytes)).status);
    };
    s.stop_audio = [](const DriveAddress& address) { stop_play(nullptr, address); };
    s.output_folder = [] { return read_output_folder(); };
    s.language_text = [](int n) { return language_text(n); };
    s.read_setting = [](const std::string& section, const std::string& key) {
        return read_setting(section, key);
    };
    s.write_setting = [](const std::string& section, const std::string& key, const std::string& value) {
        write_setting(section, key, value);
    };
    s.identify_drive = [](const DriveAddress& address) { return identify_drive(address); };
    s.read_setup = read_setup_from_settings;
    s.accuraterip_lookup = [](const DiscIds& ids) { return lookup_accuraterip(ids, accuraterip_settings()); };
    return s;
}

}  // namespace quillon
