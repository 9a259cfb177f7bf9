// The burner: the analysis of the chosen cue file and of the medium
// (analyse_burn_source), and burn_thread, which writes the image to a blank
// CD-R or CD-RW in session-at-once mode. The burner dialog (dialog 214)
// implements BurnerWindow and owns one BurnerState.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "burn/burn_source.h"
#include "burn/cue_file.h"
#include "drive/disc_model.h"
#include "drive/drive_lock.h"

namespace quillon::burn {

// Icons of the message list, by their index in its image list.
enum class MessageIcon : int { error = 0, good_medium = 1, step_done = 2, failed = 3 };

// Controls of dialog 214 the burner logic touches.
namespace burner_ctl {
inline constexpr int kDialog = 214;
inline constexpr int kBurnProof = 1037;
inline constexpr int kTestWrite = 1038;
inline constexpr int kClose = 1075;
inline constexpr int kRefresh = 1076;
inline constexpr int kBrowse = 1077;
inline constexpr int kProgress = 1000;
inline constexpr int kSpeedList = 1103;
inline constexpr int kMessages = 1104;
inline constexpr int kBurnerList = 1105;
inline constexpr int kIconCd = 1106;
inline constexpr int kIconCdr = 1107;
inline constexpr int kIconCdrw = 1108;
inline constexpr int kIconDvd = 1109;
inline constexpr int kIconVerdict = 1110;
inline constexpr int kPercent = 1111;
inline constexpr int kBurn = 1112;
inline constexpr int kCuePath = 1113;
inline constexpr int kSectors = 1114;
inline constexpr int kCancel = 1115;
inline constexpr int kElapsed = 1118;
}  // namespace burner_ctl

// The pause between tracks made of audio files: two seconds.
inline constexpr int kDefaultPauseFrames = 150;

// What the burner logic needs from its dialog. The analysis calls it on the
// user-interface thread, burn_thread from its own thread: an implementation
// runs every call on the user-interface thread.
class BurnerWindow {
public:
    virtual ~BurnerWindow() = default;
    // Language entry n.
    virtual std::string text(int entry) = 0;
    // The message list: empty it, or add a message at its end (scrolled into view).
    virtual void clear_messages() = 0;
    virtual void add_message(const std::string& text, MessageIcon icon) = 0;
    // Edit box 1113.
    virtual std::string cue_path() = 0;
    virtual void set_cue_path(const std::string& path) = 0;
    // Audio files chosen instead of a cue file, in the order of their
    // tracks, and the pause before each track after the first (frames).
    virtual std::vector<std::string> audio_files() { return {}; }
    virtual int pause_frames() { return kDefaultPauseFrames; }
    // Texts 1111, 1114 and 1118; progress bar 1000.
    virtual void set_control_text(int id, const std::string& text) = 0;
    virtual void set_progress(int percent) = 0;
    // Medium icons lit or dark, verdict icon yes or no.
    virtual void set_medium_icons(bool cd, bool cdr, bool cdrw, bool dvd, bool can_burn) = 0;
    // Speed list 1103: its entries and the selected position (-1: none).
    virtual void set_speed_list(const std::vector<std::string>& entries, int selected) = 0;
    // The selected text of the speed list ("" when none).
    virtual std::string speed_text() = 0;
    // Position in the drive table of the burner list's selection (-1: none).
    virtual int burner_index() = 0;
    virtual bool burn_proof() = 0;
    virtual bool test_write() = 0;
    // Button 1112.
    virtual void set_burn_enabled(bool enabled) = 0;
    // While burning: the burner list, Refresh, both check boxes, the speed
    // list, Browse, Close and Burn disabled and Cancel enabled (true), or the
    // other way round (false).
    virtual void set_burning_controls(bool burning) = 0;
    // At the end of burn_thread, after the controls were restored.
    virtual void burn_finished() {}
};

// The analysis results kept for a burn, and the flags shared with the dialog.
struct BurnerState {
    // The disc's sectors from LBA 0: the files (and silence) they come from.
    // Empty: the raw image `image_path` alone.
    std::vector<BurnSegment> segments;
    std::string image_path;
    int64_t image_size = 0;
    int64_t sector_count = 0;
    int track_count = 0;
    bool valid = false;
    std::vector<uint8_t> cue_sheet;
    // The cue file's CD-Text: its packs, and the cue sheet whose lead-in entry
    // asks for them (both empty without text); whether there was text too
    // long to write even shortened.
    std::vector<uint8_t> cd_text_packs;
    std::vector<uint8_t> cd_text_cue_sheet;
    bool cd_text_too_long = false;
    uint16_t max_write_speed = 0;
    std::atomic<uint8_t> burning{0};
    std::atomic<uint8_t> cancel{0};
    // The burner's drive, kept from other programs until burn_thread ends
    // (which lets it go); empty where the caller holds the drive itself.
    std::shared_ptr<DriveLock> drive_lock;
    std::atomic<int> elapsed_seconds{0};
};

// Language entries of the burner.
namespace burner_lang {
inline constexpr int kTitle = 191;     // the burner's caption
inline constexpr int kCanBurn = 192;   // label before the verdict icon
inline constexpr int kDiscBlank = 100;
inline constexpr int kDiscNotBlank = 101;
inline constexpr int kParametersSet = 102;
inline constexpr int kParametersRefused = 103;
inline constexpr int kSpeedSet = 104;
inline constexpr int kSpeedRefused = 105;
inline constexpr int kCueSheetSent = 106;
inline constexpr int kCueSheetRefused = 107;
inline constexpr int kWriting = 108;
inline constexpr int kSectorsWritten = 109;
inline constexpr int kFlushing = 110;
inline constexpr int kClosing = 111;
inline constexpr int kCancelled = 112;
inline constexpr int kFailed = 113;
inline constexpr int kCompleted = 114;
inline constexpr int kNoSectors = 115;
inline constexpr int kNoCueFile = 116;
inline constexpr int kImageEmpty = 117;
inline constexpr int kNotFound = 118;
inline constexpr int kImageHolds = 119;
inline constexpr int kSectorsSuffix = 120;
inline constexpr int kSectorsToWrite = 121;
inline constexpr int kTracksFound = 123;
inline constexpr int kCannotBurn = 124;
inline constexpr int kDvd = 125;
inline constexpr int kNoDisc = 126;
inline constexpr int kBlankCdr = 127;
inline constexpr int kBlankCdrw = 128;
inline constexpr int kWrittenCd = 129;
inline constexpr int kWrittenCdrw = 130;
inline constexpr int kCancelQuestion = 132;
inline constexpr int kTestWriteCompleted = 175;
inline constexpr int kNoCdTextWriting = 185;
inline constexpr int kCdTextTooLong = 186;
inline constexpr int kCdTextWritten = 187;
// "The CD-Text is longer than a disc holds: " N " of its texts were shortened
// to " L " characters; the rest is written as it is."
inline constexpr int kCdTextShortened = 205;
inline constexpr int kCdTextShortenedTo = 206;
inline constexpr int kCdTextShortenedEnd = 207;
inline constexpr int kDriveInUse = 208;
inline constexpr int kFilesCannotBurn = 285;
}  // namespace burner_lang

// Reads the audio files of audio_files() when there are any (one track
// each, pause_frames() apart, CD-Text from their tags), else the cue file
// named in edit box 1113 and the image it names into
// `state` (valid when both can be burnt), builds the cue sheet and the
// CD-Text packs of its TITLE, PERFORMER and SONGWRITER lines, then checks the
// medium in the drive chosen in the burner list. Every step is a message.
void analyse_burn_source(BurnerWindow& window, BurnerState& state);

// Only the medium check (second half of the analysis).
void check_medium(BurnerWindow& window, BurnerState& state);

// Text 1118 for the elapsed seconds: minutes ":" seconds, two digits at least.
std::string elapsed_text(int seconds);

enum class BurnOutcome { early_end, cancelled, failed, completed };

// The burn on the calling thread, with the results of the last analysis.
// With CD-Text, a drive that records the lead-in's R-W sub-channel (GET
// CONFIGURATION feature 002Eh) gets the cue sheet whose lead-in entry has
// data form 41h, and the lead-in from its start (READ DISC INFORMATION) to
// the first track's pre-gap is written as 96 bytes of packs a sector; any
// other drive is named in a message (entry 185) and the disc burnt without it.
// The image file is opened before anything is sent; a failing step before
// the first write ends early (nothing written, no eject). Any refused write,
// a refused cache flush or session close fails the burn (entry 113); the
// session is closed after every write phase and the disc ejected, except
// after a test write, which records nothing: it ends with entry 175 instead
// of 114 and leaves the blank disc in the drive.
BurnOutcome burn_thread(BurnerWindow& window, BurnerState& state, const DriveAddress& address);

// Starts burn_thread on a detached thread; `window` and `state` stay alive
// with it.
void start_burn_thread(std::shared_ptr<BurnerWindow> window, std::shared_ptr<BurnerState> state,
                       const DriveAddress& address);

}  // namespace quillon::burn
