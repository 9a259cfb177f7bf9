// Copying a whole audio disc into a Bin/Cue image: the raw sectors from LBA 0
// to the lead-out into the image file, then the cue file; or, for a chosen
// name ending in ".flac", the same samples into one FLAC file with its
// CUESHEET block and the cue file beside it. Runs on its own
// thread (image_thread) while the image dialog shows its progress.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "burn/cue_file.h"
#include "burn/flac_image.h"
#include "drive/disc_model.h"
#include "drive/track_reader.h"

namespace quillon::burn {

// What the image thread needs from the image dialog. Every call comes from
// the image thread; an implementation runs it on the user-interface thread.
class ImageWindow {
public:
    virtual ~ImageWindow() = default;
    // Control 1098: "done / total".
    virtual void set_sector_text(const std::string& text) = 0;
    // Progress bar 1000 and text 1101 ("n %").
    virtual void set_percent(int percent) = 0;
    // The retry line: which sector is being read again and how often it has
    // failed so far; an empty text once it reads.
    virtual void set_retry_text(const std::string& text) = 0;
    // The copy is over (finished, cancelled or failed): end the dialog. A
    // non-empty `error` says why the copy failed; nothing is left on disk then.
    virtual void finished(const std::string& error) = 0;
    // A remark for the user about the image being made (the drive gives no
    // usable sub-channel, so the cue file has no INDEX 00 lines). Ignored
    // where there is nowhere to show it.
    virtual void note(const std::string& text) { (void)text; }
};

struct ImageJob {
    DriveAddress address;
    std::string chosen_path;          // the path the user chose in the save dialog
    std::vector<ImageTrack> tracks;   // from the track table
    int sector_total = 0;             // the lead-out LBA: sectors from LBA 0
    // The image cancel flag, set by the dialog's Cancel button; the thread
    // keeps it and the window alive until it ends.
    std::shared_ptr<std::atomic<uint8_t>> cancel;
    std::shared_ptr<ImageWindow> window;
    // How the drive is read (its offset, overreading, secure mode); asked on
    // the image thread before the first read. Empty: a plain read.
    std::function<AudioReadOptions(const DriveAddress&)> read_options;
    // A chosen name ending in ".flac" makes a FLAC image: encoded at this
    // level of the FLAC settings, tagged with these comments and cover.
    std::string flac_level;
    FlacImageTags flac_tags;
};

enum class ImageOutcome { done, cancelled, failed };

// The image thread's work on the calling thread. Reads what the disc says
// about itself (index points from the Q sub-channel, catalogue number, ISRCs,
// CD-Text) into the cue file's tracks, telling the window when the drive
// gives no usable Q sub-channel. Of a CD-Extra it copies the audio session
// alone (its tracks, up to the session's end) and notes that the data session
// was left out. Deletes an existing image
// and cue file, reads the sectors in blocks of 10 (single sectors once fewer
// than 10 remain; the audio tracks with the drive's offset corrected and, in
// secure mode, checked), retrying an unreadable block until it reads or the cancel
// flag is set, then writes the cue file under a temporary name and renames it
// into place. A cancelled or failed copy leaves neither file; a finished one
// both. Ends with window->finished().
ImageOutcome run_image_job(const ImageJob& job);

// Starts run_image_job on a new detached thread.
void start_image_thread(ImageJob job);

// The image's sectors [0, sector_total) as runs of audio and of data tracks.
struct ImageRun {
    int first_lba = 0;
    int end_lba = 0;
    bool audio = true;
};
std::vector<ImageRun> image_runs(const std::vector<ImageTrack>& tracks, int sector_total);

// The tracks of the track table as the cue file needs them.
std::vector<ImageTrack> image_tracks(const TrackTable& table);

// "integer part of done ÷ total × 100" in single precision.
int percent_of(int64_t done, int64_t total);

}  // namespace quillon::burn
