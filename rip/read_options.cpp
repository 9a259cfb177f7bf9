/*
 * Builds the read options for one drive: offset and overreading from the stored offset for the
 * drive's identity, secure mode and retries from the extraction settings, and C2 pointers only in
 * secure mode on a drive that reports them.
 */
#include "rip/read_options.h"

#include "core/read_offset.h"
#include "drive/discovery.h"

namespace quillon {

AudioReadOptions drive_audio_read_options(const DriveAddress& address) {
    AudioReadOptions options;
    if (const std::optional<DriveIdentity> identity = identify_drive(address)) {
        const ReadOffset offset = drive_read_offset(identity->vendor, identity->product);
        options.offset = offset.samples.value_or(0);
        // Overreading needs a known offset; an unidentified drive reads with offset 0 and no
        // overread.
        options.overread = offset.samples.has_value() && offset.overread;
    }
    const ExtractionSettings extraction = read_extraction_settings();
    options.secure = extraction.secure;
    options.retries = extraction.retries;
    options.use_c2 = extraction.secure && reports_c2_pointers(address);
    return options;
}

}  // namespace quillon
