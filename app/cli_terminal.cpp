#include "app/cli_terminal.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>

#include "cddb/lookup.h"
#include "cddb/urls.h"
#include "core/app_paths.h"
#include "core/language.h"
#include "drive/drive_state.h"
#include "musicbrainz/disc_lookup.h"
#include "musicbrainz/release_cache.h"
#include "rip/genres.h"
#include "verify/rip_report.h"

namespace quillon {

namespace {

// Seconds since `since` as a fraction, from the monotonic clock, so changes to the wall clock do
// not skew speeds.
double elapsed_seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Sectors a second over the audio-CD rate; -1 before there is enough to tell.
double speed_of(double sectors, double seconds) {
    // 75 sectors a second is 1x. For example, 1500 sectors in 10 s gives 150/s, which is 2.0x.
    // Under 0.2 s or with no sectors it returns -1, which draw_locked leaves out.
    return seconds > 0.2 && sectors > 0 ? sectors / seconds / 75.0 : -1;
}

// The first whole number in a text ("Sectors written: 1200 / 3000" gives 1200).
long first_number(const std::string& text) {
    // -1 stays when the text has no digit. Reading stops at the first non-digit after a run, so in
    // "1200 / 3000" only the digits 1, 2, 0, 0 count.
    long value = -1;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
        } else if (value >= 0) {
            break;
        }
    }
    return value;
}

// "quillon: " and the message, with its caption before it unless that only
// names the program again.
std::string prefixed(const std::string& caption, const std::string& text) {
    std::string lower = caption;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // An empty caption or one reading "quillon" in any case is dropped, so no message comes out as
    // "quillon: quillon: ...".
    const bool program = lower.empty() || lower == "quillon";
    return "quillon: " + (program ? std::string() : caption + ": ") + text;
}

}  // namespace

// Writes straight to standard error without a caption and without going through ProgressLine's
// lock.
void fail_message(const std::string& text) { std::cerr << "quillon: " << text << "\n"; }

// --- ProgressLine -----------------------------------------------------------------

ProgressLine::ProgressLine() : tty_(::isatty(2) != 0) {}

// Percent is clamped to 0..100. `changed` is taken before label_ is overwritten. A new label
// resets plain_step_, so the first report under that label always prints when not on a terminal.
void ProgressLine::show(const std::string& label, int percent, double speed) {
    std::lock_guard lock(mutex_);
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    const bool changed = label != label_ || percent != percent_;
    if (label != label_) plain_step_ = -1;
    label_ = label;
    percent_ = percent;
    speed_ = speed;
    if (tty_) {
        // At most ten redraws a second, and one at every change of label.
        const auto now = std::chrono::steady_clock::now();
        // A call with the same label and percent draws nothing, even if the speed changed. A
        // percent of 100, or no bar shown yet, skips the 100 ms wait.
        if (changed && (now - drawn_ > std::chrono::milliseconds(100) || percent == 100 || !bar_shown_)) {
            drawn_ = now;
            draw_locked();
        }
        return;
    }
    // Off a terminal, step runs 0..4 and a line is printed only on entering a new quarter. For
    // example, 10, 20 and 24 share step 0, so after the first of them nothing more prints until
    // 25.
    const int step = percent / 25;
    if (step == plain_step_) return;
    plain_step_ = step;
    draw_locked();
}

void ProgressLine::draw_locked() {
    char speed_text[32] = "";
    // A negative speed leaves speed_text empty, so no "x" figure is shown.
    if (speed_ >= 0) std::snprintf(speed_text, sizeof speed_text, "  %.1fx", speed_);
    if (tty_) {
        constexpr int kWidth = 30;
        // With integer division, 45% of 30 columns is 1350/100 = 13 '#' followed by 17 '.'.
        const int filled = percent_ * kWidth / 100;
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(kWidth - filled), '.');
        // "\r" returns to the line start and "\033[K" erases the rest of it. No newline is
        // written, so the next draw overwrites this one.
        std::fprintf(stderr, "\r\033[K%s [%s] %3d%%%s", label_.c_str(), bar.c_str(), percent_, speed_text);
        bar_shown_ = true;
    } else {
        std::fprintf(stderr, "%s: %d%%%s\n", label_.c_str(), percent_, speed_text);
    }
    std::fflush(stderr);
}

