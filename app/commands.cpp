/*
 * Runs the window's commands: each command id, whether a button id (idc::) or a menu id (cmd::),
 * maps to a static handler of CommandHandlers through a fixed table. Menu ids listed as aliases
 * are first turned into their button id, so a menu entry and its button run the same row.
 * MainWindow connects every button found in the table to dispatch_command, which refuses all
 * commands while an eject wait runs or the window is closing. Handlers work on the window and on
 * shared state (track_table, drive_table, player_state, rip_stop_flag), and call the optional
 * hooks in main_window_targets only after checking that each is set. Rips and image creation first
 * take a DriveLock on the current drive; a rip shares its lock with the job's finished callback,
 * which releases it before the window hears that the job ended.
 */
#include "app/commands.h"
#include "drive/drive_lock.h"

#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <optional>

#include "app/about_dialog.h"
#include "app/aspi_window.h"
#include "app/genre_list.h"
#include "core/app_paths.h"
#include "musicbrainz/ui/settings_dialog.h"
#include "rip/ui/read_offset_dialog.h"
#include "core/language.h"
#include "core/settings.h"
#include "toolkit/dialog_builder.h"
#include "app/language_dialog.h"
#include "app/main_window.h"
#include "app/main_window_bridge.h"
#include "app/resource_ids.h"
#include "app/title_dialog.h"
#include "app/track_list.h"
#include "drive/aspi_manager.h"
#include "drive/drive_state.h"
#include "drive/disc_commands.h"
#include "drive/player.h"
#include "drive/toc.h"
#include "platform/ui/ui.h"
#include "rip/rip_job.h"

