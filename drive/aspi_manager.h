// Start-up of the drive-access manager ("WNASPI32.DLL", libwnaspi32.so):
// load it, report why it cannot be used, and on success scan the drives.
#pragma once

#include <string>

#include "drive/aspi_entry_points.h"
#include "drive/drive_window.h"
#include "wnaspi32/aspi.h"

namespace quillon {

// Loads the manager, binds its two entry points and the transport under
// scsi_execute, and runs scan_drives. On failure: an error box with the
// failure's caption and text, window.disable_drive_commands(), the short
// text into aspi_status_text(), the ASPI window (dialog 188); returns false.
// Called once, on the user-interface thread, before any other drive command.
bool aspi_initialise(DriveWindow& window);

// "ASPI ok." after a successful start-up, else the failure's short text;
// empty before aspi_initialise.
const std::string& aspi_status_text();

// Binds the entry points and installs the transport that carries
// scsi_execute over them. aspi_initialise does this after loading the
// library; tests use it with a fake manager.
void bind_aspi_manager(GetASPI32SupportInfoFn get_support_info, SendASPI32CommandFn send_command);

}  // namespace quillon
