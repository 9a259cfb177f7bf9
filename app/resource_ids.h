// Numeric identifiers of the main window's resources: its dialog and
// controls, menus and commands, timer, pictures and the language entries it
// shows. Logic names them here instead of writing bare numbers.
#pragma once

// Ids that the drive layer and the rip job name too come from their headers,
// so each number is written once.
#include "drive/drive_window.h"
#include "rip/rip_job.h"

namespace quillon {

// Dialogs and menus.
namespace res {
inline constexpr int kMainDialog = 101;
inline constexpr int kTitleDialog = 113;
inline constexpr int kConfigurationDialog = 116;
inline constexpr int kCompressionDialog = 146;
inline constexpr int kTagEditorDialog = 159;
inline constexpr int kAboutBox = 168;
inline constexpr int kAspiWindow = 188;
inline constexpr int kBurnerDialog = 214;
inline constexpr int kEraseDialog = 229;
inline constexpr int kLanguageDialog = 230;
inline constexpr int kMainMenu = 109;
inline constexpr int kTrackPopupMenu = 175;
}  // namespace res

// Controls of the main window (dialog 101).
namespace idc {
inline constexpr int kStatic = -1;
inline constexpr int kStatusBar = 1;
inline constexpr int kStopRip = 1005;
inline constexpr int kArtist = 1016;
inline constexpr int kAlbum = 1017;
inline constexpr int kGenre = 1021;
inline constexpr int kYear = 1022;
inline constexpr int kRipWav = 1023;
inline constexpr int kEject = 1039;
inline constexpr int kConfiguration = 1040;
inline constexpr int kCompressionConfiguration = 1041;
inline constexpr int kUnselectAll = 1042;
inline constexpr int kSelectAll = 1043;
inline constexpr int kListen = 1044;
inline constexpr int kClearView = 1045;
inline constexpr int kOpenOutputFolder = 1047;
inline constexpr int kStopListening = 1048;
inline constexpr int kPauseResume = 1049;
inline constexpr int kNextTrack = 1050;
inline constexpr int kPreviousTrack = 1051;
inline constexpr int kDriveList = 1054;
inline constexpr int kBannerLink = 1071;
inline constexpr int kPositionScrollBar = 1090;
inline constexpr int kLabelDevice = 1129;
inline constexpr int kLabelArtist = 1130;
inline constexpr int kLabelAlbum = 1131;
inline constexpr int kLabelGenre = 1132;
inline constexpr int kLabelYear = 1133;
inline constexpr int kReadToc = 1500;
inline constexpr int kCddbLookup = 1501;
inline constexpr int kRipCompressed = 1502;
// The one-second player timer.
inline constexpr int kPlayerTimer = 1100;
}  // namespace idc

// Menu commands of menu 109 and pop-up menu 175.
namespace cmd {
inline constexpr int kQuit = 40001;
inline constexpr int kConfiguration = 40002;
inline constexpr int kSelectAll = 40008;
inline constexpr int kUnselectAll = 40009;
inline constexpr int kTagEditor = 40011;
inline constexpr int kReadToc = 40012;
inline constexpr int kCddbRequest = 40013;
inline constexpr int kRipCompressed = 40014;
inline constexpr int kRipWav = 40015;
inline constexpr int kClearView = 40016;
inline constexpr int kInformation = 40017;
inline constexpr int kEditTitle = 40019;
inline constexpr int kListenTrack = 40021;
inline constexpr int kAspiInformation = 40024;
inline constexpr int kHomepage = 40025;
inline constexpr int kCompressionConfiguration = 40028;
inline constexpr int kRipBinCue = 40031;
inline constexpr int kBurnBinCue = 40032;
inline constexpr int kSelectMp3 = 40033;
inline constexpr int kSelectOgg = 40034;
inline constexpr int kEraseDisk = 40035;
inline constexpr int kLanguage = 40036;
inline constexpr int kSelectFlac = 40037;
inline constexpr int kReadOffset = 40038;
inline constexpr int kMusicBrainz = 40039;
// The dialog's cancel command: the close box, system menu Close, Escape.
inline constexpr int kCancel = 2;
}  // namespace cmd

// Icons, bitmaps and the cursor, by resource number.
namespace pic {
inline constexpr int kIconReadToc = 111;
inline constexpr int kIconRipWav = 123;
inline constexpr int kIconCddb = 126;
inline constexpr int kIconStopRip = 141;
inline constexpr int kIconMp3 = 154;
inline constexpr int kIconSelectAll = 171;
inline constexpr int kIconUnselectAll = 172;
inline constexpr int kIconOpenOutputFolder = 198;
inline constexpr int kIconOgg = 207;
inline constexpr int kIconFlac = 254;
inline constexpr int kIconCompressionConfiguration = 274;
inline constexpr int kIconClearView = 275;
inline constexpr int kIconEject = 276;
inline constexpr int kIconListen = 277;
inline constexpr int kIconStopListening = 278;
inline constexpr int kIconPauseResume = 279;
inline constexpr int kIconPreviousTrack = 280;
inline constexpr int kIconNextTrack = 281;
inline constexpr int kIconConfiguration = 282;
inline constexpr int kLinkCursor = 187;
inline constexpr int kBitmapBanner = 248;
inline constexpr int kBitmapHomepage = 262;
inline constexpr int kBitmapInformation = 263;
inline constexpr int kBitmapConfiguration = 264;
inline constexpr int kBitmapSelectAll = 265;
inline constexpr int kBitmapUnselectAll = 266;
inline constexpr int kBitmapQuit = 267;
inline constexpr int kBitmapReadToc = 268;
inline constexpr int kBitmapCddb = 269;
inline constexpr int kBitmapBurn = 270;
inline constexpr int kBitmapRip = 271;
inline constexpr int kBitmapErase = 272;
inline constexpr int kBitmapCompression = 273;
}  // namespace pic

// Language entries the main window shows.
namespace lang {
inline constexpr int kMenuFile = 0;
inline constexpr int kQuit = 1;
inline constexpr int kMenuAction = 2;
inline constexpr int kReadToc = 3;
inline constexpr int kCddbRequest = 4;
inline constexpr int kRipCompressed = 5;
inline constexpr int kRipWav = 6;
inline constexpr int kRipBinCue = 7;
inline constexpr int kBurnBinCue = 8;
inline constexpr int kClearView = 9;
inline constexpr int kMenuEdit = 13;
inline constexpr int kSelectAll = 14;
inline constexpr int kUnselectAll = 15;
inline constexpr int kMenuOption = 17;
inline constexpr int kConfiguration = 18;
inline constexpr int kCompressionConfiguration = 19;
inline constexpr int kSelectMp3 = 20;
inline constexpr int kSelectOgg = 21;
inline constexpr int kMenuInformation = 22;
inline constexpr int kAspiInformation = 23;
inline constexpr int kHomepage = 24;
inline constexpr int kInformation = 25;
inline constexpr int kLabelDevice = 26;
inline constexpr int kLabelArtist = 27;
inline constexpr int kLabelAlbum = 28;
inline constexpr int kLabelGenre = 29;
inline constexpr int kLabelYear = 30;
inline constexpr int kTipStopRip = 31;
inline constexpr int kTipEject = 32;
inline constexpr int kTipConfiguration = 33;
inline constexpr int kTipOpenOutputFolder = 35;
inline constexpr int kTipListen = 36;
inline constexpr int kHeaderProgress = 38;
inline constexpr int kHeaderDuration = 39;
inline constexpr int kHeaderTitle = 40;
inline constexpr int kHeaderTrack = kLangTrackWord;
inline constexpr int kUnknownName = kLangUnknownField;
inline constexpr int kPlayingTrack = kLangPlayingTrack;
inline constexpr int kLength = kLangLengthPrefix;
inline constexpr int kTracks = kLangTracksSuffix;
inline constexpr int kPaused = kLangPaused;
inline constexpr int kNoTrackSelected = kLangNoTrackSelected;
inline constexpr int kNoTrackSelectedCaption = kLangNoTrackSelectedCaption;
inline constexpr int kAboutPage = 91;
inline constexpr int kTrackCountPrefix = kLangTracksPrefix;
inline constexpr int kNoTrackToListen = 93;
inline constexpr int kHomePage = 94;
inline constexpr int kEraseDisk = 144;
inline constexpr int kLanguage = 147;
inline constexpr int kEditTitle = 150;
inline constexpr int kListenTrack = 151;
inline constexpr int kSelectFlac = 153;
inline constexpr int kTagEditorMenu = 155;
inline constexpr int kReadOffsetMenu = 159;
inline constexpr int kMusicBrainzMenu = 176;
// What a rip proved (status bar and track list tooltips).
inline constexpr int kAccurateRipPrefix = 85;
inline constexpr int kTracksAccuratelyRipped = 86;
inline constexpr int kNotInDatabase = 87;
inline constexpr int kLookupFailed = 88;
inline constexpr int kNotAccurate = 89;
inline constexpr int kAccuratelyRippedConfidence = 90;
inline constexpr int kNotChecked = 95;
inline constexpr int kCtdbPrefix = 255;
inline constexpr int kNoMatch = 256;
// A job refused a drive another program holds: the entry, then the holder's
// process id in brackets when known, then a full stop.
inline constexpr int kDriveInUse = 188;
// The banner's tagline, drawn in the banner pictures.
inline constexpr int kBannerTagline = 190;
}  // namespace lang

}  // namespace quillon
