// The analysis of a burn source, the medium check and burn_thread.
#include "burn/burner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "burn/burn_source.h"
#include "burn/cd_text.h"
#include "burn/image_job.h"
#include "burn/medium.h"
#include "drive/commands.h"
#include "drive/drive_state.h"
#include "drive/disc_commands.h"
#include "drive/discovery.h"
#include "drive/player.h"
#include "drivecmd/caskwell.h"
#include "platform/files/files.h"
#include "rip/file_io.h"

namespace quillon::burn {

namespace {

using namespace burner_lang;

// The image is read about 1 MB at a time; each WRITE(10) then sends as many
// whole sectors as one request of the drive's adapter may carry.
constexpr int kPregapSectors = kLeadInFrames;  // 150 sectors of silence before the image
constexpr int kPregapFirstLba = -kLeadInFrames;

// Write parameters: the first SetParameter (buffer-underrun-free, track at
// once), then session at once with the options.
constexpr int32_t kFirstWriteByte = 0x41;
constexpr int32_t kSessionAtOnce = 0x02;
constexpr int32_t kBurnProofBit = 0x40;
constexpr int32_t kTestWriteBit = 0x10;
constexpr int32_t kBlockTypeRaw = 8;
constexpr int32_t kPageByte50 = 8;

bool regular_file_size(const std::string& path, int64_t* size) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = st.st_size;
    return true;
}

// A source read from the cue file or the audio files: every problem it has
// listed, or its sectors, tracks, notes, cue sheet and CD-Text kept for the
// burn. False at the failure exit.
bool take_source(BurnerWindow& window, BurnerState& state, BurnSource source) {
    if (!source.ok) {
        for (const std::string& problem : source.problems) window.add_message(problem, MessageIcon::error);
        return false;
    }
    const CueReading& reading = source.reading;
    state.sector_count = source.sector_count;
    state.segments = std::move(source.segments);
    state.image_path = source.files.empty() ? std::string() : source.files.front();
    state.image_size = state.sector_count * kBytesPerFrame;
    window.add_message(window.text(kImageHolds) + std::to_string(state.sector_count) + window.text(kSectorsSuffix),
                       MessageIcon::step_done);
    window.set_control_text(burner_ctl::kSectors, window.text(kSectorsToWrite) + std::to_string(state.sector_count));
    CueError error;
    if (!check_against_image(reading, state.sector_count, &error)) {
        window.add_message(error.text, MessageIcon::error);
        return false;
    }
    state.track_count = static_cast<int>(reading.tracks.size());
    for (const std::string& note : source.notes) window.add_message(note, MessageIcon::step_done);
    state.cue_sheet = build_cue_sheet(reading.tracks, state.sector_count, reading.catalog);
    // CD-Text longer than a disc holds is shortened (longest texts first) so
    // that the rest is written; the user is told how.
    const CdTextSource cd_text = cd_text_of(reading);
    const CdTextFit fit = fit_cd_text(cd_text);
    state.cd_text_packs = build_cd_text_packs(fit.text);
    state.cd_text_too_long = !cd_text.empty() && state.cd_text_packs.empty();
    if (fit.shortened > 0 && !state.cd_text_packs.empty()) {
        window.add_message(window.text(kCdTextShortened) + std::to_string(fit.shortened) +
                               window.text(kCdTextShortenedTo) + std::to_string(fit.limit) +
                               window.text(kCdTextShortenedEnd),
                           MessageIcon::step_done);
    }
    if (!state.cd_text_packs.empty())
        state.cd_text_cue_sheet = build_cue_sheet(reading.tracks, state.sector_count, reading.catalog, true);
    state.valid = true;
    return true;
}

// The first half of the analysis; false at the failure exit.
bool analyse_cue_file(BurnerWindow& window, BurnerState& state, const std::string& cue_path) {
    auto refuse = [&](const CueError& error) {
        if (error.language_entry != 0) {
            window.add_message(window.text(error.language_entry), MessageIcon::error);
        } else if (!error.text.empty()) {
            window.add_message(error.text, MessageIcon::error);
        }
        return false;
    };
    int64_t cue_size = 0;
    if (!regular_file_size(cue_path, &cue_size) || cue_size == 0) {
        return refuse({0, "The cue file " + cue_path + " does not exist, is not a file, or is empty."});
    }
    if (cue_size > static_cast<int64_t>(kMaxCueFileBytes)) {
        return refuse({0, "The cue file is larger than 1 MB: it cannot be the cue file of an audio CD."});
    }
    // Read as a regular file without blocking: the name may have been
    // swapped for a FIFO since the check above.
    const std::optional<std::string> cue_bytes = files::read_regular(cue_path, kMaxCueFileBytes);
    if (!cue_bytes) return refuse({0, "The cue file " + cue_path + " cannot be read."});
    const std::string& text = *cue_bytes;

    const size_t slash = cue_path.rfind('/');
    if (slash == std::string::npos) return refuse({0, "The cue file's folder is not known: give its full path."});
    BurnSource source = cue_source(text, cue_path.substr(0, slash + 1), [&window](int entry) {
        return entry == 0 ? std::string() : window.text(entry);
    });
    return take_source(window, state, std::move(source));
}

const DriveEntry* burner_drive(BurnerWindow& window) {
    const int index = window.burner_index();
    const DriveTable& drives = drive_table();
    if (index < 0 || index >= drives.count()) return nullptr;
    return &drives.drives[static_cast<size_t>(index)];
}

// "WRITE(10) at sector 120 failed: MEDIUM ERROR (03/0C/00)."
std::string command_failure(const std::string& what, const ScsiResult& result) {
    const std::string described = result.describe();
    const size_t colon = described.find(": ");
    return what + " failed: " + (colon == std::string::npos ? described : described.substr(colon + 2)) + ".";
}

// The message refusing a blank disc too small for the image; empty when it
// fits or the drive does not say how much its disc holds.
std::string refusal_for_disc(const DriveAddress& address, int64_t image_sectors) {
    const std::optional<int> capacity = read_disc_capacity(address);
    return capacity ? capacity_refusal(image_sectors, *capacity) : std::string();
}

}  // namespace

