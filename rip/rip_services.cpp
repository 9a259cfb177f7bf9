// The outside services of a rip job bound to the drive layer and the
// application core.
#include <span>

#include "core/language.h"
#include "core/settings.h"
#include "drive/audio_reader.h"
#include "drive/player.h"
#include "rip/read_options.h"
#include "rip/rip_job.h"

namespace quillon {

RipServices default_rip_services() {
    RipServices s;
    s.read_sectors = [](const DriveAddress& address, int lba, int count, uint8_t* buffer, const BufferOwner& owner) {
        const size_t bytes = count > 0 ? static_cast<size_t>(count) * kBytesPerFrame : 0;
        return static_cast<int>(read_cd_sectors(address, lba, count, std::span<uint8_t>(buffer, bytes), owner).status);
    };
    s.read_options = [](const DriveAddress& address) { return drive_audio_read_options(address); };
    s.stop_audio = [](const DriveAddress& address) { stop_play(nullptr, address); };
    s.output_folder = [] { return read_output_folder(); };
    s.language_text = [](int n) { return language_text(n); };
    s.read_setting = [](const std::string& section, const std::string& key) {
        return read_setting(section, key);
    };
    s.write_setting = [](const std::string& section, const std::string& key, const std::string& value) {
        write_setting(section, key, value);
    };
    return s;
}

}  // namespace quillon
