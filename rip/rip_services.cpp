// The outside services of a rip job bound to the drive layer and the
// application core.
#include <span>

#include "core/language.h"
#include "core/read_offset.h"
#include "core/settings.h"
#include "drive/audio_reader.h"
#include "drive/player.h"
#include "drive/discovery.h"
#include "rip/read_options.h"
#include "rip/rip_job.h"
#include "verify/ctdb_lookup.h"
#include "verify/lookup.h"

namespace quillon {
namespace {

// How the drive is read, for the log: its stored offset (unknown when
// none) and the extraction settings.
ReadSetup read_setup_from_settings(const std::optional<DriveIdentity>& drive) {
    // The setup starts as constructed: with no identified drive, only the extraction settings
    // below fill it in.
    ReadSetup setup;
    if (drive) {
        const ReadOffset offset = drive_read_offset(drive->vendor, drive->product);
        setup.offset = offset.samples;
        setup.offset_source = offset.source;
        // Overread counts only when an offset is stored, so a drive with no known offset never
        // reports overreading, whatever its stored flag says.
        setup.overread = offset.samples.has_value() && offset.overread;
    }
    const ExtractionSettings extraction = read_extraction_settings();
    setup.secure = extraction.secure;
    setup.retries = extraction.retries;
    return setup;
}

}  // namespace

// Builds the service table a rip job calls. Each lambda calls the drive layer, the settings or a
// lookup only when the job invokes it, not when the table is built.
RipServices default_rip_services() {
    RipServices s;
    s.read_sectors = [](const DriveAddress& address, int lba, int count, uint8_t* buffer, const BufferOwner& owner) {
        // A count of zero or less gives an empty span instead of a negative size cast to a huge
        // unsigned one. For example, a count of 4 gives 4 * kBytesPerFrame bytes.
        const size_t bytes = count > 0 ? static_cast<size_t>(count) * kBytesPerFrame : 0;
        // Only the read's status goes back, as an int. The job turns any value outside 0..255 into
        // an error status.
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
    s.identify_drive = [](const DriveAddress& address) { return identify_drive(address); };
    // Takes the optional identity, so the job can pass report.drive even when no drive was
    // identified.
    s.read_setup = read_setup_from_settings;
    s.index_points = [](const DriveAddress& address, const std::vector<int>& starts, int leadout) {
        return find_index_points(address, starts, leadout);
    };
    // The lookup settings are fetched on each lookup, not when the services are built.
    s.accuraterip_lookup = [](const DiscIds& ids) { return lookup_accuraterip(ids, accuraterip_settings()); };
    s.ctdb_lookup = [](const DiscLayout& disc) { return lookup_ctdb(disc, ctdb_settings()); };
    return s;
}

}  // namespace quillon
