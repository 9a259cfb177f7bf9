// What a rip job is handed: the main window's tables and stop flag, the window
// interface, the naming options and the outside services (rip_job.h starts
// jobs with it; the job skeleton and the outputs read it).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "drive/disc_description.h"
#include "drive/disc_model.h"
#include "drive/scsi.h"
#include "drive/track_reader.h"
#include "rip/rip_window.h"
#include "verify/rip_report.h"

namespace quillon {

// Language entries a rip job shows.
inline constexpr int kLangNoTrackSelected = 47;     // text, no track marked
inline constexpr int kLangNoTrackSelectedCaption = 48;
inline constexpr int kLangEncoderMissing = 55;
inline constexpr int kLangEncoderUnusable = 56;
inline constexpr int kLangEncoderStartFailed = 57;
inline constexpr int kLangStopQuestion = 58;
inline constexpr int kLangReadError = 59;
// Secure mode's re-reads in the status bar: 243 + track number + 244 + disc
// time + 245 + attempt + 246 + retries + ")".
inline constexpr int kLangRereadingTrack = 243;
inline constexpr int kLangRereadingSector = 244;
inline constexpr int kLangRereadingRetry = 245;
inline constexpr int kLangRereadingOf = 246;

// Values of a job's stop flag besides 0 (go on).
inline constexpr uint8_t kStopAsked = 1;
inline constexpr uint8_t kStopConfirmed = 2;

// Outside services a job uses; each is replaceable so that the job logic runs
// in tests without a drive or the settings file. default_rip_services() binds
// them to the drive layer and the application core.
struct RipServices {
    // One READ CD of `count` (1 or 10) raw sectors from `lba` into `buffer`
    // (count * 2352 bytes), whose memory `owner` shares when not empty (the
    // drive then fills it directly); returns the request status, 1 meaning
    // success.
    std::function<int(const DriveAddress&, int lba, int count, uint8_t* buffer, const BufferOwner& owner)>
        read_sectors;
    // How the drive is read (offset, overreading, secure mode); asked once
    // per track. Empty: a plain read with no offset.
    std::function<AudioReadOptions(const DriveAddress&)> read_options;
    // Stops the audio play of one drive (STOP PLAY/SCAN).
    std::function<void(const DriveAddress&)> stop_audio;
    // The output folder ("SAUVEGARDE"/"Chemin"); falls back to the music folder
    // and stores it when the key is missing or the folder does not exist.
    std::function<std::string()> output_folder;
    // Language entry n (UTF-8).
    std::function<std::string(int n)> language_text;
    // Settings read (missing value written with its default) and write.
    std::function<std::string(const std::string& section, const std::string& key)> read_setting;
    std::function<void(const std::string& section, const std::string& key,
                       const std::string& value)> write_setting;
    // For the rip log: the drive's identification and how it is read
    // (offset, read mode). Optional.
    std::function<std::optional<DriveIdentity>(const DriveAddress&)> identify_drive;
    std::function<ReadSetup(const std::optional<DriveIdentity>&)> read_setup;
    // The AccurateRip lookup of the disc, made on the job thread after its
    // tracks. Optional: without it the tracks are not checked.
    std::function<ArLookup(const DiscIds&)> accuraterip_lookup;
    // The CUETools database lookup of the disc, made on the job thread after
    // its tracks (or before the first in secure mode). Optional: without it
    // the tracks are checked with AccurateRip alone.
    std::function<CtdbLookup(const DiscLayout&)> ctdb_lookup;
    // The disc's index points (INDEX 00 and 02 on) from the Q sub-channel,
    // for the cue sheet beside the tracks. Optional: without it the cue
    // sheet has INDEX 01 alone.
    std::function<IndexSearch(const DriveAddress&, const std::vector<int>& starts, int leadout)> index_points;
};

struct RipJobContext {
    TrackTable* tracks = nullptr;
    const DriveTable* drives = nullptr;
    // kStopAsked: the user pressed Stop, the job asks before it stops;
    // kStopConfirmed: the user already said yes (closing the window), the job
    // stops as after a yes to its own question.
    std::atomic<uint8_t>* stop_flag = nullptr;
    RipWindow* window = nullptr;
    bool mp3_output = false;  // rip_wav_mp3_thread: false WAV, true MP3
    std::string naming_pattern = "%N - %T";
    bool subfolders = true;
    RipServices services;
    // Called after each track read to its end, with what the reading found
    // (sectors re-read or unrecoverable, test CRC), on the thread that read
    // the track, one call at a time. Optional.
    std::function<void(int track_index, const TrackReadReport&)> on_track_read;
    // Called on the job thread as its very last action (after
    // window->job_finished()), with the thread's result. Optional.
    std::function<void(int)> on_finished;
    // What the job proves: each track's sums as it is read, the AccurateRip
    // lookup and the rip log. Off only where their cost is measured.
    bool checksums = true;
    // How many tracks an MP3, Ogg Vorbis or FLAC job encodes at once: 0 for
    // one per processor core (encoder_lanes() in rip_skeleton.h).
    int encoder_lanes = 0;
};

// Language entry n through the job's services; empty without a language
// service.
inline std::string rip_text(const RipJobContext& ctx, int n) {
    return ctx.services.language_text ? ctx.services.language_text(n) : std::string();
}

}  // namespace quillon
