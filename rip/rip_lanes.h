// What the threads of a rip job share (private to the rip job): the window,
// called by one thread at a time with a track's Ok messages held until the
// job finishes that track (LockedWindow), and the state of the lanes: whose
// turn the drive is, which tracks still read, the stop question's answer and
// where the job ends (JobLanes, DriveTurn).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rip/rip_window.h"

namespace quillon {

// No track: the job has no end yet (JobLanes::end_at).
constexpr int kNoTrack = std::numeric_limits<int>::max();

// How one track ended: finished, or the job ends after it (the user stopped
// it, or reading or writing failed).
enum class TrackEnd { finished, stopped, failed };

// The window as the job's threads share it: one call at a time, whichever
// thread makes it (the tracks under way, their encoders, the job thread).
// A message box with only Ok that a track's thread shows (a read error, a
// failed file) waits until the job finishes that track, so that messages
// come in track order and a track the job drops says nothing; a question
// is shown at once.
class LockedWindow final : public RipWindow {
    struct Message {
        std::string text, caption;
        RipIcon icon;
    };

    template <typename F>
    decltype(auto) call(F&& f) {
        std::lock_guard lock(mutex_);
        return f();
    }

public:
    explicit LockedWindow(RipWindow& window) : window_(window) {}

    // The calling thread works for track `index` (-1: no longer).
    void bind_thread(int index);
    // Shows the held messages of track `index`, or drops them.
    void release_messages(int index, bool show);

    std::string artist() override;
    std::string album() override;
    std::string year() override;
    std::optional<std::string> selected_genre() override;
    int current_drive() override;
    std::optional<std::string> track_title(int index) override;
    std::string track_artist(int index) override;
    DiscTags disc_tags() override;
    void redraw_track_row(int index) override;
    void job_started() override;
    void job_finished() override;
    RipAnswer message_box(const std::string& text, const std::string& caption, RipIcon icon,
                          RipButtons buttons) override;
    void set_status_text(StatusPart part, const std::string& text) override;
    void show_rip_report(const RipReport& report) override;

private:
    RipWindow& window_;
    std::mutex mutex_;
    std::map<std::thread::id, int> track_of_thread_;
    std::map<int, std::vector<Message>> held_;  // by track index
};

// What the tracks under way and the job thread share: whose turn the drive
// is, which tracks still read, how the stop question was answered and where
// the job ends. Every change wakes the job thread.
class JobLanes {
public:
    // Waits for the drive: free, and no earlier track waiting for it (the
    // earliest track reads first, so tracks end as close to their order as
    // the encoders allow).
    void take_drive(int index);
    void give_drive(int index);

    // A track starts reading (it waits for the drive from then on, before
    // its thread asks); its reading is over (its encoder may still work); it
    // ended (output finished, stopped or failed).
    void reading_started(int index);
    void reading_over(int index);
    void track_ended(int index, TrackEnd end, bool& done_flag, TrackEnd& end_field);
    // The user confirmed the stop question: every track still reading stops.
    void stop_confirmed();

    // Track `index` reads no further: the user stopped the job, or an
    // earlier track ended it.
    bool cut_off(int index);
    bool stopped();
    // The first track that did not end finished (kNoTrack: none yet).
    int end_at();
    // Nobody reads or waits to: every track under way waits for its
    // encoder or has read to its end.
    bool drive_idle();
    int reading();
    // A flag a track's thread writes in track_ended().
    bool flag(const bool& value);
    // The job ends at track `index` (its file could not be named): the
    // later tracks read no further.
    void end_job_at(int index);
    // One stop question at a time; one call of on_track_read at a time.
    std::mutex question;
    std::mutex calls;

    // For the job thread: the count of changes so far, and a wait for the
    // next one (at most `timeout`: the stop flag changes without telling).
    uint64_t changes();
    void wait_change(uint64_t seen, std::chrono::milliseconds timeout);

private:
    void touch();

    std::mutex mutex_;
    std::condition_variable changed_;
    int holder_ = -1;
    std::set<int> waiting_;
    int reading_ = 0;
    bool stopped_ = false;
    int end_at_ = kNoTrack;
    uint64_t changes_ = 0;
};

// The drive for one track's reads, given back however they end.
class DriveTurn {
public:
    DriveTurn(JobLanes& lanes, int index) : lanes_(lanes), index_(index) { lanes_.take_drive(index_); }
    ~DriveTurn() { lanes_.give_drive(index_); }
    DriveTurn(const DriveTurn&) = delete;
    DriveTurn& operator=(const DriveTurn&) = delete;

private:
    JobLanes& lanes_;
    int index_;
};

}  // namespace quillon
