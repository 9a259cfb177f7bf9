#include "app/cddb_window.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include "toolkit/dialog_builder.h"
#include "app/genre_list.h"
#include "app/main_window.h"
#include "app/main_window_bridge.h"
#include "cddb/ui/email_dialog.h"
#include "cddb/ui/match_dialog.h"
#include "app/resource_ids.h"
#include "cddb/ui/wait_window.h"
#include "cddb/lookup.h"
#include "cddb/cache.h"
#include "cddb/disc_id.h"
#include "core/app_paths.h"
#include "drive/player.h"
#include "musicbrainz/disc_lookup.h"
#include "musicbrainz/release_cache.h"
#include "musicbrainz/ui/release_dialog.h"
#include "core/language.h"
#include "core/settings.h"
#include "drive/drive_state.h"
#include "platform/ui/ui.h"

namespace quillon {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

class MainCddbWindow : public CddbWindow {
public:
    explicit MainCddbWindow(MainWindow* window) : window_(window), bridge_(window->bridge_ptr()) {}

    void on_window_thread(const std::function<void()>& fn) override {
        // Once the window is gone a lookup does not wait for the
        // user-interface thread at all: it may be busy ending the program.
        if (!bridge_->attached()) return;
        ui::run_on_ui_thread([&] {
            if (window_) fn();
        });
    }

    std::string artist() override { return field(idc::kArtist); }
    std::string album() override { return field(idc::kAlbum); }
    std::string year() override { return field(idc::kYear); }

    std::optional<std::string> selected_genre() override { return picked_genre(window_); }

    int track_count() override { return track_table().count(); }

    std::string track_title(int index) override {
        return index >= 0 && index < track_table().count() ? track_table().track(index).title : std::string();
    }

    void set_artist(const std::string& text) override { set_control_text(window_, idc::kArtist, qs(text)); }
    void set_album(const std::string& text) override { set_control_text(window_, idc::kAlbum, qs(text)); }
    void set_year(const std::string& text) override { set_control_text(window_, idc::kYear, qs(text)); }

    void select_genre(std::optional<int> index) override { pick_genre(window_, index.value_or(-1)); }
    void select_genre_text(const std::string& text) override { pick_genre_text(window_, text); }
    void clear_genre() override { reset_genre_list(window_); }

    void set_track_title(int index, const std::string& title) override {
        if (index < 0 || index >= track_table().count()) return;
        track_table().track(index).title = title;
        window_->redraw_track(index);
    }

    void set_status_text(const std::string& text) override {
        on_window_thread([&] { window_->set_status(1, qs(text)); });
    }

    void show_no_match_message() override {
        on_window_thread([&] {
            ui::message_box(window_, language_text(kLangCddbNoMatch), "Quillon", ui::Icon::None, ui::Buttons::Ok);
        });
    }

    std::optional<int> run_match_dialog(const std::vector<CddbMatch>& matches) override {
        std::optional<int> chosen;
        on_window_thread([&] { chosen = quillon::run_match_dialog(window_, matches); });
        return chosen;
    }

    std::optional<int> choose_release(const std::vector<MusicBrainzRelease>& releases) {
        std::optional<int> chosen;
        on_window_thread([&] { chosen = run_release_dialog(window_, releases); });
        return chosen;
    }

    std::optional<std::string> ask_email_address(const std::string& current) override {
        std::optional<std::string> address;
        on_window_thread([&] { address = run_email_dialog(window_, current); });
        return address;
    }

private:
    std::string field(int id) {
        auto* edit = control<QLineEdit>(window_, id);
        return edit ? edit->text().toStdString() : std::string();
    }

    QPointer<MainWindow> window_;  // read on the user-interface thread only
    std::shared_ptr<WindowBridge> bridge_;
};

// The main window of the last disc read; the custom record entry point has
// no window argument of its own.
QPointer<MainWindow>& last_window() {
    static QPointer<MainWindow> window;
    return window;
}

// What a worker needs for the loaded disc of `window` (user-interface
// thread): the window, the disc's generation, the caches, the drive to read
// the disc's own data from, the release question.
DiscWork make_disc_work(MainWindow* window, const std::shared_ptr<MainCddbWindow>& cddb) {
    DiscWork work;
    work.window = cddb;
    work.generation = musicbrainz_generation();
    const CddbPaths paths = cddb_paths();
    work.cache_folder = musicbrainz_cache_folder(paths.cddb_folder);
    if (const size_t slash = paths.answer_path.rfind('/'); slash != std::string::npos)
        work.work_folder = paths.answer_path.substr(0, slash);
    const std::optional<DriveAddress> address = current_drive_address(*window->bridge_ptr());
    const int tracks = track_table().count();
    if (address && tracks > 0)
        work.read_identity = [address = *address, tracks] { return read_disc_identity(address, tracks); };
    std::weak_ptr<MainCddbWindow> weak = cddb;
    work.choose_release = [weak](const std::vector<MusicBrainzRelease>& releases) -> std::optional<int> {
        if (const std::shared_ptr<MainCddbWindow> w = weak.lock()) return w->choose_release(releases);
        return std::nullopt;
    };
    return work;
}

}  // namespace

