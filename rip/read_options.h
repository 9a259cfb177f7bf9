// How rips and image copies read a drive: its read offset from the
// "Offsets" store (0 while unknown), overreading as stored for the drive,
// secure mode and retries from the "Extraction" settings, and C2 pointers
// when the drive's capabilities page says it reports them.
#pragma once

#include "drive/track_reader.h"

namespace quillon {

// Asks the drive (INQUIRY, MODE SENSE 2Ah) and reads the settings; runs on a
// job thread.
AudioReadOptions drive_audio_read_options(const DriveAddress& address);

}  // namespace quillon
