/*
 * Opens the drive-access manager for one session. It reuses a copy already in the process or else
 * loads one, resolves both ASPI entry points and requires a complete status from the support
 * information. It then keeps the library together with an AspiTransport built on the send
 * function.
 */
#include "drivecmd/manager_session.h"

namespace quillon::drivecmd {

namespace {

constexpr const char* kManagerLibrary = "WNASPI32.DLL";

}  // namespace

ManagerSession::ManagerSession(std::unique_ptr<dynlib::Library> library, SendASPI32CommandFn send)
    : library_(std::move(library)), transport_(std::make_unique<AspiTransport>(send)) {}

std::optional<ManagerSession> ManagerSession::open() {
    std::unique_ptr<dynlib::Library> library = dynlib::Library::find_loaded(kManagerLibrary);
    if (!library) library = dynlib::Library::load(kManagerLibrary);
    if (!library) return std::nullopt;
    auto get_support_info = reinterpret_cast<GetASPI32SupportInfoFn>(library->symbol("GetASPI32SupportInfo"));
    auto send_command = reinterpret_cast<SendASPI32CommandFn>(library->symbol("SendASPI32Command"));
    if (!get_support_info || !send_command) return std::nullopt;
    // Bits 8 to 15 of the support information are the manager's status.
    if (((get_support_info() >> 8) & 0xFF) != ASPI_STATUS_COMPLETE) return std::nullopt;
    // The library moves into the session, so the transport's function pointer and its library are
    // kept together.
    return ManagerSession(std::move(library), send_command);
}

}  // namespace quillon::drivecmd