namespace quillon {

// The handlers, one per command; friends of the window.
class CommandHandlers {
public:
    static void read_disc(MainWindow& w);
    static void cddb_lookup(MainWindow& w);
    static void rip_compressed(MainWindow& w);
    static void rip_wav(MainWindow& w);
    static void stop_rip(MainWindow& w);
    static void rip_bin_cue(MainWindow& w);
    static void burn_bin_cue(MainWindow& w);
    static void erase_disk(MainWindow& w);
    static void clear_view(MainWindow& w);
    static void eject(MainWindow& w);
    static void select_all(MainWindow& w);
    static void unselect_all(MainWindow& w);
    static void configuration(MainWindow& w);
    static void compression_configuration(MainWindow& w);
    static void select_mp3(MainWindow& w);
    static void select_ogg(MainWindow& w);
    static void select_flac(MainWindow& w);
    static void language(MainWindow& w);
    static void read_offset(MainWindow& w);
    static void musicbrainz(MainWindow& w);
    static void open_output_folder(MainWindow& w);
    static void listen(MainWindow& w);
    static void stop_listening(MainWindow& w);
    static void pause_resume(MainWindow& w);
    static void next_track(MainWindow& w);
    static void previous_track(MainWindow& w);
    static void edit_title(MainWindow& w);
    static void information(MainWindow& w);
    static void aspi_information(MainWindow& w);
    static void homepage(MainWindow& w);
    static void banner_link(MainWindow& w);
    static void drive_changed(MainWindow& w);
    static void tag_editor(MainWindow& w);
    static void quit(MainWindow& w);
    static void cancel(MainWindow& w);

private:
    // The window's current drive, or empty when none is chosen; every handler that needs a drive
    // does nothing without one.
    static std::optional<DriveAddress> drive(MainWindow& w) { return current_drive_address(w.bridge()); }
    static void empty_disc_display(MainWindow& w);
    static void set_all_marks(MainWindow& w, uint8_t mark);
    static void choose_output_format(MainWindow& w, const char* value);
    static void start_rip(MainWindow& w, std::optional<RipFormat> format);
};

namespace {

// Fixed English texts, not taken from the language file; kDriveInUseText is only the fallback for
// a language file that lacks that entry.
constexpr const char* kCaption = "Quillon";
constexpr const char* kNoAudioCdText = "No Audio CD in the device. Can't process !";
constexpr const char* kNoAudioCdCaption = "No cd";
constexpr const char* kDriveInUseText = "The drive is in use by another program";

// Each row: command id, handler, description. Several handlers appear twice, under a button id and
// under a menu id, so either id finds its row directly. find_command returns the first matching
// row, so a repeated id would hide any later row with that id.
constexpr CommandRow kCommands[] = {
    {idc::kReadToc, &CommandHandlers::read_disc, "read the disc"},
    {idc::kCddbLookup, &CommandHandlers::cddb_lookup, "CDDB lookup"},
    {idc::kRipCompressed, &CommandHandlers::rip_compressed, "compressed rip"},
    {idc::kRipWav, &CommandHandlers::rip_wav, "WAV rip"},
    {idc::kStopRip, &CommandHandlers::stop_rip, "stop the rip"},
    {cmd::kRipBinCue, &CommandHandlers::rip_bin_cue, "Bin/Cue image"},
    {cmd::kBurnBinCue, &CommandHandlers::burn_bin_cue, "burner"},
    {cmd::kEraseDisk, &CommandHandlers::erase_disk, "erase"},
    {idc::kClearView, &CommandHandlers::clear_view, "clear view"},
    {idc::kEject, &CommandHandlers::eject, "eject"},
    {idc::kSelectAll, &CommandHandlers::select_all, "select all"},
    {cmd::kSelectAll, &CommandHandlers::select_all, "select all"},
    {idc::kUnselectAll, &CommandHandlers::unselect_all, "unselect all"},
    {cmd::kUnselectAll, &CommandHandlers::unselect_all, "unselect all"},
    {idc::kConfiguration, &CommandHandlers::configuration, "configuration"},
    {cmd::kConfiguration, &CommandHandlers::configuration, "configuration"},
    {idc::kCompressionConfiguration, &CommandHandlers::compression_configuration, "compression dialog"},
    {cmd::kCompressionConfiguration, &CommandHandlers::compression_configuration, "compression dialog"},
    {cmd::kSelectMp3, &CommandHandlers::select_mp3, "MP3 output"},
    {cmd::kSelectOgg, &CommandHandlers::select_ogg, "OGG output"},
    {cmd::kSelectFlac, &CommandHandlers::select_flac, "FLAC output"},
    {cmd::kLanguage, &CommandHandlers::language, "language dialog"},
    {cmd::kReadOffset, &CommandHandlers::read_offset, "read offset dialog"},
    {cmd::kMusicBrainz, &CommandHandlers::musicbrainz, "MusicBrainz dialog"},
    {idc::kOpenOutputFolder, &CommandHandlers::open_output_folder, "open the output folder"},
    {idc::kListen, &CommandHandlers::listen, "listen"},
    {idc::kStopListening, &CommandHandlers::stop_listening, "stop listening"},
    {idc::kPauseResume, &CommandHandlers::pause_resume, "pause or resume"},
    {idc::kNextTrack, &CommandHandlers::next_track, "next track"},
    {idc::kPreviousTrack, &CommandHandlers::previous_track, "previous track"},
    {cmd::kEditTitle, &CommandHandlers::edit_title, "title dialog"},
    {cmd::kInformation, &CommandHandlers::information, "about box"},
    {cmd::kAspiInformation, &CommandHandlers::aspi_information, "ASPI page"},
    {cmd::kHomepage, &CommandHandlers::homepage, "homepage"},
    {idc::kBannerLink, &CommandHandlers::banner_link, "banner link"},
    {idc::kDriveList, &CommandHandlers::drive_changed, "change of drive"},
    {cmd::kTagEditor, &CommandHandlers::tag_editor, "tag editor"},
    {cmd::kQuit, &CommandHandlers::quit, "quit"},
    {cmd::kCancel, &CommandHandlers::cancel, "close"},
};

// Menu id to button id. dispatch_command checks this list before the table, so a menu id listed
// here always runs as its button, for example cmd::kReadToc as idc::kReadToc, and never reaches a
// row of its own.
constexpr CommandAlias kAliases[] = {
    {cmd::kReadToc, idc::kReadToc},         {cmd::kCddbRequest, idc::kCddbLookup},
    {cmd::kRipCompressed, idc::kRipCompressed}, {cmd::kRipWav, idc::kRipWav},
    {cmd::kClearView, idc::kClearView},     {cmd::kListenTrack, idc::kListen},
};

// Language text as a QString for the Qt calls that need one.
QString lang_q(int entry) { return QString::fromStdString(language_text(entry)); }

}  // namespace

std::span<const CommandRow> command_table() { return kCommands; }
std::span<const CommandAlias> command_aliases() { return kAliases; }

// Linear search of the alias list; 0 means "no alias", which dispatch_command tests as false, so 0
// can never serve as an alias target.
int button_for_menu_command(int id) {
    for (const CommandAlias& a : kAliases)
        if (a.menu_id == id) return a.button_id;
    return 0;
}

// Returns a pointer into the static table, valid for the whole program; nullptr for an id with no
// row.
const CommandRow* find_command(int id) {
    for (const CommandRow& row : kCommands)
        if (row.id == id) return &row;
    return nullptr;
}

// Every table row whose id names a push button on this window gets a click connection; rows with
// no such button, such as menu-only ids, are skipped. The id is captured by value, so each lambda
// keeps its own row's id.
void MainWindow::connect_command_buttons() {
    for (const CommandRow& row : command_table()) {
        if (auto* b = control<QPushButton>(this, row.id)) {
            const int id = row.id;
            connect(b, &QPushButton::clicked, this, [this, id] { dispatch_command(id); });
        }
    }
}

void MainWindow::dispatch_command(int id) {
    // During the eject wait and after the window began to close, commands
    // are not taken.
    if (in_eject_wait_ || closing_) return;
    // An aliased menu id is sent again as its button id and passes the same checks. This ends only
    // because no button id is itself listed as a menu id in kAliases.
    if (const int button = button_for_menu_command(id)) {
        dispatch_command(button);
        return;
    }
    // An id with no row is ignored without a message.
    if (const CommandRow* row = find_command(id)) row->handler(*this);
}

// --- helpers ---------------------------------------------------------------

// Steps shared by reading a disc and changing the drive: the last answer,
// the rows, the length text and the disc fields.
void CommandHandlers::empty_disc_display(MainWindow& w) {
    if (main_window_targets().clear_disc_id) main_window_targets().clear_disc_id();
    delete_answer_file();
    w.track_list_->track_model()->remove_all_rows();
    // Status part 2 gets back the bare "Length" label, so no length of the old disc stays shown.
    w.set_status(2, lang_q(lang::kLength));
    for (int id : {idc::kArtist, idc::kAlbum, idc::kYear}) set_control_text(&w, id, QString());
    reset_genre_list(&w);
}

// Writes the mark into every track's selected field and redraws each row: 1 for select_all, 0 for
// unselect_all.
void CommandHandlers::set_all_marks(MainWindow& w, uint8_t mark) {
    TrackTable& tracks = track_table();
    for (int i = 0; i < tracks.count(); ++i) {
        tracks.track(i).selected = mark;
        w.redraw_track(i);
    }
}

// Stores the choice under COMPRESSION/Select and shows it in the window; the next compressed rip,
// started with no format, derives its format from this choice.
void CommandHandlers::choose_output_format(MainWindow& w, const char* value) {
    write_setting("COMPRESSION", "Select", value);
    w.set_compression_choice(value);
}

// Takes the current drive for a job; false, after saying so, when another
// program works on it.
static bool take_drive(MainWindow& w, DriveLock& lock) {
    const std::optional<DriveAddress> address = current_drive_address(w.bridge());
    // With no current drive there is nothing to lock, and the job is let through.
    if (!address) return true;
    std::string owner;
    // When refused, take fills owner with the holder's process id, or leaves it empty.
    if (lock.take(*address, owner)) return true;
    std::string text = language_text(lang::kDriveInUse);
    if (text.empty()) text = kDriveInUseText;  // a language file without the entry
    // With owner "1234" the message ends "... (PID 1234)."; with an empty owner only a full stop
    // is added.
    text += (owner.empty() ? std::string() : " (PID " + owner + ")") + ".";
    ui::message_box(&w, text, "Quillon", ui::Icon::Warning, ui::Buttons::Ok);
    return false;
}

void CommandHandlers::start_rip(MainWindow& w, std::optional<RipFormat> format) {
    // Cleared first so that a stop asked for an earlier rip does not end this one; it is cleared
    // even when no rip starts.
    rip_stop_flag() = 0;
    const bool marked = any_track_marked(track_table());
    // No format given (the compressed rip): the format follows the window's compression choice.
    if (!format) format = rip_format_for_choice(w.compression_choice());
    // No marked track gets a warning; a job already running makes the click do nothing, silently.
    if (!marked || w.job_running()) {
        if (!marked)
            ui::message_box(&w, language_text(lang::kNoTrackSelected),
                            language_text(lang::kNoTrackSelectedCaption), ui::Icon::Warning, ui::Buttons::Ok);
        return;
    }
    // The drive is the job's until it ends: another program (a rip from the
    // command line) is refused it meanwhile, and this rip is refused a drive
    // another program holds.
    auto lock = std::make_shared<DriveLock>();
    if (!take_drive(w, *lock)) return;
    // The job's callbacks hold the bridge by shared pointer, so it outlives the window if needed
    // while the job runs.
    std::shared_ptr<WindowBridge> bridge = w.bridge_ptr();
    RipJobContext ctx;
    ctx.tracks = &track_table();
    ctx.drives = &drive_table();
    ctx.stop_flag = &rip_stop_flag();
    ctx.window = bridge.get();
    ctx.naming_pattern = naming_pattern();
    ctx.subfolders = subfolder_option();
    ctx.services = default_rip_services();
    // Stopping the drives before the rip also resets the player's texts.
    ctx.services.stop_audio = [bridge](const DriveAddress& address) { stop_play(bridge.get(), address); };
    // The bridge stays alive as long as the job holds this. The drive is
    // free again before the window hears that the job ended (the job's
    // context, which holds the lock, goes a moment later).
    ctx.on_finished = [bridge, lock](int) {
        lock->release();
        bridge->job_ended();
    };
    // Counted before the job starts, so job_running already sees it. If start_rip_job throws, the
    // count is taken back and the exception goes no further.
    bridge->running_jobs().fetch_add(1);
    try {
        start_rip_job(*format, std::move(ctx));
    } catch (...) {
        bridge->running_jobs().fetch_sub(1);
    }
}

// --- the commands ------------------------------------------------------------

void CommandHandlers::read_disc(MainWindow& w) {
    const std::optional<DriveAddress> address = drive(w);
    // Nothing happens without a drive or while a job runs, so a running rip keeps its track table.
    if (!address || w.job_running()) return;
    empty_disc_display(w);
    w.set_status(1, QString());
    // Playback of the old disc stops before its table is cleared and the new table of contents is
    // read.
    if (player_state().playing.load()) {
        stop_play(&w.bridge(), *address);
        player_state().playing = false;
    }
    track_table().clear();
    read_toc(w.bridge(), *address);
}

void CommandHandlers::cddb_lookup(MainWindow& w) {
    // The previous answer file goes before a new lookup begins.
    delete_answer_file();
    if (main_window_targets().cddb_start_lookup) main_window_targets().cddb_start_lookup(&w);
}

void CommandHandlers::rip_compressed(MainWindow& w) { start_rip(w, std::nullopt); }

void CommandHandlers::rip_wav(MainWindow& w) { start_rip(w, RipFormat::wav); }

// Only sets the flag; the running rip, which holds a pointer to it through ctx.stop_flag, is what
// stops. start_rip sets it back to 0.
void CommandHandlers::stop_rip(MainWindow&) { rip_stop_flag() = 1; }

void CommandHandlers::rip_bin_cue(MainWindow& w) {
    // The disc is read again first; an image is made only when the track table then holds at least
    // one track.
    read_disc(w);
    if (track_table().count() > 0) {
        // This lock lives only until the function returns, so it is held while the hook runs, not
        // for any work that outlasts it.
        DriveLock lock;
        if (!take_drive(w, lock)) return;
        if (main_window_targets().start_image_creation) main_window_targets().start_image_creation(&w);
        return;
    }
    // Reached whenever the table is empty, which includes having no drive chosen.
    ui::message_box(&w, kNoAudioCdText, kNoAudioCdCaption, ui::Icon::Information, ui::Buttons::Ok);
}

void CommandHandlers::burn_bin_cue(MainWindow& w) {
    if (!main_window_targets().run_burner) return;
    // The window hides behind the burner and comes back however the burner
    // closes.
    {
        // The inner block makes the lock end, bringing the window back from hiding, before
        // showNormal runs.
        WindowLock lock(&w, /*hide=*/true);
        main_window_targets().run_burner();
    }
    w.showNormal();
}

void CommandHandlers::erase_disk(MainWindow& w) {
    // The disc belongs to a running job, so erasing is refused until it ends.
    if (w.job_running()) return;
    if (main_window_targets().run_erase) main_window_targets().run_erase(&w);
}

void CommandHandlers::clear_view(MainWindow& w) {
    w.clear_view();
    w.set_status(1, QString());
    // The playing flag is cleared even when no drive is chosen to stop.
    if (player_state().playing.load()) {
        if (const std::optional<DriveAddress> address = drive(w)) stop_play(&w.bridge(), *address);
        player_state().playing = false;
    }
}

void CommandHandlers::eject(MainWindow& w) {
    // The disc is the running job's until it ends.
    const std::optional<DriveAddress> address = drive(w);
    if (!address || w.job_running()) return;
    eject_disc(*address);
    // Give the drive a second to open its tray; the window keeps painting
    // meanwhile but takes no command.
    w.in_eject_wait_ = true;
    // A local event loop waits eject_wait_ms_; excluding user input keeps painting and timers
    // going, and in_eject_wait_ makes dispatch_command refuse commands from any other source.
    QEventLoop loop;
    QTimer::singleShot(w.eject_wait_ms_, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    w.in_eject_wait_ = false;
    // After the wait the player is marked stopped and the view emptied, since the disc is out.
    player_state().playing = false;
    w.set_status(1, QString());
    w.clear_view();
}

void CommandHandlers::select_all(MainWindow& w) { set_all_marks(w, 1); }

void CommandHandlers::unselect_all(MainWindow& w) { set_all_marks(w, 0); }

void CommandHandlers::configuration(MainWindow& w) {
    if (main_window_targets().run_configuration) main_window_targets().run_configuration(&w);
}

void CommandHandlers::compression_configuration(MainWindow& w) {
    if (!main_window_targets().run_compression_dialog) return;
    // The dialog's returned choice becomes the window's choice; unlike choose_output_format,
    // nothing is written to settings here.
    w.set_compression_choice(main_window_targets().run_compression_dialog(&w));
}

void CommandHandlers::select_mp3(MainWindow& w) { choose_output_format(w, "MP3"); }
void CommandHandlers::select_ogg(MainWindow& w) { choose_output_format(w, "OGG"); }
void CommandHandlers::select_flac(MainWindow& w) { choose_output_format(w, "FLAC"); }

void CommandHandlers::language(MainWindow& w) {
    // The window stays disabled while the modal dialog runs and is enabled again after it.
    w.setEnabled(false);
    LanguageDialog dialog(&w);
    run_dialog(dialog);
    w.setEnabled(true);
}

void CommandHandlers::read_offset(MainWindow& w) {
    const int drive = w.current_drive_index();
    // The index is checked against the drive table before it is used to pick a drive.
    if (drive < 0 || drive >= drive_table().count()) return;
    // The finder works on the disc whose table of contents the window shows.
    DiscLayout disc;
    // With no table of contents shown, an empty layout is passed.
    if (track_table().count() > 0) disc = disc_layout(track_table());
    run_read_offset_dialog(&w, drive_table().drives[static_cast<size_t>(drive)].address, std::move(disc));
}

void CommandHandlers::musicbrainz(MainWindow& w) { run_musicbrainz_dialog(&w); }

void CommandHandlers::open_output_folder(MainWindow&) { ui::shell_explore(read_output_folder()); }

void CommandHandlers::listen(MainWindow& w) {
    const int row = w.track_list_->focused_row();
    // The focused row is stored as the current track even when it is -1, meaning no row.
    player_state().current_track = row;
    if (row < 0) {
        ui::message_box(&w, language_text(lang::kNoTrackToListen), kCaption, ui::Icon::Information,
                        ui::Buttons::Ok);
        return;
    }
    if (const std::optional<DriveAddress> address = drive(w)) play_track(w.bridge(), *address, row);
}

void CommandHandlers::stop_listening(MainWindow& w) {
    if (const std::optional<DriveAddress> address = drive(w)) stop_play(&w.bridge(), *address);
}

void CommandHandlers::pause_resume(MainWindow& w) {
    if (const std::optional<DriveAddress> address = drive(w)) toggle_pause(w.bridge(), *address);
}

void CommandHandlers::next_track(MainWindow& w) {
    if (const std::optional<DriveAddress> address = drive(w)) quillon::next_track(w.bridge(), *address);
}

void CommandHandlers::previous_track(MainWindow& w) {
    if (const std::optional<DriveAddress> address = drive(w)) quillon::previous_track(w.bridge(), *address);
}

void CommandHandlers::edit_title(MainWindow& w) {
    // The row must name an existing track before its title is read.
    const int row = w.track_list_->focused_row();
    if (row < 0 || row >= track_table().count()) return;
    player_state().current_track = row;
    w.setEnabled(false);
    TitleDialog dialog(&w, track_table().track(row).title);
    run_dialog(dialog);
    w.setEnabled(true);
    // No new title leaves everything as it was; the row is checked again because the table may
    // have changed while the dialog ran.
    if (!dialog.new_title() || row >= track_table().count()) return;
    track_table().track(row).title = *dialog.new_title();
    w.redraw_track(row);
    // The edited title is saved through the lookup hook, when one is set.
    if (main_window_targets().cddb_save_custom_record) main_window_targets().cddb_save_custom_record();
}

void CommandHandlers::information(MainWindow& w) {
    AboutBox box(&w, aspi_status_text());
    run_dialog(box);
}

void CommandHandlers::aspi_information(MainWindow&) { ui::shell_open(aspi_help_address()); }

void CommandHandlers::homepage(MainWindow&) {
    // The homepage address is the maker's address followed by a language-specific part.
    ui::shell_open(maker_web_address() + language_text(lang::kHomePage));
}

void CommandHandlers::banner_link(MainWindow&) { ui::shell_open(about_page_address(aspi_status_text())); }

void CommandHandlers::drive_changed(MainWindow& w) {
    if (w.job_running()) return;
    // The old disc's record is saved before its display is emptied and the new drive is read.
    if (main_window_targets().cddb_save_custom_record) main_window_targets().cddb_save_custom_record();
    // Every drive is stopped, not only the one just left.
    stop_all_drives(&w.bridge());
    w.clear_view();
    empty_disc_display(w);
    // Stopping wrote the old disc's track count into part 1; the new drive
    // may hold no disc at all, so that count must not stay.
    w.set_status(1, QString());
    // A table of contents is read only when the new choice names a drive.
    if (const std::optional<DriveAddress> address = drive(w)) read_toc(w.bridge(), *address);
}

void CommandHandlers::tag_editor(MainWindow& w) {
    if (main_window_targets().run_tag_editor) main_window_targets().run_tag_editor(&w);
}

void CommandHandlers::quit(MainWindow& w) { w.close_window(false); }

void CommandHandlers::cancel(MainWindow& w) { w.close_window(true); }

}  // namespace quillon
