// The compression dialog (dialog 146, "Audio compression configuration"): a
// tab control over five pages (MP3 235, Ogg Vorbis 236, FLAC 241, Opus 243,
// and the reading page 242 with secure mode and its retries), the compression
// choice by four selection boxes, the loudness tags' box below the pages, and
// OK writing every value.
#pragma once

#include <memory>

#include <string>

#include "rip/compression_settings.h"

class QComboBox;
class QDialog;
class QWidget;

namespace quillon {

namespace compression_dialog {
inline constexpr int kDialog = 146;
inline constexpr int kMp3Page = 235;
inline constexpr int kOggPage = 236;
inline constexpr int kFlacPage = 241;
inline constexpr int kReadingPage = 242;
inline constexpr int kOpusPage = 243;
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kTabs = 1151;
// Selection boxes.
inline constexpr int kSelectMp3 = 1082;
inline constexpr int kSelectOgg = 1083;
inline constexpr int kSelectFlac = 1152;
inline constexpr int kSelectOpus = 1170;
// MP3 page.
inline constexpr int kMp3Bitrate = 1044;
inline constexpr int kMp3MaxBitrate = 1091;
inline constexpr int kMp3Channel = 1042;
inline constexpr int kMp3Quality = 1043;  // the encoder preset
inline constexpr int kMp3Frequency = 1090;
inline constexpr int kMp3Method = 1092;
inline constexpr int kMp3VbrQuality = 1093;
inline constexpr int kMp3Crc = 1123;
inline constexpr int kMp3Vbr = 1124;
inline constexpr int kMp3Copyright = 1125;
inline constexpr int kMp3Original = 1126;
inline constexpr int kMp3Private = 1127;
inline constexpr int kMp3VbrHeader = 1128;
inline constexpr int kMp3Logo = 1129;
// Ogg Vorbis page.
inline constexpr int kOggVbr = 1038;
inline constexpr int kOggFrequency = 1079;
inline constexpr int kOggChannel = 1080;
inline constexpr int kOggBitrate = 1081;
inline constexpr int kOggMinBitrate = 1084;
inline constexpr int kOggMaxBitrate = 1085;
inline constexpr int kOggQuality = 1086;
inline constexpr int kOggQualityEnabled = 1087;
inline constexpr int kOggQualityLabel = 1119;
inline constexpr int kOggLogo = 1130;
// FLAC page.
inline constexpr int kFlacLevel = 1153;
inline constexpr int kFlacLogo = 1154;
// Opus page.
inline constexpr int kOpusBitrate = 1171;
inline constexpr int kOpusMode = 1172;
inline constexpr int kOpusComplexity = 1173;
inline constexpr int kOpusBitrateLabel = 1175;
inline constexpr int kOpusModeLabel = 1176;
inline constexpr int kOpusComplexityLabel = 1177;
// Below the pages, for every format: the loudness tags ("ReplayGain"/"Enabled").
inline constexpr int kReplayGain = 1174;
// Reading page: secure mode ("Extraction"/"SecureMode") and its retries
// ("Extraction"/"Retries").
inline constexpr int kSecureMode = 1156;
inline constexpr int kRetriesLabel = 1157;
inline constexpr int kRetries = 1158;
// Pictures.
inline constexpr int kPictureOggChosen = 200;
inline constexpr int kPictureMp3Chosen = 201;
inline constexpr int kPictureOggUnchosen = 204;
inline constexpr int kPictureMp3Unchosen = 205;
inline constexpr int kPictureFlac = 253;
// Language entries.
inline constexpr int kLangSelectMp3 = 96;
inline constexpr int kLangSelectOgg = 97;
inline constexpr int kLangSelectFlac = 154;
inline constexpr int kLangCancel = 50;
inline constexpr int kLangOk = 62;
inline constexpr int kLangReadingTab = 156;
inline constexpr int kLangTitle = 193;
inline constexpr int kLangSecureMode = 157;
inline constexpr int kLangRetries = 158;
inline constexpr int kLangSelectOpus = 269;
inline constexpr int kLangOpusBitrate = 270;
inline constexpr int kLangOpusMode = 271;
inline constexpr int kLangOpusComplexity = 272;
inline constexpr int kLangReplayGain = 273;

// When a control is enabled, for one compression choice.
enum class Enabled {
    off,
    on,
    mp3_vbr,             // while MP3 VBR Enabled is checked
    ogg_quality,         // while Quality enabled is checked
    ogg_no_quality,      // while Quality enabled is not checked
    ogg_vbr_no_quality,  // while VBR Enabled is checked and Quality enabled is not
};

struct EnablingRule {
    int control;
    Enabled mp3, ogg, flac, opus;
};
}  // namespace compression_dialog

// The dialog, not yet run: `main_window` is enabled and raised when it
// closes. For run_compression_dialog and the tests of its pages.
std::unique_ptr<QDialog> make_compression_dialog(QWidget* main_window = nullptr);

// Runs the dialog modally without owner, with the main window disabled
// meanwhile; returns the compression choice held after it closed.
std::string run_compression_dialog(QWidget* main_window);

}  // namespace quillon
