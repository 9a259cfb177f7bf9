// Loading the drive-access manager and reporting why it cannot be used.
#include "drive/aspi_manager.h"

#include <memory>
#include <vector>

#include "drive/aspi_manager_internal.h"
#include "drive/aspi_transport.h"
#include "drive/discovery.h"
#include "drive/scsi.h"
#include "platform/dynlib/dynlib.h"

namespace quillon {

namespace {

// File name handed to dynlib::Library::load; the kNoLibrary texts name the same library.
constexpr const char* kManagerLibrary = "WNASPI32.DLL";
constexpr const char* kStatusOk = "ASPI ok.";

// Text returned by aspi_status_text(): empty until aspi_initialise ends, then kStatusOk or a
// failure row's status, and emptied again by forget_aspi_manager.
std::string status_text;
// Libraries that bound successfully stay loaded for the rest of the run.
std::vector<std::unique_ptr<dynlib::Library>> kept_libraries;

// One failure as the user sees it: caption and message go to the error box, status into
// status_text.
struct FailureRow {
    const char* caption;
    const char* message;
    const char* status;
};

constexpr FailureRow kNoLibrary{"Error FS 002", "LoadLibrary:\nWNASPI32.DLL not found. You must install ASPI layer !",
                                "WNASPI32.dll not found"};
constexpr FailureRow kNoSupportEntry{"Error FS 003", "GetProcAddress:\nGetASPI32SupportInfo not found.",
                                     "GetASPI32SupportInfo not found."};
constexpr FailureRow kNoSendEntry{"Error FS 004", "GetProcAddress:\npfnSendASPI32Command not found.",
                                  "SendASPI32Command not found."};
constexpr FailureRow kOldManager{"GetASPISupportInfo:", "Too old ASPI layer.", "Too old ASPI layer."};
constexpr FailureRow kNoRealMode{"GetASPISupportInfo:", "Windows ASPI don't support real mode.",
                                 "Windows ASPI don't support real mode."};
constexpr FailureRow kNoManager{"GetASPISupportInfo:", "ASPI Erreur : ASPI manager not found.",
                                "ASPI manager not found."};
constexpr FailureRow kOtherStatus{"GetASPISupportInfo:", "ASPI initialisation error.", "ASPI initialisation error."};

// Only called when the manager did not report completion; any byte other than the three named
// statuses gets the generic kOtherStatus row.
const FailureRow& row_for_status(uint8_t status) {
    switch (status) {
        case ASPI_STATUS_OLD_MANAGER: return kOldManager;
        case ASPI_STATUS_NO_REAL_MODE: return kNoRealMode;
        case ASPI_STATUS_NO_MANAGER: return kNoManager;
        default: return kOtherStatus;
    }
}

// Reports a failure in a fixed order: error box, drive commands disabled, status text set before
// the ASPI dialog opens. Always returns false so each check can end with return fail(...).
bool fail(DriveWindow& window, const FailureRow& row) {
    window.show_error_box(row.caption, row.message);
    window.disable_drive_commands();
    status_text = row.status;
    window.show_aspi_dialog();
    return false;
}

}  // namespace

namespace detail {

void forget_aspi_manager() {
    status_text.clear();
    detail::set_aspi_entry_points({});
}

}  // namespace detail

const std::string& aspi_status_text() { return status_text; }

// The entry points are stored as given, but a null send_command installs no transport
// (set_transport(nullptr)).
void bind_aspi_manager(GetASPI32SupportInfoFn get_support_info, SendASPI32CommandFn send_command) {
    detail::set_aspi_entry_points({get_support_info, send_command});
    set_transport(send_command ? std::make_shared<AspiTransport>(send_command) : nullptr);
}

bool aspi_initialise(DriveWindow& window) {
    // On every failing return below, library is destroyed with this scope; only a manager that
    // passed all checks is kept.
    auto library = dynlib::Library::load(kManagerLibrary);
    if (!library) return fail(window, kNoLibrary);
    auto get_support_info = reinterpret_cast<GetASPI32SupportInfoFn>(library->symbol("GetASPI32SupportInfo"));
    if (!get_support_info) return fail(window, kNoSupportEntry);
    auto send_command = reinterpret_cast<SendASPI32CommandFn>(library->symbol("SendASPI32Command"));
    if (!send_command) return fail(window, kNoSendEntry);

    // Bits 8 to 15 are the manager's status; the adapter count in bits 0 to 7
    // is not used (the scan asks adapter 0 for it).
    const auto status = static_cast<uint8_t>(get_support_info() >> 8);
    // Example: a support-info value of 0x1203 gives status 0x12 and drops the adapter count 0x03;
    // anything but completion stops here before the library is kept.
    if (status != ASPI_STATUS_COMPLETE) return fail(window, row_for_status(status));

    // Moved into the file-level list so the function pointers bound next stay valid after this
    // function returns.
    kept_libraries.push_back(std::move(library));
    status_text = kStatusOk;
    // Binding comes first because scan_drives sends its commands through the transport installed
    // here.
    bind_aspi_manager(get_support_info, send_command);
    scan_drives(window);
    return true;
}

}  // namespace quillon