std::string elapsed_text(int seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2d:%.2d", seconds / 60, seconds % 60);
    return text;
}

void check_medium(BurnerWindow& window, BurnerState& state) {
    const DriveEntry* drive = burner_drive(window);
    if (!drive) {
        window.set_medium_icons(false, false, false, false, false);
        window.add_message(window.text(kNoDisc), MessageIcon::error);
        window.set_burn_enabled(false);
        return;
    }
    const DriveAddress& address = drive->address;
    if (is_dvd_medium(address)) {
        window.set_medium_icons(false, false, false, true, false);
        window.add_message(window.text(kDvd), MessageIcon::error);
        window.set_burn_enabled(false);
        return;
    }
    state.max_write_speed = read_max_write_speed(address);
    const std::vector<std::string> speeds = write_speed_list(state.max_write_speed);
    const int numbers = static_cast<int>(speeds.size()) - 1;
    window.set_speed_list(speeds, numbers > 0 ? numbers : -1);

    struct Row {
        bool cd, cdr, cdrw, can_burn;
        int entry;
        MessageIcon icon;
    };
    Row row{};
    switch (read_disc_status(address)) {
        case DiscClass::unknown: row = {false, false, false, false, kNoDisc, MessageIcon::error}; break;
        case DiscClass::blank_cdr: row = {false, true, false, true, kBlankCdr, MessageIcon::good_medium}; break;
        case DiscClass::blank_cdrw: row = {false, false, true, true, kBlankCdrw, MessageIcon::good_medium}; break;
        case DiscClass::written_cdr: row = {true, false, false, false, kWrittenCd, MessageIcon::error}; break;
        case DiscClass::written_cdrw: row = {false, false, true, false, kWrittenCdrw, MessageIcon::error}; break;
    }
    // A blank disc too small for the image is refused now, not at the end of
    // a burn that spoils it.
    std::string too_small;
    if (row.can_burn && state.valid) too_small = refusal_for_disc(address, state.sector_count);
    if (!too_small.empty()) row.can_burn = false;
    // The verdict is for the burn as a whole: a disc that could take an image
    // gets a cross while the cue file cannot be burnt.
    window.set_medium_icons(row.cd, row.cdr, row.cdrw, false, row.can_burn && state.valid);
    window.add_message(window.text(row.entry), row.icon);
    if (!too_small.empty()) window.add_message(too_small, MessageIcon::error);
    window.set_burn_enabled(row.can_burn && state.valid);
}

