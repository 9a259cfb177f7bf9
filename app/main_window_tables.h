// The main window's resource tables: dialog 101 (positions and sizes in
// dialog units), menu 109, the language entries, pictures and icons of the
// set-up steps, and the commands locked without a drive-access manager and
// while a job runs. Data only; main_window.cpp builds the window from them.
#pragma once

#include <span>

#include "toolkit/dialog_builder.h"
#include "toolkit/pictures.h"
#include "app/resource_ids.h"

namespace quillon::main_tables {

// Dialog 101, positions and sizes in dialog units. The four field labels
// reach up to their fields so that their texts are not cut in fonts wider
// than the 8-point face the units are measured for.
inline constexpr DialogControl kMainControls[] = {
    {idc::kStatic, ControlKind::Picture, 0, 0, 312, 36, "", 0, pic::kBitmapBanner},
    {idc::kBannerLink, ControlKind::LinkLabel, 57, 9, 231, 22, "", kNoWrap, 0},
    {idc::kStatic, ControlKind::EtchedFrame, 3, 36, 306, 57, "", 0, 0},
    {idc::kLabelDevice, ControlKind::Label, 7, 46, 29, 8, "Device :", kNoWrap, 0},
    {idc::kDriveList, ControlKind::DropDownList, 37, 44, 267, 59, "", 0, 0},
    {idc::kLabelArtist, ControlKind::Label, 7, 63, 29, 8, "Artist :", kNoWrap, 0},
    {idc::kArtist, ControlKind::Edit, 37, 60, 134, 12, "", 0, 0},
    {idc::kLabelAlbum, ControlKind::Label, 7, 78, 29, 8, "Album :", kNoWrap, 0},
    {idc::kAlbum, ControlKind::Edit, 37, 76, 134, 12, "", 0, 0},
    {idc::kLabelGenre, ControlKind::Label, 180, 62, 29, 8, "Genre :", kNoWrap, 0},
    {idc::kGenre, ControlKind::DropDownList, 209, 60, 95, 129, "", 0, 0},
    {idc::kLabelYear, ControlKind::Label, 180, 78, 29, 8, "Year :", kNoWrap, 0},
    {idc::kYear, ControlKind::Edit, 209, 76, 95, 12, "", 0, 0},
    {idc::kEject, ControlKind::Button, 45, 96, 17, 16, "", kIconButton, 0},
    {idc::kConfiguration, ControlKind::Button, 63, 96, 17, 16, "", kIconButton, 0},
    {idc::kCompressionConfiguration, ControlKind::Button, 81, 96, 17, 16, "", kIconButton, 0},
    {idc::kOpenOutputFolder, ControlKind::Button, 99, 96, 18, 16, "", kIconButton, 0},
    {idc::kClearView, ControlKind::Button, 118, 96, 18, 16, "", kIconButton, 0},
    {idc::kUnselectAll, ControlKind::Button, 136, 96, 18, 16, "", kIconButton, 0},
    {idc::kSelectAll, ControlKind::Button, 154, 96, 18, 16, "", kIconButton, 0},
    {idc::kListen, ControlKind::Button, 209, 96, 19, 16, "", kIconButton, 0},
    {idc::kStopListening, ControlKind::Button, 229, 96, 19, 16, "", kIconButton, 0},
    {idc::kPauseResume, ControlKind::Button, 249, 96, 19, 16, "", kIconButton, 0},
    {idc::kPreviousTrack, ControlKind::Button, 269, 96, 19, 16, "", kIconButton, 0},
    {idc::kNextTrack, ControlKind::Button, 289, 96, 19, 16, "", kIconButton, 0},
    {idc::kReadToc, ControlKind::DefaultButton, 3, 112, 40, 33, "", kIconButton, 0},
    {idc::kCddbLookup, ControlKind::Button, 3, 146, 40, 34, "", kIconButton, 0},
    {idc::kRipCompressed, ControlKind::Button, 3, 181, 40, 33, "", kIconButton, 0},
    {idc::kRipWav, ControlKind::Button, 3, 215, 40, 33, "", kIconButton, 0},
    {idc::kStopRip, ControlKind::Button, 3, 249, 40, 34, "", kIconButton, 0},
    {idc::kPositionScrollBar, ControlKind::HScrollBar, 46, 307, 261, 8, "", 0, 0},
};
// Binds the control array above to dialog 101 with the values 311 and 332 and the kMinimizeBox
// style flag; the array's length travels with it.
inline constexpr DialogTable kMainDialogTable{311, 332, kMinimizeBox, kMainControls};

// The disc fields the user edits.
inline constexpr int kDiscFields[] = {idc::kArtist, idc::kAlbum, idc::kYear};

// Menu 109 with its resource texts; id 0 is a separator.
struct MenuItem {
    // A cmd:: command id; the same value keys the item in kMenuCommandEntries and kMenuPictures.
    int id;
    // The resource text; separators carry an empty string.
    const char* text;
    // Only kSelectMp3 sets this in the tables below, so MP3 starts as the ticked output format.
    bool checked = false;
};
// The File menu holds Quit alone.
inline constexpr MenuItem kFileMenu[] = {{cmd::kQuit, "Quit"}};
// Items run in menu order, and the separators split this menu into five groups. Language texts and
// pictures are found by id, so moving an item here does not lose them.
inline constexpr MenuItem kActionMenu[] = {
    {cmd::kReadToc, "Read CD TOC"},       {cmd::kCddbRequest, "Send a CDDB request"},
    {0, ""},                              {cmd::kRipCompressed, "Rip CD Audio in MP3, OGG or FLAC"},
    {cmd::kRipWav, "Rip CD Audio in Wav"}, {cmd::kRipBinCue, "Rip CD Audio in Bin/Cue"},
    {0, ""},                              {cmd::kBurnBinCue, "Burn Audio Bin/Cue"},
    {0, ""},                              {cmd::kEraseDisk, "Erase Disk"},
    {0, ""},                              {cmd::kClearView, "Clear view"},
};
// The tag editor has no item of its own in the resource; it sits after the
// separator that closes the Edit menu.
inline constexpr MenuItem kEditMenu[] = {
    {cmd::kSelectAll, "Select all"},
    {cmd::kUnselectAll, "Unselect all"},
    {0, ""},
    {cmd::kTagEditor, "MP3 tag editor"},
};
// The separators set the configuration commands, the language choice and the three output formats
// apart. kJobMenuCommands locks the format choices during a job, while MusicBrainz and Language
// appear in no lock list.
inline constexpr MenuItem kOptionMenu[] = {
    {cmd::kConfiguration, "Configuration"},
    {cmd::kCompressionConfiguration, "Compression configuration"},
    {cmd::kReadOffset, "Read offset..."},
    {cmd::kMusicBrainz, "MusicBrainz..."},
    {0, ""},
    {cmd::kLanguage, "Language"},
    {0, ""},
    {cmd::kSelectMp3, "Select MP3 for output", true},
    {cmd::kSelectOgg, "Select OGG for output"},
    {cmd::kSelectFlac, "Select FLAC for output"},
};
// No item of this menu appears in the drive or job lock lists below.
inline constexpr MenuItem kInformationMenu[] = {
    {cmd::kAspiInformation, "ASPI information"},
    {0, ""},
    {cmd::kHomepage, "Homepage"},
    {cmd::kInformation, "Information"},
};
// One top-level menu: its title and a view of its item array. The span takes its length from the
// array, so adding an item needs no count.
struct MenuDef {
    const char* title;
    std::span<const MenuItem> items;
};
// Titles get their language entries by position from kMenuTitleEntries, so adding, removing or
// reordering a menu here needs the same change there.
inline const MenuDef kMainMenu[] = {
    {"File", kFileMenu},     {"Action", kActionMenu},           {"Edit", kEditMenu},
    {"Option", kOptionMenu}, {"Information", kInformationMenu},
};

// Set-up step 4: titles by position, then commands by identifier.
inline constexpr int kMenuTitleEntries[] = {lang::kMenuFile, lang::kMenuAction, lang::kMenuEdit,
                                     lang::kMenuOption, lang::kMenuInformation};
// Pairs a control or command id with either a language entry or a picture id; the tables below use
// it both ways.
struct IdEntry {
    int id;
    int entry;
};
// Holds one entry for each of the 23 non-separator items in the five menus. Lookup is by command
// id, so a new menu item needs a line here to get its language text.
inline constexpr IdEntry kMenuCommandEntries[] = {
    {cmd::kQuit, lang::kQuit},
    {cmd::kReadToc, lang::kReadToc},
    {cmd::kCddbRequest, lang::kCddbRequest},
    {cmd::kRipCompressed, lang::kRipCompressed},
    {cmd::kRipWav, lang::kRipWav},
    {cmd::kRipBinCue, lang::kRipBinCue},
    {cmd::kBurnBinCue, lang::kBurnBinCue},
    {cmd::kClearView, lang::kClearView},
    {cmd::kEraseDisk, lang::kEraseDisk},
    {cmd::kLanguage, lang::kLanguage},
    {cmd::kSelectAll, lang::kSelectAll},
    {cmd::kUnselectAll, lang::kUnselectAll},
    {cmd::kConfiguration, lang::kConfiguration},
    {cmd::kCompressionConfiguration, lang::kCompressionConfiguration},
    {cmd::kTagEditor, lang::kTagEditorMenu},
    {cmd::kReadOffset, lang::kReadOffsetMenu},
    {cmd::kMusicBrainz, lang::kMusicBrainzMenu},
    {cmd::kSelectMp3, lang::kSelectMp3},
    {cmd::kSelectOgg, lang::kSelectOgg},
    {cmd::kSelectFlac, lang::kSelectFlac},
    {cmd::kAspiInformation, lang::kAspiInformation},
    {cmd::kHomepage, lang::kHomepage},
    {cmd::kInformation, lang::kInformation},
};

// Set-up step 5: menu pictures.
inline constexpr IdEntry kMenuPictures[] = {
    {cmd::kHomepage, pic::kBitmapHomepage},
    {cmd::kInformation, pic::kBitmapInformation},
    {cmd::kConfiguration, pic::kBitmapConfiguration},
    {cmd::kSelectAll, pic::kBitmapSelectAll},
    {cmd::kUnselectAll, pic::kBitmapUnselectAll},
    {cmd::kQuit, pic::kBitmapQuit},
    {cmd::kReadToc, pic::kBitmapReadToc},
    {cmd::kCddbRequest, pic::kBitmapCddb},
    {cmd::kBurnBinCue, pic::kBitmapBurn},
    {cmd::kRipCompressed, pic::kBitmapRip},
    {cmd::kRipWav, pic::kBitmapRip},
    {cmd::kRipBinCue, pic::kBitmapRip},
    {cmd::kEraseDisk, pic::kBitmapErase},
    {cmd::kCompressionConfiguration, pic::kBitmapCompression},
};

// Set-up step 6.
inline constexpr IdEntry kLabelEntries[] = {
    {idc::kLabelDevice, lang::kLabelDevice}, {idc::kLabelArtist, lang::kLabelArtist},
    {idc::kLabelAlbum, lang::kLabelAlbum},   {idc::kLabelGenre, lang::kLabelGenre},
    {idc::kLabelYear, lang::kLabelYear},
};

// Set-up step 8: tooltips of the buttons.
inline constexpr IdEntry kTooltipEntries[] = {
    {idc::kReadToc, lang::kReadToc},
    {idc::kCddbLookup, lang::kCddbRequest},
    {idc::kRipWav, lang::kRipWav},
    {idc::kRipCompressed, lang::kRipCompressed},
    {idc::kStopRip, lang::kTipStopRip},
    {idc::kEject, lang::kTipEject},
    {idc::kConfiguration, lang::kTipConfiguration},
    {idc::kCompressionConfiguration, lang::kCompressionConfiguration},
    {idc::kClearView, lang::kClearView},
    {idc::kUnselectAll, lang::kUnselectAll},
    {idc::kSelectAll, lang::kSelectAll},
    {idc::kOpenOutputFolder, lang::kTipOpenOutputFolder},
    {idc::kListen, lang::kTipListen},
};

// Set-up step 9: the icon of every button but 1502.
inline constexpr IdEntry kButtonIcons[] = {
    {idc::kReadToc, pic::kIconReadToc},
    {idc::kCddbLookup, pic::kIconCddb},
    {idc::kRipWav, pic::kIconRipWav},
    {idc::kStopRip, pic::kIconStopRip},
    {idc::kEject, pic::kIconEject},
    {idc::kConfiguration, pic::kIconConfiguration},
    {idc::kCompressionConfiguration, pic::kIconCompressionConfiguration},
    {idc::kUnselectAll, pic::kIconUnselectAll},
    {idc::kSelectAll, pic::kIconSelectAll},
    {idc::kClearView, pic::kIconClearView},
    {idc::kOpenOutputFolder, pic::kIconOpenOutputFolder},
    {idc::kListen, pic::kIconListen},
    {idc::kStopListening, pic::kIconStopListening},
    {idc::kPauseResume, pic::kIconPauseResume},
    {idc::kNextTrack, pic::kIconNextTrack},
    {idc::kPreviousTrack, pic::kIconPreviousTrack},
};

// The state without a drive-access manager.
inline constexpr int kDriveButtons[] = {idc::kRipCompressed, idc::kReadToc,         idc::kCddbLookup,
                                 idc::kEject,         idc::kRipWav,          idc::kConfiguration,
                                 idc::kCompressionConfiguration, idc::kClearView, idc::kListen,
                                 idc::kStopListening, idc::kPauseResume,     idc::kPreviousTrack,
                                 idc::kNextTrack};
// Includes Read offset, which has no button in kDriveButtons. Bin/Cue ripping, burning, erasing,
// the tag editor and the format choices are not in this list.
inline constexpr int kDriveMenuCommands[] = {cmd::kConfiguration, cmd::kReadToc,       cmd::kCddbRequest,
                                             cmd::kClearView,     cmd::kRipCompressed, cmd::kRipWav,
                                             cmd::kReadOffset};

// While a job runs: the controls and menu commands a job depends on, in the
// order in which they are locked and unlocked. Eject and Erase Disk would
// take the disc from under the job: they are locked last.
inline constexpr int kJobControls[] = {idc::kRipCompressed, idc::kReadToc,       idc::kCddbLookup,
                                       idc::kRipWav,        idc::kConfiguration, idc::kCompressionConfiguration,
                                       idc::kClearView,     idc::kArtist,        idc::kAlbum,
                                       idc::kDriveList,     idc::kGenre,         idc::kYear,
                                       idc::kOpenOutputFolder, idc::kEject};
// The 14 job-locked commands end with Erase Disk, as the rule above requires. The compression
// configuration command is held apart in kJobLastMenuCommand so it comes after even that one.
// Quit, Language, MusicBrainz, the selection commands and the Information menu are absent.
inline constexpr int kJobMenuCommands[] = {cmd::kTagEditor,  cmd::kConfiguration, cmd::kReadToc,
                                           cmd::kCddbRequest, cmd::kRipCompressed, cmd::kRipWav,
                                           cmd::kClearView,  cmd::kRipBinCue,     cmd::kBurnBinCue,
                                           cmd::kSelectMp3,  cmd::kSelectOgg,     cmd::kSelectFlac,
                                           cmd::kReadOffset, cmd::kEraseDisk};
// These are the same five player buttons that kDriveButtons lists, kept apart from kJobControls.
inline constexpr int kJobPlayerControls[] = {idc::kListen, idc::kStopListening, idc::kPauseResume,
                                             idc::kPreviousTrack, idc::kNextTrack};
// Locked last.
inline constexpr int kJobLastMenuCommand = cmd::kCompressionConfiguration;

}  // namespace quillon::main_tables