void ProgressLine::message(const std::string& text) {
    std::lock_guard lock(mutex_);
    // The bar is erased, the message takes its own line, and the bar is redrawn below it, so the
    // bar always stays the last line.
    if (tty_ && bar_shown_) std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "%s\n", text.c_str());
    if (tty_ && bar_shown_) draw_locked();
    std::fflush(stderr);
}

void ProgressLine::end() {
    std::lock_guard lock(mutex_);
    // The newline keeps the finished bar on screen. percent_ of -1 and an empty label make the
    // next show() count as a change and draw.
    if (tty_ && bar_shown_) std::fputs("\n", stderr);
    bar_shown_ = false;
    label_.clear();
    percent_ = -1;
    plain_step_ = -1;
    std::fflush(stderr);
}

// --- the CDDB window ------------------------------------------------------------------

class TerminalCddb final : public CddbWindow {
public:
    // Keeps a reference to the disc whose fields and mutex it uses, so it must not be used after
    // that disc is gone.
    explicit TerminalCddb(TerminalDisc& disc) : disc_(disc) {}

    // There is no window thread, so the function runs at once on the caller's thread.
    void on_window_thread(const std::function<void()>& fn) override { fn(); }
    std::string artist() override { return disc_.artist(); }
    std::string album() override { return disc_.album(); }
    std::string year() override { return disc_.year(); }
    std::optional<std::string> selected_genre() override { return disc_.selected_genre(); }
    // Track counts and titles come from the shared track table, not from the disc fields, and are
    // read without the disc mutex.
    int track_count() override { return track_table().count(); }
    std::string track_title(int index) override {
        return index >= 0 && index < track_table().count() ? track_table().track(index).title : std::string();
    }
    void set_artist(const std::string& text) override { change([&](DiscFieldsCopy& f) { f.artist = text; }); }
    void set_album(const std::string& text) override { change([&](DiscFieldsCopy& f) { f.album = text; }); }
    void set_year(const std::string& text) override { change([&](DiscFieldsCopy& f) { f.year = text; }); }
    void select_genre(std::optional<int> index) override {
        change([&](DiscFieldsCopy& f) {
            // No index, or one outside kGenreNames, clears the genre.
            if (index && *index >= 0 && *index < static_cast<int>(kGenreNames.size()))
                f.genre = std::string(kGenreNames[static_cast<size_t>(*index)]);
            else
                f.genre.reset();
        });
    }
    // As the window's list finds a text: the entry of that name in any
    // case ("rock" is "Rock"), else the text itself.
    void select_genre_text(const std::string& text) override {
        change([&](DiscFieldsCopy& f) {
            if (text.empty()) {
                f.genre.reset();
                return;
            }
            f.genre = text;
            // The text is kept as typed unless a list name matches it ignoring case, in which case
            // the list's spelling replaces it.
            for (std::string_view name : kGenreNames)
                if (name.size() == text.size() && strncasecmp(name.data(), text.data(), name.size()) == 0)
                    f.genre = std::string(name);
        });
    }
    void set_track_title(int index, const std::string& title) override {
        if (index >= 0 && index < track_table().count()) track_table().track(index).title = title;
    }
    void set_status_text(const std::string& text) override {
        // Kept only so the command can read it through last_status(); nothing is printed.
        std::lock_guard lock(disc_.mutex_);
        disc_.last_status_ = text;
    }
    // Prints nothing.
    void show_no_match_message() override {}
    // The window's e-mail question, on the terminal when there is one to
    // answer it; otherwise the user is told where the address is set, and
    // the greeting goes out as the settings have it.
    std::optional<std::string> ask_email_address(const std::string& current) override {
        // When standard input is not a terminal, nobody can answer. The path shown falls back to
        // "Ripper.ini" when app_paths() gives none, and nullopt keeps the greeting unchanged.
        if (::isatty(0) == 0) {
            const AppPaths* paths = app_paths();
            std::cerr << "quillon: the CDDB server is greeted without your e-mail address: set it as user= in the "
                         "[CDDB] section of "
                      << (paths ? paths->settings_path : std::string("Ripper.ini"))
                      << ", or in the window's CDDB settings\n";
            return std::nullopt;
        }
        std::cerr << "The CDDB server asks each program to greet it with the user's e-mail address. Type yours: it "
                     "is stored in the settings and sent with every lookup (Return alone leaves the greeting as it "
                     "is).\nE-mail address"
                  << (current.empty() ? std::string() : " [" + current + "]") << ": " << std::flush;
        std::string answer;
        // At end of input, the newline finishes the prompt line and the greeting stays as it is.
        if (!std::getline(std::cin, answer)) {
            std::cerr << "\n";
            return std::nullopt;
        }
        while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) answer.pop_back();
        while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.front()))) answer.erase(0, 1);
        // An answer of only spaces counts as Return alone.
        if (answer.empty()) return std::nullopt;
        if (!cddb_is_email_address(answer)) {
            std::cerr << "quillon: '" << answer << "' is no e-mail address; the greeting stays as it is\n";
            return std::nullopt;
        }
        return answer;
    }

    std::optional<int> run_match_dialog(const std::vector<CddbMatch>& matches) override {
        // The match dialog's default is the first match.
        std::cerr << matches.size() << " discs match; taking the first:\n";
        // Every match is listed on standard error so the user can see what was passed over.
        for (const CddbMatch& m : matches) std::cerr << "  " << m.category << " " << m.disc_id << " " << m.title << "\n";
        return 0;
    }

