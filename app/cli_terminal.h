// The terminal in the window's place for the command line: the drive layer's
// and the rip job's window (TerminalDisc), the CDDB window it hands to a
// lookup, the image dialog (TerminalImageWindow) and the burner dialog
// (TerminalBurner). Fields the window shows are kept in memory; message boxes
// become lines on standard error and questions get their default answer;
// progress is a bar on a terminal and plain lines otherwise.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "burn/burner.h"
#include "burn/image_job.h"
#include "cddb/cddb_window.h"
#include "drive/drive_window.h"
#include "rip/rip_window.h"

namespace quillon {

// A failure of the command line on standard error: "quillon: text".
void fail_message(const std::string& text);

// One progress line on standard error. On a terminal a bar redrawn in
// place, with its label, percent and speed; otherwise a line at each
// quarter and whenever the label changes. Safe from any thread.
class ProgressLine {
public:
    ProgressLine();
    // `speed` in multiples of the audio-CD rate (75 sectors a second); below
    // 0 when unknown.
    void show(const std::string& label, int percent, double speed);
    // A message line; the bar, if one is shown, is drawn again below it.
    void message(const std::string& text);
    // Ends the bar's line.
    void end();

private:
    void draw_locked();
    std::mutex mutex_;
    bool tty_ = false;
    bool bar_shown_ = false;
    std::string label_;
    int percent_ = -1;
    double speed_ = -1;
    int plain_step_ = -1;
    std::chrono::steady_clock::time_point drawn_{};
};

// Where the titles of the loaded disc came from.
enum class TitleSource { none, user, cddb, musicbrainz, cd_text };

// The fields the window shows of a disc.
struct DiscFieldsCopy {
    std::string artist;
    std::string album;
    std::string year;
    std::optional<std::string> genre;
};

class TerminalDisc final : public DriveWindow, public RipWindow {
public:
    TerminalDisc();

    // The window's state without a disc: empty fields, no genre.
    void reset_fields();
    DiscFieldsCopy fields() const;
    void set_current_drive(int index) { drive_ = index; }
    // True once a stored record (cache) or a lookup filled the fields.
    bool record_shown() const;
    // What the disc load showed, by the window's rule (the user's edits, the
    // release or record chosen last, MusicBrainz, CDDB); none without any.
    TitleSource loaded_source() const;
    std::shared_ptr<CddbWindow> cddb_window();
    // The last status text a lookup left (why it ended without a result).
    std::string last_status() const;
    void begin_rip();
    void end_progress() { progress_.end(); }
    bool had_error() const { return !last_error_.empty(); }
    std::string last_error() const { return last_error_; }
    // Numbers of the tracks the last rip wrote whole with sectors it could
    // not recover (and no database proves right), from its report.
    std::vector<int> damaged_tracks() const;

    // DriveWindow (set_status_text and redraw_track_row serve RipWindow too)
    std::string language_text(int entry) override;
    void show_error_box(const std::string& caption, const std::string& text) override;
    void disable_drive_commands() override {}
    void show_aspi_dialog() override {}
    void add_drive_text(const std::string&) override {}
    int current_drive_index() override { return drive_; }
    void set_track_list_background(bool) override {}
    void track_table_changed() override {}
    void set_artist_text(const std::string& text) override;
    void set_album_text(const std::string& text) override;
    void on_disc_read() override;
    void set_status_text(StatusPart part, const std::string& text) override;
    void redraw_track_row(int index) override;
    void set_player_range(int) override {}
    void set_player_position(int) override {}
    int player_position() override { return 0; }
    int player_range_maximum() override { return 0; }

    // RipWindow
    std::string artist() override;
    std::string album() override;
    std::string year() override;
    std::optional<std::string> selected_genre() override;
    int current_drive() override { return drive_; }
    void job_started() override {}
    void job_finished() override {}
    RipAnswer message_box(const std::string& text, const std::string& caption, RipIcon icon,
                          RipButtons buttons) override;
    void show_rip_report(const RipReport& report) override;
    // The MusicBrainz release, the disc's own ids and the cover, as the
    // window hands them to a rip.
    DiscTags disc_tags() override;

private:
    friend class TerminalCddb;
    mutable std::mutex mutex_;
    DiscFieldsCopy fields_;
    bool record_shown_ = false;
    TitleSource loaded_source_ = TitleSource::none;
    bool loading_ = false;
    std::string last_status_;
    std::string last_error_;
    std::vector<int> damaged_tracks_;
    int drive_ = -1;
    std::shared_ptr<CddbWindow> cddb_;
    ProgressLine progress_;
    int progress_track_ = -1;
    std::vector<int> rip_tracks_;  // the indexes of the tracks the rip was asked for
    std::chrono::steady_clock::time_point track_started_{};

    // The progress label of track `index` (mutex_ held).
    std::string progress_label(int index) const;
};

class TerminalImageWindow final : public burn::ImageWindow {
public:
    void set_sector_text(const std::string& text) override;
    void set_percent(int percent) override;
    void set_retry_text(const std::string& text) override;
    void note(const std::string& text) override;
    void finished(const std::string& error) override;
    std::string error() const;
    void end_progress() { progress_.end(); }

private:
    mutable std::mutex mutex_;
    ProgressLine progress_;
    std::string error_;
    long done_ = 0;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

class TerminalBurner final : public burn::BurnerWindow {
public:
    TerminalBurner(std::string cue, int burner, bool test, std::string speed);

    bool burn_enabled() const { return burn_enabled_; }
    std::string last_message() const;
    // The first error the analysis or the burn gave: why the cue file or
    // the disc cannot be burnt.
    std::string first_error() const;
    // Whether the speed asked for is one the drive offers for the disc.
    bool speed_offered() const;
    std::string speed_choices() const;
    void end_progress() { progress_.end(); }

    std::string text(int entry) override;
    void clear_messages() override {}
    void add_message(const std::string& text, burn::MessageIcon icon) override;
    std::string cue_path() override { return cue_; }
    void set_cue_path(const std::string& path) override { cue_ = path; }
    // Audio files burnt one track each, `pause_frames` apart.
    void set_audio_files(std::vector<std::string> files, int pause_frames) {
        files_ = std::move(files);
        pause_ = pause_frames;
    }
    std::vector<std::string> audio_files() override { return files_; }
    int pause_frames() override { return pause_; }
    void set_control_text(int id, const std::string& text) override;
    void set_progress(int percent) override;
    void set_medium_icons(bool, bool, bool, bool, bool) override {}
    void set_speed_list(const std::vector<std::string>& entries, int selected) override;
    std::string speed_text() override { return speed_; }
    int burner_index() override { return burner_; }
    bool burn_proof() override { return true; }
    bool test_write() override { return test_; }
    void set_burn_enabled(bool enabled) override { burn_enabled_ = enabled; }
    void set_burning_controls(bool) override {}

private:
    mutable std::mutex mutex_;
    std::string cue_;
    std::vector<std::string> files_;
    int pause_ = burn::kDefaultPauseFrames;
    int burner_;
    bool test_;
    std::string speed_;
    bool burn_enabled_ = false;
    std::vector<std::string> speeds_;
    std::string last_message_;
    std::string first_error_;
    ProgressLine progress_;
    long written_ = 0;
    std::chrono::steady_clock::time_point started_{};
};

}  // namespace quillon
