// The program's drive layer started on virtual drives, as the program starts
// it, for tests that go through the real drive-access manager.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "drive/aspi_manager.h"
#include "drive/drive_state.h"
#include "platform/dynlib/dynlib.h"
#include "tests/rip/null_drive_window.h"

namespace quillon::test {

// Loads the build's libwnaspi32.so with `drives` as QUILLON_VIRTUAL_DRIVES
// and no real drives, and scans them into the drive table; true when the
// manager started. Other library overrides may be set before.
inline bool start_virtual_drive_layer(const std::string& drives) {
    setenv("QUILLON_VIRTUAL_DRIVES", drives.c_str(), 1);
    setenv("QUILLON_REAL_DRIVES", "0", 1);
    dynlib::set_override("WNASPI32.DLL", QUILLON_APP_DIR "/libwnaspi32.so");
    reset_drive_layer();
    NullDriveWindow window;
    return aspi_initialise(window);
}

inline void stop_virtual_drive_layer() {
    dynlib::clear_overrides();
    reset_drive_layer();
}

// A 17-sector data image whose sector 16 holds an ISO 9660 volume descriptor.
inline void write_data_iso(const std::string& path) {
    std::vector<char> iso(17 * 2048, 0);
    const char descriptor[] = "\x01" "CD001\x01";
    std::copy(descriptor, descriptor + 7, iso.begin() + 16 * 2048);
    std::ofstream(path, std::ios::binary).write(iso.data(), static_cast<std::streamsize>(iso.size()));
}

}  // namespace quillon::test