private:
    template <class Fn>
    void change(Fn&& fn) {
        std::lock_guard lock(disc_.mutex_);
        fn(disc_.fields_);
        // The placeholders a disc load writes are not a record.
        if (!disc_.loading_) disc_.record_shown_ = true;
    }
    TerminalDisc& disc_;
};

// --- TerminalDisc --------------------------------------------------------------------

TerminalDisc::TerminalDisc() : cddb_(std::make_shared<TerminalCddb>(*this)) { reset_fields(); }

void TerminalDisc::reset_fields() {
    std::lock_guard lock(mutex_);
    // No genre until a source names one: the window's first selection is
    // only what its list shows.
    fields_ = {};
    record_shown_ = false;
}

DiscFieldsCopy TerminalDisc::fields() const {
    std::lock_guard lock(mutex_);
    return fields_;
}

bool TerminalDisc::record_shown() const {
    std::lock_guard lock(mutex_);
    return record_shown_;
}

std::shared_ptr<CddbWindow> TerminalDisc::cddb_window() { return cddb_; }

std::string TerminalDisc::last_status() const {
    std::lock_guard lock(mutex_);
    return last_status_;
}

// Clears the last rip's error, damaged list and progress track. It then collects, in table order,
// the indices of tracks whose selected flag is exactly 1.
void TerminalDisc::begin_rip() {
    std::lock_guard lock(mutex_);
    last_error_.clear();
    damaged_tracks_.clear();
    progress_track_ = -1;
    rip_tracks_.clear();
    const TrackTable& table = track_table();
    for (int i = 0; i < table.count(); ++i)
        if (table.track(i).selected.load() == 1) rip_tracks_.push_back(i);
}

std::string TerminalDisc::progress_label(int index) const {
    // Counted among the tracks asked for: "Track 3/5" while they are the
    // disc's first ones, else the track's number with its place among them,
    // "Track 7 (2/3)".
    const TrackTable& table = track_table();
    // Called with mutex_ held (see redraw_track_row), because rip_tracks_ is read here. For
    // example, with tracks numbered 4, 7 and 9 asked for, track 7 has place 2.
    const int number = table.track(index).number;
    const auto at = std::find(rip_tracks_.begin(), rip_tracks_.end(), index);
    if (at == rip_tracks_.end()) return "Track " + std::to_string(number);
    const int place = static_cast<int>(at - rip_tracks_.begin()) + 1;
    const std::string count = std::to_string(rip_tracks_.size());
    if (place == number) return "Track " + std::to_string(number) + "/" + count;
    return "Track " + std::to_string(number) + " (" + std::to_string(place) + "/" + count + ")";
}

std::string TerminalDisc::language_text(int entry) { return ::quillon::language_text(entry); }

