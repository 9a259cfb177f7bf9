// Starting a rip job: what the main window hands to a job and the thread entry
// points.
//
// The main window owns the track table, the drive table and the stop flag and
// keeps them alive for the whole program; a job writes only the progress
// percentage and the selection mark of the track it works on. The naming
// pattern and the subfolder option are the values the window holds in memory
// when it starts the job (the configuration dialog is disabled while a job
// runs, so they cannot change under it).
//
// Typical use by the window (Rip-to-WAV button):
//
//     stop_flag = 0;
//     if (!any_track_marked(tracks)) { ...language entry 47/48...; return; }
//     RipJobContext ctx;
//     ctx.tracks = &tracks; ctx.drives = &drives; ctx.stop_flag = &stop_flag;
//     ctx.window = &rip_window_adapter;
//     ctx.naming_pattern = naming_pattern; ctx.subfolders = subfolder_option;
//     ctx.services = default_rip_services();
//     start_rip_job(RipFormat::wav, std::move(ctx));
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "rip/rip_job_context.h"

namespace quillon {

// stop_audio here sends STOP PLAY/SCAN without a window; a window that shows
// the player state may put its own stop_play call in its place.
RipServices default_rip_services();

// Thread bodies; each returns 0 and runs on the calling thread. The window
// starts them through start_rip_job.
int rip_wav_mp3_thread(const RipJobContext& ctx);
int rip_ogg_thread(const RipJobContext& ctx);
int rip_flac_thread(const RipJobContext& ctx);
int rip_opus_thread(const RipJobContext& ctx);

enum class RipFormat { wav, mp3, ogg, flac, opus };

// The job of a compression choice ("COMPRESSION"/"Select"): its first three
// characters "MP3" give mp3, "OGG" ogg, "OPU" opus, anything else flac.
RipFormat rip_format_for_choice(std::string_view compression_choice);

// True when at least one track carries the selection mark 1.
bool any_track_marked(const TrackTable& tracks);

// Starts the job of `format` on a detached thread (mp3 sets ctx.mp3_output,
// wav clears it) and returns at once. Nobody waits for the thread.
void start_rip_job(RipFormat format, RipJobContext ctx);

}  // namespace quillon
