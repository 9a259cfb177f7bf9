/*
 * Implements the bridge's drive-layer and rip-job calls by passing a lambda to with_window, which
 * runs it against the window on the user-interface thread. Results come back through locals that
 * the caller seeds with a neutral value, so a detached bridge simply returns that seed. Field
 * reads and writes go through the line edits found by control id, player calls go through the
 * window's position bar, and track data comes from the shared track table. Row redraws alone skip
 * the round trip: workers queue row numbers under a mutex, and a single posted task flushes them.
 * Calls that do not touch the window, such as show_error_box, language_text and disc_tags, answer
 * the same after detach.
 */
#include "app/main_window_bridge.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>

#include "musicbrainz/disc_lookup.h"
#include "app/aspi_window.h"
#include "app/bridged_window.h"
#include "app/genre_list.h"
#include "app/main_window_targets.h"
#include "core/language.h"
#include "toolkit/dialog_builder.h"
#include "toolkit/modal.h"
#include "app/resource_ids.h"
#include "app/rip_results.h"
#include "app/track_list.h"
#include "drive/drive_state.h"
#include "platform/ui/ui.h"

namespace quillon {

namespace {

// Qt reads the std::string as UTF-8, so texts from the drive layer and the language table must be
// in that encoding.
QString qs(const std::string& s) { return QString::fromStdString(s); }

// An empty string stands both for an empty field and for a control that is not a line edit, so
// callers cannot tell the two apart.
std::string field_text(BridgedWindow* w, int id) {
    auto* edit = control<QLineEdit>(w->window_widget(), id);
    return edit ? edit->text().toStdString() : std::string();
}

// When no line edit is found the write is a silent no-op, matching field_text's empty result.
void set_field_text(BridgedWindow* w, int id, const std::string& text) {
    if (auto* edit = control<QLineEdit>(w->window_widget(), id)) edit->setText(qs(text));
}

// A value outside the three named cases, such as an out-of-range cast, falls through the switch to
// ui::Icon::None.
ui::Icon to_ui_icon(RipIcon icon) {
    switch (icon) {
    case RipIcon::information: return ui::Icon::Information;
    case RipIcon::warning: return ui::Icon::Warning;
    case RipIcon::error: return ui::Icon::Error;
    }
    return ui::Icon::None;
}

}  // namespace

// fn is captured by reference, and callers read their out-variables right after this returns, so
// the pattern depends on run_on_ui_thread having finished the lambda before it returns.
template <class Fn>
void WindowBridge::with_window(Fn&& fn) {
    // Once the window is gone a worker does not wait for the user-interface
    // thread at all: that thread may be busy ending the program.
    if (!attached_.load()) return;
    ui::run_on_ui_thread([this, &fn] {
        // window_ is tested again because detach can run on the user-interface thread after the
        // attached_ test above but before this task starts.
        if (window_) fn(window_);
    });
}

// Both steps run on the user-interface thread, so any with_window task that runs after this sees
// window_ null and skips fn.
void WindowBridge::detach() {
    window_ = nullptr;
    attached_ = false;
}

// The count is decremented before and independently of the window check, so it still falls after
// detach.
void WindowBridge::job_ended() {
    running_jobs_.fetch_sub(1);
    with_window([](BridgedWindow* w) { w->job_ended(); });
}

// --- DriveWindow -----------------------------------------------------------

std::string WindowBridge::language_text(int entry) { return quillon::language_text(entry); }

void WindowBridge::show_error_box(const std::string& caption, const std::string& text) {
    // Without owner window, as the start-up failures are reported.
    ui::message_box(nullptr, text, caption, ui::Icon::Error, ui::Buttons::Ok);
}

void WindowBridge::disable_drive_commands() {
    with_window([](BridgedWindow* w) { w->disable_drive_commands(); });
}

// The dialog is parented to the window widget and destroyed when the lambda returns.
void WindowBridge::show_aspi_dialog() {
    with_window([](BridgedWindow* w) {
        AspiWindow dialog(w->window_widget());
        run_dialog(dialog);
    });
}

void WindowBridge::add_drive_text(const std::string& text) {
    with_window([&](BridgedWindow* w) { w->add_drive_text(qs(text)); });
}

// Stays -1 when the bridge is detached.
int WindowBridge::current_drive_index() {
    int index = -1;
    with_window([&](BridgedWindow* w) { index = w->current_drive_index(); });
    return index;
}

void WindowBridge::set_track_list_background(bool shown) {
    with_window([&](BridgedWindow* w) { w->show_track_background(shown); });
}

void WindowBridge::track_table_changed() {
    with_window([](BridgedWindow* w) { w->track_table_changed(); });
}

void WindowBridge::set_artist_text(const std::string& text) {
    with_window([&](BridgedWindow* w) { set_field_text(w, idc::kArtist, text); });
}

void WindowBridge::set_album_text(const std::string& text) {
    with_window([&](BridgedWindow* w) { set_field_text(w, idc::kAlbum, text); });
}

// An uninstalled on_disc_read target makes this a no-op; both calls return the same static targets
// object.
void WindowBridge::on_disc_read() {
    with_window([](BridgedWindow* w) {
        if (main_window_targets().on_disc_read) main_window_targets().on_disc_read(w->window_widget());
    });
}

void WindowBridge::set_status_text(StatusPart part, const std::string& text) {
    with_window([&](BridgedWindow* w) { w->set_status(static_cast<int>(part), qs(text)); });
}

// Example: a worker reports rows 3, 3 and 5 before the user-interface thread runs the post. Only
// the first call posts, pending_rows_ ends as {3, 5}, and the flush redraws each row once.
void WindowBridge::redraw_track_row(int index) {
    if (!attached_.load()) return;
    // On the user-interface thread the row is redrawn at once, without queueing.
    if (ui::on_ui_thread()) {
        if (window_) window_->redraw_track(index);
        return;
    }
    // The row paints from the track record when it is drawn, so the latest
    // progress wins whenever the redraw runs.
    {
        std::lock_guard lock(redraw_mutex_);
        pending_rows_.insert(index);
        if (redraw_posted_) return;
        redraw_posted_ = true;
    }
    // The weak pointer lets the bridge be destroyed before the posted task runs, in which case the
    // task does nothing. The flush can only run when the bridge is owned by a shared_ptr.
    std::weak_ptr<WindowBridge> weak = weak_from_this();
    ui::post_to_ui_thread([weak] {
        if (auto self = weak.lock()) self->flush_row_redraws();
    });
}

void WindowBridge::flush_row_redraws() {
    std::set<int> rows;
    {
        std::lock_guard lock(redraw_mutex_);
        // Swapping under the lock and clearing redraw_posted_ lets a row queued during the loop
        // below start a fresh post instead of being lost.
        rows.swap(pending_rows_);
        redraw_posted_ = false;
    }
    // After detach, the rows taken from the queue are discarded.
    if (!window_) return;
    for (int row : rows) window_->redraw_track(row);
}

void WindowBridge::set_player_range(int maximum) {
    with_window([&](BridgedWindow* w) {
        // A negative maximum is clamped, so -5 gives the range 0..0.
        if (auto* bar = w->position_bar()) bar->setRange(0, std::max(0, maximum));
    });
}

void WindowBridge::set_player_position(int position) {
    with_window([&](BridgedWindow* w) {
        if (auto* bar = w->position_bar()) {
            bar->setSliderPosition(position);
            bar->setValue(position);
        }
    });
}

// Returns 0 when detached or when the window has no position bar; player_range_maximum below does
// the same.
int WindowBridge::player_position() {
    int p = 0;
    with_window([&](BridgedWindow* w) {
        if (auto* bar = w->position_bar()) p = bar->value();
    });
    return p;
}

int WindowBridge::player_range_maximum() {
    int m = 0;
    with_window([&](BridgedWindow* w) {
        if (auto* bar = w->position_bar()) m = bar->maximum();
    });
    return m;
}

// --- RipWindow -------------------------------------------------------------

std::string WindowBridge::artist() {
    std::string s;
    with_window([&](BridgedWindow* w) { s = field_text(w, idc::kArtist); });
    return s;
}

std::string WindowBridge::album() {
    std::string s;
    with_window([&](BridgedWindow* w) { s = field_text(w, idc::kAlbum); });
    return s;
}

std::string WindowBridge::year() {
    std::string s;
    with_window([&](BridgedWindow* w) { s = field_text(w, idc::kYear); });
    return s;
}

// Stays nullopt when detached; otherwise it holds whatever picked_genre reports for the window.
std::optional<std::string> WindowBridge::selected_genre() {
    std::optional<std::string> genre;
    with_window([&](BridgedWindow* w) { genre = picked_genre(w->window_widget()); });
    return genre;
}

int WindowBridge::current_drive() { return current_drive_index(); }

std::optional<std::string> WindowBridge::track_title(int index) {
    std::optional<std::string> title;
    with_window([&](BridgedWindow*) {
        TrackTable& tracks = track_table();
        // An out-of-range index leaves nullopt, for example index 10 on a 10-track table.
        if (index >= 0 && index < tracks.count()) title = tracks.track(index).title;
    });
    return title;
}

std::string WindowBridge::track_artist(int index) {
    // Read on the user-interface thread, where a new record may change it.
    std::string artist;
    with_window([&](BridgedWindow*) {
        TrackTable& tracks = track_table();
        // Unlike track_title, both an out-of-range index and a detached window give an empty
        // string here.
        if (index >= 0 && index < tracks.count()) artist = tracks.track(index).artist;
    });
    return artist;
}

// Bypasses with_window, so it runs on the caller's thread and answers the same after detach.
DiscTags WindowBridge::disc_tags() { return musicbrainz_disc_tags(); }

void WindowBridge::job_started() {
    with_window([](BridgedWindow* w) { w->set_job_commands_enabled(false); });
}

void WindowBridge::job_finished() {
    with_window([](BridgedWindow* w) { w->set_job_commands_enabled(true); });
}

RipAnswer WindowBridge::message_box(const std::string& text, const std::string& caption, RipIcon icon,
                                    RipButtons buttons) {
    // Once the window is gone nobody can answer: a question counts as OK, so
    // a stop question ends the job cleanly.
    RipAnswer answer = RipAnswer::ok;
    with_window([&](BridgedWindow* w) {
        const int id = ui::message_box(w->window_widget(), text, caption, to_ui_icon(icon),
                                       buttons == RipButtons::ok_cancel ? ui::Buttons::OkCancel
                                                                        : ui::Buttons::Ok);
        // A plain OK box always answers ok, whatever id comes back; only an OK/Cancel box
        // returning an id other than kIdOk gives cancel.
        answer = (buttons == RipButtons::ok_cancel && id != ui::kIdOk) ? RipAnswer::cancel : RipAnswer::ok;
    });
    return answer;
}

void WindowBridge::show_rip_report(const RipReport& report) {
    with_window([&](BridgedWindow* w) {
        // The language lookup is handed to row_verdict and rip_status_summary as a function, so
        // they build their texts in the current language.
        const LanguageText text = [](int n) { return quillon::language_text(n); };
        // Without a track list the row verdicts are skipped, but the status summary below is still
        // set.
        if (TrackListView* list = w->track_list()) {
            for (const RipTrackReport& t : report.tracks) {
                const RowVerdict v = row_verdict(t, text);
                list->track_model()->set_rip_verdict(t.index, v.tooltip, v.not_accurate);
            }
        }
        w->set_status(static_cast<int>(StatusPart::tracks), rip_status_summary(report, text));
    });
}

}  // namespace quillon
