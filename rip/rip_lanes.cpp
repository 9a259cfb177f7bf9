// What the threads of a rip job share: the window one call at a time
// (LockedWindow) and the state of the lanes (JobLanes).
#include "rip/rip_lanes.h"

#include <algorithm>
#include <utility>

namespace quillon {

// --- LockedWindow ---------------------------------------------------------------

void LockedWindow::bind_thread(int index) {
    // Binds the calling thread to a track index, and a negative index unbinds it; while a thread
    // is bound, its message boxes with only an OK button are held under that index instead of
    // shown.
    std::lock_guard lock(mutex_);
    if (index < 0) {
        track_of_thread_.erase(std::this_thread::get_id());
    } else {
        track_of_thread_[std::this_thread::get_id()] = index;
    }
}

void LockedWindow::release_messages(int index, bool show) {
    std::vector<Message> messages;
    {
        std::lock_guard lock(mutex_);
        const auto it = held_.find(index);
        if (it == held_.end()) return;
        messages = std::move(it->second);
        held_.erase(it);
    }
    // With show false, the held messages are dropped.
    if (!show) return;
    for (const Message& m : messages) message_box(m.text, m.caption, m.icon, RipButtons::ok);
}

std::string LockedWindow::artist() { return call([&] { return window_.artist(); }); }
std::string LockedWindow::album() { return call([&] { return window_.album(); }); }
std::string LockedWindow::year() { return call([&] { return window_.year(); }); }
std::optional<std::string> LockedWindow::selected_genre() { return call([&] { return window_.selected_genre(); }); }
int LockedWindow::current_drive() { return call([&] { return window_.current_drive(); }); }
std::optional<std::string> LockedWindow::track_title(int index) {
    return call([&] { return window_.track_title(index); });
}
std::string LockedWindow::track_artist(int index) { return call([&] { return window_.track_artist(index); }); }
DiscTags LockedWindow::disc_tags() { return call([&] { return window_.disc_tags(); }); }
void LockedWindow::redraw_track_row(int index) {
    call([&] { window_.redraw_track_row(index); });
}
void LockedWindow::job_started() {
    call([&] { window_.job_started(); });
}
void LockedWindow::job_finished() {
    call([&] { window_.job_finished(); });
}

RipAnswer LockedWindow::message_box(const std::string& text, const std::string& caption, RipIcon icon,
                                    RipButtons buttons) {
    std::lock_guard lock(mutex_);
    // Only OK boxes are held, because they need no answer and get RipAnswer::ok at once; boxes
    // that ask a question always reach the window.
    if (buttons == RipButtons::ok) {
        const auto bound = track_of_thread_.find(std::this_thread::get_id());
        if (bound != track_of_thread_.end()) {
            held_[bound->second].push_back({text, caption, icon});
            return RipAnswer::ok;
        }
    }
    // The window's box runs while mutex_ is held, so another thread's box waits for it to close.
    return window_.message_box(text, caption, icon, buttons);
}

void LockedWindow::set_status_text(StatusPart part, const std::string& text) {
    call([&] { window_.set_status_text(part, text); });
}
void LockedWindow::show_rip_report(const RipReport& report) {
    call([&] { window_.show_rip_report(report); });
}

// --- JobLanes --------------------------------------------------------------------

void JobLanes::take_drive(int index) {
    // A lane gets the drive only when nobody holds it and its index comes first in waiting_. A
    // lane that called reading_started is already in waiting_, so it keeps its place in that order
    // against lanes that come later.
    std::unique_lock lock(mutex_);
    waiting_.insert(index);
    changed_.wait(lock, [&] { return holder_ < 0 && *waiting_.begin() == index; });
    waiting_.erase(index);
    holder_ = index;
}

void JobLanes::give_drive(int index) {
    std::lock_guard lock(mutex_);
    // The hold is cleared only when the caller holds it, so a give from another lane leaves the
    // current holder in place.
    if (holder_ == index) holder_ = -1;
    touch();
}

void JobLanes::reading_started(int index) {
    std::lock_guard lock(mutex_);
    ++reading_;
    waiting_.insert(index);
}

void JobLanes::reading_over(int index) {
    std::lock_guard lock(mutex_);
    // Ending the read also drops the lane from waiting_ and releases its hold, so a lane that
    // stops mid-track cannot block the others.
    --reading_;
    waiting_.erase(index);
    if (holder_ == index) holder_ = -1;
    touch();
}

void JobLanes::track_ended(int index, TrackEnd end, bool& done_flag, TrackEnd& end_field) {
    std::lock_guard lock(mutex_);
    end_field = end;
    done_flag = true;
    // end_at_ keeps the lowest track that did not finish; for example, after track 4 ends with a
    // read error, cut_off(6) is true and cut_off(3) is false.
    if (end != TrackEnd::finished) end_at_ = std::min(end_at_, index);
    touch();
}

void JobLanes::stop_confirmed() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    touch();
}

bool JobLanes::cut_off(int index) {
    std::lock_guard lock(mutex_);
    return stopped_ || index > end_at_;
}

bool JobLanes::stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
}

int JobLanes::end_at() {
    std::lock_guard lock(mutex_);
    return end_at_;
}

bool JobLanes::drive_idle() {
    std::lock_guard lock(mutex_);
    return holder_ < 0 && waiting_.empty();
}

int JobLanes::reading() {
    std::lock_guard lock(mutex_);
    return reading_;
}

bool JobLanes::flag(const bool& value) {
    // Reading under the lock pairs with track_ended's locked write of the same flag.
    std::lock_guard lock(mutex_);
    return value;
}

void JobLanes::end_job_at(int index) {
    std::lock_guard lock(mutex_);
    end_at_ = std::min(end_at_, index);
    touch();
}

uint64_t JobLanes::changes() {
    std::lock_guard lock(mutex_);
    return changes_;
}

void JobLanes::wait_change(uint64_t seen, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Every change goes through touch, which bumps changes_, so a caller that reads changes() and
    // then waits misses no change in between; the wait returns early on a change, otherwise after
    // the timeout.
    changed_.wait_for(lock, timeout, [&] { return changes_ != seen; });
}

void JobLanes::touch() {
    // Callers hold mutex_, so the counter needs no lock of its own.
    ++changes_;
    changed_.notify_all();
}

}  // namespace quillon
