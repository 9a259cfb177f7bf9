// A rip job's context as the main window fills it for a job on the loaded
// disc: the drive layer's track and drive tables, the default services with
// the output in `out_dir`, the "%N - %T" pattern without sub-folders. Tests
// set what they need beyond that (language texts, settings, on_finished).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "drive/drive_state.h"
#include "rip/rip_job.h"

namespace quillon::test {

inline RipJobContext window_rip_context(std::atomic<uint8_t>& stop, RipWindow& window, std::string out_dir) {
    RipJobContext ctx;
    ctx.tracks = &track_table();
    ctx.drives = &drive_table();
    ctx.stop_flag = &stop;
    ctx.window = &window;
    ctx.naming_pattern = "%N - %T";
    ctx.subfolders = false;
    ctx.services = default_rip_services();
    ctx.services.output_folder = [out_dir = std::move(out_dir)] { return out_dir; };
    return ctx;
}

}  // namespace quillon::test
