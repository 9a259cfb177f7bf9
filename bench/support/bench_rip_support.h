// Pieces the rip benchmarks share: processor and elapsed time, and a window
// stand-in that reaches the user-interface thread as the main window does (a
// blocking call per field read and control, row redraws posted).
#pragma once

#include <sys/resource.h>

#include <QLabel>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "drive/drive_state.h"
#include "platform/ui/ui.h"
#include "rip/rip_window.h"
#include "verify/accuraterip.h"

namespace quillon::bench {

using Clock = std::chrono::steady_clock;

// Processor time (user + system) the calling thread has used so far, in
// seconds: a figure that other programs on a busy machine disturb far less
// than the elapsed time.
inline double thread_cpu_seconds() {
    rusage usage {};
    if (::getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The AccurateRip lookup of a timed rip, answered here at once ("not in the
// database"): no request leaves the machine, so the figure is the rip's own
// and not a name server's.
inline ArLookup local_accuraterip_lookup(const DiscIds&) { return {ArLookupStatus::not_in_database, {}}; }

template <typename F>
auto on_ui(F f) {
    decltype(f()) value{};
    ui::run_on_ui_thread([&] { value = f(); });
    return value;
}

// The window stand-in: every call runs on the user-interface thread and the
// job waits for it, as with the main window, except row redraws, which the
// main window's bridge posts without waiting. Message boxes are printed and
// answered OK.
class UiRipWindow : public RipWindow {
public:
    explicit UiRipWindow(QLabel* label) : label_(label) {}
    std::string artist() override { return on_ui([] { return std::string("Artist"); }); }
    std::string album() override { return on_ui([] { return std::string("Album"); }); }
    std::string year() override { return on_ui([] { return std::string("2024"); }); }
    std::optional<std::string> selected_genre() override { return std::string("Rock"); }
    // The drive `drive`, or the last of the table when it is -1.
    int current_drive() override {
        return on_ui([this] { return drive >= 0 ? drive : drive_table().count() - 1; });
    }
    void redraw_track_row(int index) override {
        // As the main window's bridge: posted without waiting and gathered
        // until the user-interface thread draws (the latest progress wins).
        ++redraws;
        row_.store(index);
        if (posted_.exchange(true)) return;
        ui::post_to_ui_thread([this] {
            posted_.store(false);
            const int row = row_.load();
            label_->setText(QString("track %1: %2 %").arg(row + 1).arg(track_table().track(row).progress.load()));
        });
    }
    void job_started() override { ui::run_on_ui_thread([] {}); }
    void job_finished() override { ui::run_on_ui_thread([] {}); }
    RipAnswer message_box(const std::string& text, const std::string&, RipIcon, RipButtons) override {
        std::fprintf(stderr, "message box: %s\n", text.c_str());
        ++boxes;
        return RipAnswer::ok;
    }
    void set_status_text(StatusPart, const std::string&) override {}

    int drive = -1;
    int redraws = 0;
    int boxes = 0;

private:
    QLabel* label_;
    std::atomic<int> row_{0};
    std::atomic<bool> posted_{false};
};

}  // namespace quillon::bench