void TerminalDisc::show_error_box(const std::string& caption, const std::string& text) {
    progress_.message(prefixed(caption, text));
}

void TerminalDisc::set_artist_text(const std::string& text) {
    std::lock_guard lock(mutex_);
    fields_.artist = text;
}

void TerminalDisc::set_album_text(const std::string& text) {
    std::lock_guard lock(mutex_);
    fields_.album = text;
}

// Done for stored titles only; the network lookup belongs to `lookup`.
void TerminalDisc::on_disc_read() {
    // As the window does after a disc load: what is stored for the disc,
    // by the window's rule; no network lookup (that is `lookup`).
    {
        std::lock_guard lock(mutex_);
        // loading_ is cleared before the stored titles are written through cddb_. Those writes
        // therefore set record_shown_ again after it is reset just below.
        loading_ = false;
        record_shown_ = false;
        loaded_source_ = TitleSource::none;
    }
    musicbrainz_disc_loaded(track_table());
    // The window's rule: the user's edits, the release or record chosen
    // last, then what is stored in the window's order.
    TitleSource source = TitleSource::none;
    // The stored titles are written into the fields through cddb_, and the origin reported is
    // mapped onto the matching TitleSource.
    switch (musicbrainz_show_stored_titles(*cddb_, cddb_paths())) {
        case TitleOrigin::none: break;
        case TitleOrigin::user: source = TitleSource::user; break;
        case TitleOrigin::musicbrainz: source = TitleSource::musicbrainz; break;
        case TitleOrigin::cddb: source = TitleSource::cddb; break;
    }
    std::lock_guard lock(mutex_);
    loaded_source_ = source;
}

TitleSource TerminalDisc::loaded_source() const {
    std::lock_guard lock(mutex_);
    return loaded_source_;
}

DiscTags TerminalDisc::disc_tags() { return musicbrainz_disc_tags(); }

// The terminal has no status bar, so every part is dropped.
void TerminalDisc::set_status_text(StatusPart, const std::string&) {}

void TerminalDisc::redraw_track_row(int index) {
    const TrackTable& table = track_table();
    if (index < 0 || index >= table.count()) return;
    const TrackEntry& track = table.track(index);
    const int percent = track.progress.load();
    double speed = -1;
    std::string label;
    {
        std::lock_guard lock(mutex_);
        // Restarting the clock when the track changes makes each track's speed count only its own
        // time.
        if (index != progress_track_) {
            progress_track_ = index;
            track_started_ = std::chrono::steady_clock::now();
        }
        // The sectors done come from the share of the track's length. For example, 40% of 15000
        // sectors is 6000 in 20 s, which is 300/s or 4.0x.
        speed = speed_of(track.length * percent / 100.0, elapsed_seconds(track_started_));
        label = progress_label(index);
    }
    // A track at 99% shows as 100%, which also forces the terminal redraw of a finished track.
    progress_.show(label, percent >= 99 ? 100 : percent, speed);
}

std::string TerminalDisc::artist() { return fields().artist; }
std::string TerminalDisc::album() { return fields().album; }
std::string TerminalDisc::year() { return fields().year; }
std::optional<std::string> TerminalDisc::selected_genre() { return fields().genre; }

RipAnswer TerminalDisc::message_box(const std::string& text, const std::string& caption, RipIcon icon,
                                    RipButtons buttons) {
    // The job's only question is whether to stop, asked after Ctrl+C: the
    // terminal waits for no answer, so the question is not printed and the
    // stop goes on.
    if (buttons == RipButtons::ok_cancel) return RipAnswer::ok;
    // Only error-icon messages are kept as last_error_, and a later one replaces an earlier one.
    if (icon == RipIcon::error) {
        std::lock_guard lock(mutex_);
        last_error_ = text;
    }
    progress_.message(prefixed(caption, text));
    return RipAnswer::ok;
}

void TerminalDisc::show_rip_report(const RipReport& report) {
    {
        std::lock_guard lock(mutex_);
        damaged_tracks_.clear();
        for (const RipTrackReport& t : report.tracks)
            if (track_damaged(t)) damaged_tracks_.push_back(t.index + 1);
    }
    progress_.message(rip_summary(report));
}