void analyse_burn_source(BurnerWindow& window, BurnerState& state) {
    state.image_size = 0;
    state.sector_count = 0;
    state.track_count = 0;
    state.valid = false;
    state.cue_sheet.clear();
    state.cd_text_packs.clear();
    state.cd_text_cue_sheet.clear();
    state.cd_text_too_long = false;
    window.clear_messages();
    window.set_speed_list({}, -1);
    window.set_control_text(burner_ctl::kSectors, window.text(kNoSectors));
    window.set_medium_icons(false, false, false, false, false);
    window.set_progress(0);
    window.set_control_text(burner_ctl::kPercent, "0 %");
    window.set_control_text(burner_ctl::kElapsed, "00:00");

    const std::vector<std::string> audio_files = window.audio_files();
    const std::string cue_path = window.cue_path();
    if (!audio_files.empty()) {
        BurnSource source = audio_files_source(audio_files, std::max(0, window.pause_frames()), [&window](int entry) {
            return entry == 0 ? std::string() : window.text(entry);
        });
        if (!take_source(window, state, std::move(source))) {
            window.set_cue_path("");
            state.valid = false;
            window.add_message(window.text(kFilesCannotBurn), MessageIcon::error);
            window.set_burn_enabled(false);
        }
    } else if (cue_path.empty()) {
        window.add_message(window.text(kNoCueFile), MessageIcon::error);
        window.set_burn_enabled(false);
    } else if (!analyse_cue_file(window, state, cue_path)) {
        window.set_cue_path("");
        state.valid = false;
        window.add_message(window.text(kCannotBurn), MessageIcon::error);
        window.set_burn_enabled(false);
    }
    check_medium(window, state);
}