std::shared_ptr<CddbWindow> make_cddb_window(MainWindow* window) {
    return std::make_shared<MainCddbWindow>(window);
}

void cddb_start_lookup(QWidget* widget) {
    auto* window = qobject_cast<MainWindow*>(widget);
    if (!window) return;
    if (cddb_lookup_running()) {
        window->set_status(1, QString::fromUtf8(kCddbBusyText));
        return;
    }
    auto wait = std::make_shared<LookupWait>();
    const auto cddb = std::make_shared<MainCddbWindow>(window);
    DiscWork work = make_disc_work(window, cddb);
    work.cancel = &wait->cancel;
    LookupJob job;
    job.window = cddb;
    // MusicBrainz first, then the CDDB server, then the disc's CD-Text. The
    // lookup holds `wait`, so the cancel flag outlives it.
    job.ask_first = [work, wait](const LookupJob&) { return musicbrainz_ask_first(work); };
    job.after_cddb = [work, wait](const LookupJob&, LookupOutcome outcome) { musicbrainz_after_cddb(work, outcome); };
    job.paths = cddb_paths();
    job.query_text = cddb_query_text();
    job.cancel = std::shared_ptr<const std::atomic<bool>>(wait, &wait->cancel);
    job.end_wait = [wait] { close_wait_window(wait); };
    job.limits = cddb_download_limits();
    job.request_gap = cddb_request_gap();
    if (!cddb_start_lookup_thread(std::move(job))) {
        window->set_status(1, QString::fromUtf8(kCddbBusyText));
        return;
    }
    run_wait_window(wait);
}

void install_cddb_targets() {
    MainWindowTargets& t = main_window_targets();
    t.on_disc_read = [](QWidget* widget) {
        auto* window = qobject_cast<MainWindow*>(widget);
        if (!window) return;
        last_window() = window;
        const auto cddb = std::make_shared<MainCddbWindow>(window);
        musicbrainz_disc_loaded(track_table());
        // What the one rule gives from what is stored (the user's edits, the
        // release or record chosen last, MusicBrainz, CDDB); the placeholders
        // are noted first, so a custom record is stored only for what the
        // user changes. Nothing stored: the automatic lookup, and the disc's
        // CD-Text once read.
        const CddbPaths paths = cddb_paths();
        const TitleOrigin origin = musicbrainz_show_stored_titles(*cddb, paths);
        bool lookup_started = false;
        if (origin == TitleOrigin::none) {
            cddb_auto_lookup(auto_lookup(), [window, &lookup_started] {
                lookup_started = true;
                // The disc read while the window is being set up: the lookup
                // and its wait window come once the main window is on the
                // screen.
                if (window->isVisible()) {
                    cddb_start_lookup(window);
                } else {
                    QTimer::singleShot(0, window, [window] { cddb_start_lookup(window); });
                }
            });
        }
        // The lookup reads the disc's own data itself.
        if (!lookup_started) {
            DiscWork work = make_disc_work(window, cddb);
            work.show_cd_text = origin == TitleOrigin::none;
            musicbrainz_start_disc_worker(std::move(work));
        }
    };
    t.cddb_start_lookup = [](QWidget* window) { cddb_start_lookup(window); };
    t.cddb_save_custom_record = [] {
        if (MainWindow* window = last_window().data()) {
            const std::shared_ptr<CddbWindow> cddb = make_cddb_window(window);
            const CddbPaths paths = cddb_paths();
            // The user's own edits win over every source from now on.
            if (cddb_save_custom_record(*cddb, paths))
                musicbrainz_note_user_edits(musicbrainz_cache_folder(paths.cddb_folder));
        }
    };
    t.clear_disc_id = [] {
        cddb_clear_disc_id();
        musicbrainz_clear_disc();
    };
}

}  // namespace quillon
