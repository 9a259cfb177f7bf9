// What the CDDB layer needs from the main window. The main window implements
// it (app/cddb_window.cpp); tests give it a recording fake. cddb/ never
// includes a widget header.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cddb/answers.h"

namespace quillon {

// Language entries the lookup shows.
inline constexpr int kLangCddbCancel = 50;
inline constexpr int kLangCddbOk = 62;
inline constexpr int kLangCddbNoMatch = 63;
inline constexpr int kLangCddbSeveralMatches = 98;
inline constexpr int kLangCddbSelectAlbum = 99;

class CddbWindow {
public:
    virtual ~CddbWindow() = default;

    // Runs `fn` on the window's thread and returns when it has run; runs it
    // directly when already there. Once the window is gone `fn` does not run.
    // The field calls below are made only inside such a call (or on the
    // window's thread), so a check and the changes it guards see one state.
    virtual void on_window_thread(const std::function<void()>& fn) = 0;

    // --- fields (window thread) ---
    virtual std::string artist() = 0;  // edit 1016
    virtual std::string album() = 0;   // edit 1017
    virtual std::string year() = 0;    // edit 1022
    virtual std::optional<std::string> selected_genre() = 0;  // list 1021, nullopt: none
    virtual int track_count() = 0;
    virtual std::string track_title(int index) = 0;
    virtual void set_artist(const std::string& text) = 0;
    virtual void set_album(const std::string& text) = 0;
    virtual void set_year(const std::string& text) = 0;
    // Selects genre list entry `index`; nullopt leaves the list without a
    // selection.
    virtual void select_genre(std::optional<int> index) = 0;
    // A record's genre that is in no list entry ("Zydeco"): the window shows
    // it as the selected genre, so that the rip's tags carry the text and a
    // custom record keeps it. The default leaves the list without a
    // selection, which is no genre.
    virtual void select_genre_text(const std::string& text) {
        (void)text;
        select_genre(std::nullopt);
    }
    // A source that names no genre: the disc has none (the window's list
    // may show its first selection, which is no genre until picked).
    virtual void clear_genre() { select_genre(std::nullopt); }
    // Stores the title of track `index` and redraws its row.
    virtual void set_track_title(int index, const std::string& title) = 0;
    // The track's own artist (a compilation's; empty for others), kept in
    // the track table (TrackEntry::artist) by default.
    virtual std::string track_artist(int index);
    virtual void set_track_artist(int index, const std::string& artist);

    // --- any thread ---
    // Status bar part 1: why a lookup ended without a result.
    virtual void set_status_text(const std::string& text) = 0;
    // The message of status 202: language entry 63, caption "Quillon", OK,
    // over the main window. Returns when it is closed.
    virtual void show_no_match_message() = 0;
    // The match dialog (dialog 119) with the main window disabled meanwhile:
    // the index (from 0) of the match chosen with OK (the first one when no
    // line is selected), or nullopt after Cancel, Escape or the close box.
    virtual std::optional<int> run_match_dialog(const std::vector<CddbMatch>& matches) = 0;
    // Asks the user for the e-mail address the server's greeting carries
    // (the CDDB user field holds `current`, which is none): the address typed
    // with OK, or nullopt after Cancel, Escape or the close box. A window that
    // cannot ask answers nullopt, and the greeting goes out as it is.
    virtual std::optional<std::string> ask_email_address(const std::string& current) {
        (void)current;
        return std::nullopt;
    }
};

}  // namespace quillon