std::vector<int> TerminalDisc::damaged_tracks() const {
    std::lock_guard lock(mutex_);
    return damaged_tracks_;
}

// --- TerminalImageWindow ------------------------------------------------------------

void TerminalImageWindow::set_sector_text(const std::string& text) {
    std::lock_guard lock(mutex_);
    // A text with no number stores -1, which speed_of turns into no speed.
    done_ = first_number(text);
}

void TerminalImageWindow::set_percent(int percent) {
    double speed = -1;
    {
        std::lock_guard lock(mutex_);
        // The speed comes from done_ against started_. It stays -1 until at least one sector has
        // been counted.
        speed = speed_of(static_cast<double>(done_), elapsed_seconds(started_));
    }
    progress_.show("Image", percent, speed);
}

void TerminalImageWindow::set_retry_text(const std::string& text) {
    // Empty retry texts are not printed.
    if (!text.empty()) progress_.message(text);
}

void TerminalImageWindow::note(const std::string& text) { progress_.message(text); }

void TerminalImageWindow::finished(const std::string& error) {
    std::lock_guard lock(mutex_);
    error_ = error;
}

std::string TerminalImageWindow::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

// --- TerminalBurner ---------------------------------------------------------------------

TerminalBurner::TerminalBurner(std::string cue, int burner, bool test, std::string speed)
    : cue_(std::move(cue)), burner_(burner), test_(test), speed_(std::move(speed)) {}

std::string TerminalBurner::last_message() const {
    std::lock_guard lock(mutex_);
    return last_message_;
}

bool TerminalBurner::speed_offered() const {
    // True when the requested speed equals an entry of the drive's list exactly, or is "Maximum"
    // even when the list lacks it.
    std::lock_guard lock(mutex_);
    for (const std::string& s : speeds_)
        if (s == speed_) return true;
    return speed_ == "Maximum";
}

std::string TerminalBurner::speed_choices() const {
    std::lock_guard lock(mutex_);
    std::string list;
    for (const std::string& s : speeds_) {
        // "Maximum" is left out, so the list names only real speeds.
        if (s == "Maximum") continue;
        list += (list.empty() ? "" : ", ") + s;
    }
    return list.empty() ? "no speed list" : "it offers " + list;
}

std::string TerminalBurner::text(int entry) {
    const std::string& t = language_text(entry);
    // A missing language entry is shown as "entry N", so a message never prints blank.
    return t.empty() ? "entry " + std::to_string(entry) : t;
}

std::string TerminalBurner::first_error() const {
    std::lock_guard lock(mutex_);
    return first_error_;
}

void TerminalBurner::add_message(const std::string& text, burn::MessageIcon icon) {
    {
        std::lock_guard lock(mutex_);
        last_message_ = text;
        // The first error is kept and later ones never replace it, while last_message_ follows
        // every message whatever its icon.
        if (icon == burn::MessageIcon::error && first_error_.empty()) first_error_ = text;
    }
    progress_.message(text);
}

void TerminalBurner::set_control_text(int id, const std::string& text) {
    // Only the sectors control matters. The clock starts when the count first turns positive, so
    // the time before writing begins does not lower the speed.
    if (id != burn::burner_ctl::kSectors) return;
    std::lock_guard lock(mutex_);
    const long written = first_number(text);
    if (written > 0 && written_ <= 0) started_ = std::chrono::steady_clock::now();
    written_ = written;
}

void TerminalBurner::set_progress(int percent) {
    double speed = -1;
    {
        std::lock_guard lock(mutex_);
        if (written_ > 0) speed = speed_of(static_cast<double>(written_), elapsed_seconds(started_));
    }
    // Nothing is drawn while the percent is 0 and no sectors have been counted, so no 0% bar
    // appears before writing starts.
    if (percent > 0 || speed >= 0) progress_.show(test_ ? "Test write" : "Burning", percent, speed);
}

// The second argument is ignored; only the entries are kept for speed_offered and speed_choices.
void TerminalBurner::set_speed_list(const std::vector<std::string>& entries, int) {
    std::lock_guard lock(mutex_);
    speeds_ = entries;
}

}  // namespace quillon
