// The virtual drive's state and its command handlers, shared by the files
// that answer the commands by role: mmc_drive.cpp (the request entry, the
// dispatch, identification and tray, the state helpers), read_commands.cpp
// (table of contents, reading, the audio player) and record_commands.cpp
// (disc information, mode pages, speed, cue sheet, writing, closing,
// blanking). drive_entry.cpp turns a drive entry into one of these.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "vdrive/medium.h"
#include "vdrive/mmc.h"
#include "vdrive/sao_writer.h"
#include "vdrive/vdrive.h"

namespace quillon::vdrive {

using Clock = std::chrono::steady_clock;

inline constexpr int kCdCapacity = 359849;  // last possible lead-out of an 80-minute disc, 79:59:74
inline constexpr int kMaxCapacity = 449849;  // 99:59:74, the last lead-out an MSF address can give
inline constexpr int kPage05Length = 0x32;

enum class AudioState { None, Playing, Paused, Completed };

// Results of a command: GOOD with `transferred` bytes, or CHECK CONDITION
// with sense key and additional sense code.
CommandResult good(uint32_t transferred = 0);
CommandResult check(uint8_t key, Asc a);
inline CommandResult illegal(Asc a) { return check(sense::kIllegalRequest, a); }

inline int32_t signed32(uint32_t v) { return static_cast<int32_t>(v); }

class MmcDrive final : public VirtualDrive {
public:
    MmcDrive(Options options, std::optional<Medium> medium);

    const Options& options() const override { return options_; }
    int seek_count() const override { return seeks_.load(); }
    CommandResult execute(const uint8_t* cdb, size_t cdb_length, uint8_t* data, size_t data_length,
                          DataDirection) override;

private:
    // ---- state helpers (mmc_drive.cpp) ----------------------------------------
    bool medium_present() const { return medium_.has_value() && !tray_open_; }
    void update_blanking(Clock::time_point now);
    // NOT READY while blanking or without a medium.
    std::optional<CommandResult> not_ready() const;
    uint16_t blank_progress() const;
    // The blank disc's last possible lead-out start (LBA).
    int capacity() const { return options_.capacity_sectors > 0 ? options_.capacity_sectors : kCdCapacity; }
    int max_read_speed_kbs() const { return options_.speed > 0 ? options_.speed * 176 : 48 * 176; }
    bool is_bad(int lba) const;
    // Audio as this drive delivers it at `lba` (read offset applied; silence
    // outside the disc and over data sectors). False when the image cannot be read.
    bool delivered_audio(int lba, uint8_t* out) const;
    // The true audio of the disc's sector `lba`: silence outside the disc or
    // on a data sector.
    bool true_audio(int lba, uint8_t* out) const;
    // Flaky, unstable and C2 sectors: alters `raw` as this read of `lba` delivers it and
    // sets the C2 bits (294 bytes) of the altered bytes. Reads answered from
    // the read cache deliver what the cached read delivered.
    void damage(int lba, uint8_t* raw, uint8_t* c2_bits);
    // A READ CD of [lba, lba + count): the read cache follows it.
    void follow_cache(int lba, int count);
    bool plain_audio() const {
        return options_.read_offset == 0 && options_.flaky.empty() && options_.c2.empty() &&
               options_.unstable.empty() && options_.c2_stuck.empty();
    }
    void pace(int sectors, Clock::time_point* until);
    // A read of [lba, lba + count): counts a seek when it starts far from the
    // previous read's end, and with seek_ms delays it by the seek time.
    void seek(int lba, int count, Clock::time_point* until);
    void stop_audio() { audio_ = AudioState::None; }
    int play_position(Clock::time_point now);
    void abort_session();
    void finish_session();
    // Copies an answer of `size` bytes, cut to the allocation length and the
    // host buffer.
    static CommandResult send(const uint8_t* bytes, size_t size, size_t allocation, uint8_t* data,
                              size_t data_length);
    CommandResult dispatch(const uint8_t* cdb, uint8_t* data, size_t dlen, Clock::time_point* wait);

    // ---- identification and tray (mmc_drive.cpp) ---------------------------------
    CommandResult inquiry(const uint8_t* cdb, uint8_t* data, size_t dlen);
    CommandResult request_sense(const uint8_t* cdb, uint8_t* data, size_t dlen);
    CommandResult start_stop(const uint8_t* cdb);

    // ---- reading and the audio player (read_commands.cpp) ------------------------
    CommandResult read_toc(const uint8_t* cdb, uint8_t* data, size_t dlen);
    CommandResult read_cd(const uint8_t* cdb, uint8_t* data, size_t dlen, Clock::time_point* wait);
    CommandResult read10(const uint8_t* cdb, uint8_t* data, size_t dlen, Clock::time_point* wait);
    CommandResult read_capacity(uint8_t* data, size_t dlen);
    CommandResult play_audio(int64_t lba, int64_t length);
    CommandResult pause_resume(const uint8_t* cdb);
    CommandResult read_sub_channel(const uint8_t* cdb, uint8_t* data, size_t dlen);
    CommandResult media_identifier(const uint8_t* cdb, uint8_t* d, uint8_t* data, size_t dlen);

    // ---- recording side (record_commands.cpp) ----------------------------------
    CommandResult read_disc_information(const uint8_t* cdb, uint8_t* data, size_t dlen);
    CommandResult get_configuration(const uint8_t* cdb, uint8_t* data, size_t dlen);
    CommandResult read_disc_structure(const uint8_t* cdb, uint8_t* data, size_t dlen);
    std::vector<uint8_t> capabilities_page(bool changeable) const;
    std::vector<uint8_t> write_parameters_page(bool changeable) const;
    CommandResult mode_sense(const uint8_t* cdb, uint8_t* data, size_t dlen, bool ten);
    CommandResult mode_select(const uint8_t* cdb, const uint8_t* data, size_t dlen, bool ten);
    CommandResult set_cd_speed(const uint8_t* cdb);
    CommandResult send_cue_sheet(const uint8_t* cdb, const uint8_t* data, size_t dlen);
    CommandResult write10(const uint8_t* cdb, const uint8_t* data, size_t dlen, Clock::time_point* wait);
    CommandResult synchronize_cache();
    CommandResult close_track_session(const uint8_t* cdb);
    CommandResult blank(const uint8_t* cdb, Clock::time_point* wait);

    Options options_;
    std::mutex mutex_;
    std::optional<Medium> medium_;  // the disc that belongs in this drive, if any
    bool tray_open_ = false;
    bool prevent_removal_ = false;
    bool blanking_ = false;
    Clock::time_point blank_done_{};
    AudioState audio_ = AudioState::None;
    int play_from_ = 0, play_end_ = 0, play_pos_ = 0;
    Clock::time_point play_since_{};
    std::array<uint8_t, 2 + kPage05Length> page05_{};
    int read_speed_kbs_ = 0, write_speed_kbs_ = 0;
    std::unique_ptr<SaoWriter> writer_;
    Clock::time_point pace_deadline_{};
    std::optional<int> read_end_;  // the sector after the last one read
    std::atomic<int> seeks_{0};
    // Reads so far of each flaky or C2 sector, and the read number each cached
    // one was delivered with, for the sectors in the cache window.
    std::map<int, uint32_t> damaged_reads_;
    std::map<int, uint32_t> cached_reads_;
    int cache_first_ = 0, cache_end_ = 0;
};

}  // namespace quillon::vdrive