BurnOutcome burn_thread(BurnerWindow& window, BurnerState& state, const DriveAddress& address) {
    // The drive is free again for other programs once the burn is over
    // (after a test write before it is said to be, since the burn that
    // follows on the same disc takes it anew).
    std::shared_ptr<DriveLock> drive_lock = std::move(state.drive_lock);
    window.set_burning_controls(true);
    state.burning = 1;
    state.cancel = 0;
    state.elapsed_seconds = 0;

    auto early_end = [&](const std::string& reason, int entry) {
        if (!reason.empty()) window.add_message(reason, MessageIcon::error);
        if (entry != 0) window.add_message(window.text(entry), MessageIcon::error);
        window.set_burning_controls(false);
        drive_lock.reset();
    state.burning = 0;
        window.burn_finished();
        return BurnOutcome::early_end;
    };

    // The files are opened before anything is sent: a file that went away
    // since the analysis ends the burn with nothing written.
    std::vector<BurnSegment> segments = state.segments;
    if (segments.empty() && state.valid) {
        BurnSegment image;
        image.kind = BurnSegment::Kind::raw;
        image.path = state.image_path;
        image.sectors = state.sector_count;
        segments.push_back(image);
    }
    if (!state.valid) return early_end("The image file " + state.image_path + " cannot be opened.", 0);
    for (const BurnSegment& s : segments) {
        if (s.kind == BurnSegment::Kind::silence) continue;
        UniqueFd file(open_retry(s.path, O_RDONLY | O_NONBLOCK));
        if (file.get() < 0) {
            return early_end("The image file " + s.path + " cannot be opened: " + std::strerror(errno) + ".", 0);
        }
    }

    if (const DiscClass disc = read_disc_status(address); disc != DiscClass::blank_cdr && disc != DiscClass::blank_cdrw) {
        return early_end("", kDiscNotBlank);
    }
    window.add_message(window.text(kDiscBlank), MessageIcon::step_done);
    // The disc in the drive now may be another, smaller one than the medium
    // check saw: nothing is sent to it unless the image fits.
    if (const std::string too_small = refusal_for_disc(address, state.sector_count); !too_small.empty()) {
        return early_end(too_small, 0);
    }

    const int32_t a = address.host_adapter, t = address.target, l = address.lun;
    if (SetParameter(a, t, l, kFirstWriteByte, kBlockTypeRaw, kPageByte50) != 1) {
        return early_end("", kParametersRefused);
    }
    // A test write only simulates the burn: the drive records nothing.
    const bool test = window.test_write();
    int32_t write_byte = kSessionAtOnce;
    if (window.burn_proof()) write_byte |= kBurnProofBit;
    if (test) write_byte |= kTestWriteBit;
    if (SetParameter(a, t, l, write_byte, kBlockTypeRaw, kPageByte50) != 1) return early_end("", kParametersRefused);
    window.add_message(window.text(kParametersSet), MessageIcon::step_done);

    const uint16_t speed = write_speed_for(window.speed_text(), state.max_write_speed);
    if (const ScsiResult r = mmc::set_cd_speed(address, speed); !r.ok()) {
        return early_end(command_failure("SET CD SPEED", r), kSpeedRefused);
    }
    window.add_message(window.text(kSpeedSet), MessageIcon::step_done);

    // CD-Text goes into the lead-in where the drive records its sub-channel;
    // elsewhere the disc is burnt without it, and the list says so.
    std::optional<int> lead_in;
    if (!state.cd_text_packs.empty()) {
        if (writes_cd_text(address)) lead_in = read_lead_in_start(address);
        if (!lead_in) window.add_message(window.text(kNoCdTextWriting), MessageIcon::error);
    } else if (state.cd_text_too_long) {
        window.add_message(window.text(kCdTextTooLong), MessageIcon::error);
    }
    const std::vector<uint8_t>& cue_sheet = lead_in ? state.cd_text_cue_sheet : state.cue_sheet;
    if (const ScsiResult r = mmc::send_cue_sheet(address, cue_sheet); !r.ok()) {
        return early_end(command_failure("SEND CUE SHEET", r), kCueSheetRefused);
    }
    window.add_message(window.text(kCueSheetSent), MessageIcon::step_done);

    // As many sectors per WRITE(10) as the manager says one request of this
    // adapter may carry (64 KiB at most): 27 sectors rather than 10 means far
    // fewer commands for a disc.
    const int per_write = std::max<int>(
        1, static_cast<int>(adapter_max_transfer(address.host_adapter, mmc::kMaxTransferBytes) / kBytesPerFrame));

    // The files are read and decoded on their own thread, a bounded way
    // ahead of the writes, from now on: while the lead-in and the pre-gap
    // are written, the first sectors are made ready.
    SectorStream stream(std::move(segments));

    // From here on the drive records: every step counts, and the session is
    // closed whatever happens.
    bool failed = false;
    if (lead_in) {
        // The lead-in's sub-channel up to the pre-gap, the packs over and over,
        // as many 96-byte sectors a WRITE(10) as one request may carry.
        const int sectors = kPregapFirstLba - *lead_in;
        const std::vector<uint8_t> sub = cd_text_lead_in(state.cd_text_packs, sectors);
        const int per_lead_in_write = std::max<int>(
            1, static_cast<int>(adapter_max_transfer(address.host_adapter, mmc::kMaxTransferBytes) /
                                kLeadInSubChannelBytes));
        for (int done = 0; done < sectors && !failed;) {
            const int count = std::min(per_lead_in_write, sectors - done);
            const std::span<const uint8_t> bytes(sub.data() + static_cast<size_t>(done) * kLeadInSubChannelBytes,
                                                 static_cast<size_t>(count) * kLeadInSubChannelBytes);
            const int lba = *lead_in + done;
            if (const ScsiResult r = mmc::write_10(address, static_cast<uint32_t>(lba), static_cast<uint16_t>(count), bytes);
                !r.ok()) {
                window.add_message(command_failure("WRITE(10) of the lead-in at sector " + std::to_string(lba), r),
                                   MessageIcon::error);
                failed = true;
            }
            done += count;
        }
        if (!failed) window.add_message(window.text(kCdTextWritten), MessageIcon::step_done);
    }
    std::vector<uint8_t> block(static_cast<size_t>(per_write) * kBytesPerFrame, 0);
    for (int done = 0; done < kPregapSectors && !failed;) {
        const int lba = kPregapFirstLba + done;
        const int sectors = std::min(per_write, kPregapSectors - done);
        const std::span<const uint8_t> zeros(block.data(), static_cast<size_t>(sectors) * kBytesPerFrame);
        if (const ScsiResult r = mmc::write_10(address, static_cast<uint32_t>(lba), static_cast<uint16_t>(sectors), zeros);
            !r.ok()) {
            window.add_message(command_failure("WRITE(10) of the pre-gap at sector " + std::to_string(lba), r),
                               MessageIcon::error);
            failed = true;
        }
        done += sectors;
    }

    window.add_message(window.text(kWriting), MessageIcon::step_done);
    const std::string count_text = " / " + std::to_string(state.sector_count);
    // Each WRITE(10) sends its sectors from `block`.
    int64_t q = 0;
    while (!failed && q < state.sector_count) {
        if (state.cancel.load() == 1) break;
        const int sectors = static_cast<int>(std::min<int64_t>(per_write, state.sector_count - q));
        const size_t bytes = static_cast<size_t>(sectors) * kBytesPerFrame;
        std::string why;
        if (!stream.read(block.data(), sectors, &why)) {
            window.add_message(why, MessageIcon::error);
            failed = true;
            break;
        }
        const ScsiResult r = mmc::write_10(address, static_cast<uint32_t>(q), static_cast<uint16_t>(sectors),
                                           std::span<const uint8_t>(block.data(), bytes));
        if (!r.ok()) {
            window.add_message(command_failure("WRITE(10) at sector " + std::to_string(q), r), MessageIcon::error);
            failed = true;
            break;
        }
        q += sectors;  // the counter shows the sectors written so far, the last one included
        window.set_control_text(burner_ctl::kSectors,
                                window.text(kSectorsWritten) + std::to_string(q) + count_text);
        const int percent = percent_of(q, state.sector_count);
        window.set_progress(percent);
        window.set_control_text(burner_ctl::kPercent, std::to_string(percent) + " %");
    }

    window.add_message(window.text(kFlushing), MessageIcon::step_done);
    if (const ScsiResult r = mmc::synchronize_cache(address); !r.ok()) {
        window.add_message(command_failure("SYNCHRONIZE CACHE", r), MessageIcon::error);
        failed = true;
    }
    window.add_message(window.text(kClosing), MessageIcon::step_done);
    if (const ScsiResult r = mmc::close_session(address); !r.ok()) {
        window.add_message(command_failure("CLOSE TRACK/SESSION", r), MessageIcon::error);
        failed = true;
    }

    BurnOutcome outcome = BurnOutcome::completed;
    if (state.cancel.load() == 1) {
        outcome = BurnOutcome::cancelled;
        window.add_message(window.text(kCancelled), MessageIcon::failed);
    } else if (failed) {
        outcome = BurnOutcome::failed;
        window.add_message(window.text(kFailed), MessageIcon::failed);
    } else {
        window.set_progress(100);
        window.set_control_text(burner_ctl::kPercent, "100 %");
        window.add_message(window.text(test ? kTestWriteCompleted : kCompleted), MessageIcon::step_done);
    }
    if (test) drive_lock.reset();
    state.burning = 0;
    window.set_burning_controls(false);
    // After a test write the disc is as blank as before: it stays in the
    // drive for the real burn.
    if (!test) eject_disc(address);
    drive_lock.reset();
    window.burn_finished();
    return outcome;
}

void start_burn_thread(std::shared_ptr<BurnerWindow> window, std::shared_ptr<BurnerState> state,
                       const DriveAddress& address) {
    std::thread([window = std::move(window), state = std::move(state), address] {
        burn_thread(*window, *state, address);
    }).detach();
}

}  // namespace quillon::burn
