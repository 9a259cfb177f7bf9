// The drive-access manager's two entry points as start-up bound them
// (aspi_manager.h), for every file that sends a request through them.
#pragma once

#include "wnaspi32/aspi.h"

namespace quillon {

struct AspiEntryPoints {
    GetASPI32SupportInfoFn get_support_info = nullptr;
    SendASPI32CommandFn send_command = nullptr;
};

// The bound entry points (null before a successful start-up).
const AspiEntryPoints& aspi_entry_points();

namespace detail {

// Stores the entry points: bind_aspi_manager binds them, and forgetting the
// manager clears them.
void set_aspi_entry_points(const AspiEntryPoints& entry_points);

}  // namespace detail

}  // namespace quillon
