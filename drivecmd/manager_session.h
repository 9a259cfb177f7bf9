// The drive-access manager for the length of one call of the library: loaded
// at the start, released at the end, whatever happened in between.
#pragma once

#include <memory>
#include <optional>

#include "drive/aspi_transport.h"
#include "platform/dynlib/dynlib.h"

namespace quillon::drivecmd {

class ManagerSession {
public:
    // The manager the process has loaded already (so the program and the
    // library see the same drives), else the one found in the program's
    // folder or on the system library path. nullopt when it is missing, lacks
    // an entry point, or its support information does not say "usable".
    static std::optional<ManagerSession> open();

    ScsiTransport& transport() { return *transport_; }

private:
    ManagerSession(std::unique_ptr<dynlib::Library> library, SendASPI32CommandFn send);

    std::unique_ptr<dynlib::Library> library_;  // released by the destructor
    std::unique_ptr<AspiTransport> transport_;
};

}  // namespace quillon::drivecmd
