// The compression dialog (146): what it shows for stored values (hand-edited
// ones included), its enabling rules, its tabs, and OK writing every value.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>

#include <filesystem>

#include "rip/ui/compression_dialog.h"
#include "toolkit/dialog_builder.h"
#include "app/main_window.h"
#include "core/app_paths.h"
#include "core/settings.h"
#include "platform/profile/profile.h"
#include "tests/app/test_dialogs_support.h"

namespace quillon {
namespace {

using namespace compression_dialog;
using test::entry;

// Tests drive the compression dialog from make_compression_dialog against the fixture's own
// settings file, which SetUp deletes so each test starts from defaults plus whatever it seeds with
// write_setting. Some tests hold the dialog and act on its controls by id. Others install a runner
// with set_dialog_runner, so run_compression_dialog passes the open dialog to a lambda that acts,
// clicks OK and returns the result; the runner is reset to nullptr afterwards. Checks read back
// combo texts, box states and stored keys. Setting is one section, key and value triple, used both
// to seed the file and to list expected writes.
struct Setting {
    const char* section;
    const char* key;
    const char* value;
};

// Each test gets a fresh language app folder and app paths, and the settings file is removed so no
// values carry over between tests; TearDown clears the language table.
class CompressionDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::make_language_app_folder();
        make_app_paths();
        // Cached so stored() reads the very file the dialog writes.
        ini_ = app_paths()->settings_path;
        std::filesystem::remove(ini_);
    }
    void TearDown() override { clear_language_table(); }

    // Returns the text the combo shows, which can differ from the stored value it was resolved
    // from.
    std::string shown(QDialog& d, int id) {
        return control<QComboBox>(&d, id)->currentText().toStdString();
    }
    bool checked(QDialog& d, int id) { return control<QCheckBox>(&d, id)->isChecked(); }
    void click(QDialog& d, int id) { control<QAbstractButton>(&d, id)->click(); }
    // The "missing" fallback tells an absent key apart from one stored empty.
    std::string stored(const char* section, const char* key) { return profile::read(section, key, "missing", ini_); }

    std::string ini_;
};

TEST_F(CompressionDialogTest, ShowsWhatTheStoredValuesSelect) {
    // Several seeds are not list items as written ("Default", lower-case "extreme", an empty CRC,
    // "abc", "99999", "OGGx"), so the expectations below show how the dialog resolves each one.
    const Setting values[] = {
        {"MP3", "Bitrate", "8"},            {"MP3", "VBRBitrate", "32"},
        {"MP3", "VBRQUALITY", "Default"},   {"MP3", "Present", "extreme"},
        {"MP3", "CRC", ""},                 {"Ogg", "Channel", "Mono"},
        {"Ogg", "QUALITYRATE", "0.7"},      {"Ogg", "Frequency", ""},
        {"Ogg", "Bitrate", "abc"},          {"Ogg", "MinBitrate", "99999"},
        {"Flac", "Compression", "Level 8"}, {"COMPRESSION", "Select", "OGGx"},
    };
    // Written before the dialog is built, because the dialog reads the settings while it is built.
    for (const Setting& v : values) write_setting(v.section, v.key, v.value);
    const auto dialog = make_compression_dialog();
    QDialog& d = *dialog;
    EXPECT_EQ(d.objectName(), "dialog146");
    // Each encoder page is a child QDialog named "dialog" followed by its page number.
    for (int page : {kMp3Page, kOggPage, kFlacPage, kOpusPage})
        EXPECT_NE(d.findChild<QDialog*>(QStringLiteral("dialog%1").arg(page)), nullptr) << page;
    const struct {
        int id;
        const char* text;
    } lists[] = {
        {kMp3Bitrate, "8"},          {kMp3MaxBitrate, "32"},      {kMp3VbrQuality, "VBR-7"},
        {kMp3Channel, "Joint-stereo"}, {kMp3Quality, "EXTREME"},  {kMp3Method, "Default"},
        {kMp3Frequency, "44100"},    {kOggChannel, "Stereo"},     {kOggQuality, "0.70"},
        {kOggFrequency, "44100"},    {kOggBitrate, "160"},        {kOggMinBitrate, "160"},
        {kFlacLevel, "Level 8 (Best)"},
    };
    // Traced resolutions: VBRQUALITY "Default" shows "VBR-7", "extreme" shows "EXTREME", 0.7 shows
    // "0.70", the Ogg bitrates "abc" and "99999" both show "160", an empty Frequency shows
    // "44100", and Channel "Mono" shows "Stereo".
    for (const auto& l : lists) EXPECT_EQ(shown(d, l.id), l.text) << l.id;
    // The label next to the Ogg quality list gives the bitrate for the selected quality: 0.70
    // gives 224 Kbps.
    EXPECT_EQ(control_text(&d, kOggQualityLabel).toStdString(), "224 Kbps");
    // An empty stored CRC value still leaves the box checked, and "OGGx" still selects Ogg.
    EXPECT_TRUE(checked(d, kMp3Crc));
    EXPECT_TRUE(checked(d, kSelectOgg));
    EXPECT_FALSE(checked(d, kSelectMp3));
    // Control texts come from the numbered language entries, which entry() reads for comparison.
    EXPECT_EQ(control_text(&d, kSelectMp3).toStdString(), entry(96));
    EXPECT_EQ(control_text(&d, kSelectOgg).toStdString(), entry(97));
    EXPECT_EQ(control_text(&d, kSelectFlac).toStdString(), entry(154));
    EXPECT_EQ(control_text(&d, kOk).toStdString(), entry(62));
    EXPECT_EQ(control_text(&d, kCancel).toStdString(), entry(50));
    // Only the chosen encoder's logo has its chosen form.
    EXPECT_EQ(control<QLabel>(&d, kMp3Logo)->property("picture").toInt(), kPictureMp3Unchosen);
    // The MP3 and Ogg logos expose which picture they show through a "picture" property; for FLAC
    // the test only checks that a pixmap is set.
    EXPECT_EQ(control<QLabel>(&d, kOggLogo)->property("picture").toInt(), kPictureOggChosen);
    EXPECT_FALSE(control<QLabel>(&d, kFlacLogo)->pixmap().isNull());

    // Tabs: Mp3 first whatever the choice; a tab shows its page alone.
    auto* tabs = control<QTabBar>(&d, kTabs);
    // Five tabs: the four encoder pages in order, then the reading page.
    ASSERT_EQ(tabs->count(), 5);
    EXPECT_EQ(tabs->tabText(3), "Opus");
    EXPECT_EQ(tabs->tabText(4).toStdString(), entry(156));
    // A bar shorter than its size hint would clip the tab texts.
    EXPECT_GE(tabs->height(), tabs->sizeHint().height());  // the tab texts show
    EXPECT_EQ(tabs->tabText(1), "Ogg Vorbis");
    auto page = [&](int n) { return d.findChild<QDialog*>(QStringLiteral("dialog%1").arg(n)); };
    // Ogg is the stored choice, yet the Mp3 page is the one shown at first.
    EXPECT_FALSE(page(kMp3Page)->isHidden());
    EXPECT_TRUE(page(kOggPage)->isHidden());
    // Each tab change hides the previous page and shows only the new one: index 2 is Flac, 3 is
    // Opus, 4 is the reading page.
    tabs->setCurrentIndex(2);
    EXPECT_TRUE(page(kMp3Page)->isHidden());
    EXPECT_FALSE(page(kFlacPage)->isHidden());
    tabs->setCurrentIndex(3);
    EXPECT_TRUE(page(kFlacPage)->isHidden());
    EXPECT_FALSE(page(kOpusPage)->isHidden());
    tabs->setCurrentIndex(4);
    EXPECT_TRUE(page(kOpusPage)->isHidden());
    EXPECT_FALSE(page(kReadingPage)->isHidden());
}

TEST_F(CompressionDialogTest, SecureModeAndItsRetriesOnTheReadingPage) {
    {
        // The scope destroys this dialog before the stored values are checked.
        const auto dialog = make_compression_dialog();
        QDialog& d = *dialog;
        // Retries shows "16" and stays disabled until secure mode is switched on.
        EXPECT_FALSE(checked(d, kSecureMode));  // burst mode unless switched on
        EXPECT_EQ(control_text(&d, kSecureMode).toStdString(), entry(157));
        EXPECT_EQ(control_text(&d, kRetriesLabel).toStdString(), entry(158));
        EXPECT_EQ(control_text(&d, kRetries), "16");
        EXPECT_FALSE(control<QWidget>(&d, kRetries)->isEnabled());
        click(d, kSecureMode);
        EXPECT_TRUE(control<QWidget>(&d, kRetries)->isEnabled());
        // With secure mode on, OK stores SecureMode "true" and Retries "5".
        set_control_text(&d, kRetries, "5");
        click(d, kOk);
    }
    EXPECT_EQ(stored("Extraction", "SecureMode"), "true");
    EXPECT_EQ(stored("Extraction", "Retries"), "5");
    // A retry count outside 1..100 keeps the default; Cancel writes nothing.
    for (const char* typed : {"0", "101", ""}) {
        const auto dialog = make_compression_dialog();
        QDialog& d = *dialog;
        EXPECT_TRUE(checked(d, kSecureMode));
        set_control_text(&d, kRetries, typed);
        click(d, kOk);
        // "16" replaces the earlier "5", so a count of 0, 101 or nothing is stored as the default
        // rather than left as it was.
        EXPECT_EQ(stored("Extraction", "Retries"), "16") << typed;
    }
    const auto dialog = make_compression_dialog();
    QDialog& d = *dialog;
    // The click switches secure mode off, but Cancel discards it, so "true" stays stored.
    click(d, kSecureMode);
    click(d, kCancel);
    EXPECT_EQ(stored("Extraction", "SecureMode"), "true");
}

// The enabling rules of the description, for each choice and state of the
// three boxes that govern them.
TEST_F(CompressionDialogTest, EnablingRulesFollowTheChoiceAndTheBoxes) {
    // One dialog serves all 32 combinations of choice and box states; each pass sets the three
    // boxes first and then clicks the choice, and the checks expect that click to have applied the
    // rules.
    const auto dialog = make_compression_dialog();
    QDialog& d = *dialog;
    const int mp3_always[] = {kMp3Bitrate, kMp3Channel, kMp3Crc, kMp3Copyright, kMp3Original, kMp3Private, kMp3Vbr};
    const int mp3_vbr[] = {kMp3Method, kMp3VbrQuality, kMp3MaxBitrate, kMp3VbrHeader, kMp3Frequency, kMp3Quality};
    const int ogg_always[] = {kOggFrequency, kOggChannel, kOggQualityEnabled};
    const int opus_always[] = {kOpusBitrate, kOpusMode, kOpusComplexity};
    for (int choice : {kSelectMp3, kSelectOgg, kSelectFlac, kSelectOpus}) {
        for (int state = 0; state < 8; ++state) {
            // Bit 0 is MP3 VBR, bit 1 Ogg quality mode, bit 2 Ogg VBR; e.g. state 5 has MP3 VBR
            // and Ogg VBR on and Ogg quality mode off.
            const bool mp3v = state & 1, oggq = state & 2, oggv = state & 4;
            control<QCheckBox>(&d, kMp3Vbr)->setChecked(mp3v);
            control<QCheckBox>(&d, kOggQualityEnabled)->setChecked(oggq);
            control<QCheckBox>(&d, kOggVbr)->setChecked(oggv);
            click(d, choice);
            SCOPED_TRACE(std::to_string(choice) + " state " + std::to_string(state));
            const bool mp3 = choice == kSelectMp3, ogg = choice == kSelectOgg, flac = choice == kSelectFlac,
                       opus = choice == kSelectOpus;
            auto on = [&](int id) { return control<QWidget>(&d, id)->isEnabled(); };
            for (int id : mp3_always) EXPECT_EQ(on(id), mp3) << id;
            for (int id : mp3_vbr) EXPECT_EQ(on(id), mp3 && mp3v) << id;
            for (int id : ogg_always) EXPECT_EQ(on(id), ogg) << id;
            // Ogg quality mode and bitrate mode exclude each other: the quality list needs the
            // box, while the bitrate list and the VBR box need it off; min and max bitrate also
            // need VBR.
            EXPECT_EQ(on(kOggQuality), ogg && oggq);
            EXPECT_EQ(on(kOggBitrate), ogg && !oggq);
            EXPECT_EQ(on(kOggVbr), ogg && !oggq);
            EXPECT_EQ(on(kOggMinBitrate), ogg && oggv && !oggq);
            EXPECT_EQ(on(kOggMaxBitrate), ogg && oggv && !oggq);
            EXPECT_EQ(on(kFlacLevel), flac);
            for (int id : opus_always) EXPECT_EQ(on(id), opus) << id;
            // The replay gain box and all four choice boxes stay enabled whatever the choice, and
            // only the clicked choice is checked, so the boxes act as one choice.
            EXPECT_TRUE(on(kReplayGain));
            for (int box : {kSelectMp3, kSelectOgg, kSelectFlac, kSelectOpus}) {
                EXPECT_TRUE(on(box));
                EXPECT_EQ(checked(d, box), box == choice);
            }
        }
    }
    // Clicking the boxes themselves re-applies the rules.
    click(d, kSelectOgg);
    // setChecked puts the box on, then the click turns it off and must by itself re-apply the
    // rules, enabling the bitrate list again.
    control<QCheckBox>(&d, kOggQualityEnabled)->setChecked(true);
    click(d, kOggQualityEnabled);  // now unchecked
    EXPECT_TRUE(control<QWidget>(&d, kOggBitrate)->isEnabled());
    EXPECT_FALSE(control<QWidget>(&d, kOggQuality)->isEnabled());
}

TEST_F(CompressionDialogTest, OkWritesEveryValueAndCancelNothing) {
    write_setting("MP3", "Bitrate", "8");
    // 0.55 matches no item in the quality list; OK later stores "0.50".
    write_setting("Ogg", "QUALITYRATE", "0.55");  // no entry: none selected
    {
        const auto dialog = make_compression_dialog();
        QDialog& d = *dialog;
        // After Cancel, Bitrate is still 8 and Channel reads "Joint-Stereo", spelled unlike the
        // "Joint-stereo" that OK writes below.
        click(d, kCancel);
    }
    EXPECT_EQ(stored("MP3", "Bitrate"), "8");
    EXPECT_EQ(stored("MP3", "Channel"), "Joint-Stereo");

    QWidget main;
    // The runner gets the open dialog in place of a modal run; main must stay disabled while it
    // runs and be enabled again afterwards.
    set_dialog_runner([&](QDialog& dlg) {
        QDialog& d = dlg;
        EXPECT_FALSE(main.isEnabled());
        // VBR is clicked before FLAC is chosen, while the MP3 controls are still enabled.
        click(d, kMp3Vbr);  // enabled while MP3 is the choice
        click(d, kSelectFlac);
        control<QComboBox>(&d, kMp3Quality)->setCurrentIndex(9);  // EXTREME
        // Index 0 of the FLAC list is stored as "Level 0 (Fast)".
        control<QComboBox>(&d, kFlacLevel)->setCurrentIndex(0);
        click(d, kOk);
        return dlg.result();
    });
    // The return value is the chosen encoder's name, the same text stored under
    // COMPRESSION/Select.
    EXPECT_EQ(run_compression_dialog(&main), "FLAC");
    set_dialog_runner(nullptr);
    EXPECT_TRUE(main.isEnabled());
    // OK writes every encoder's section, not only the chosen one: the MP3 values, including the
    // VBR set while MP3 was chosen, are stored alongside Select "FLAC".
    const Setting expected[] = {
        {"MP3", "Bitrate", "8"},        {"MP3", "VBRBitrate", "160"},
        {"MP3", "Channel", "Joint-stereo"}, {"MP3", "Present", "EXTREME"},
        {"MP3", "Frequency", "44100"},  {"MP3", "VBRMETHOD", "Default"},
        {"MP3", "VBRQUALITY", "VBR-7"}, {"MP3", "CRC", "0"},
        {"MP3", "VBR", "1"},            {"MP3", "VBRHEADER", "1"},  // on by default: gapless data
        {"COMPRESSION", "Select", "FLAC"}, {"Ogg", "QUALITYRATE", "0.50"},
        {"Ogg", "Frequency", "44100"},  {"Ogg", "Channel", "Stereo"},
        {"Ogg", "VBR", "0"},            {"Ogg", "QUALITY", "1"},
        {"Flac", "Compression", "Level 0 (Fast)"},
    };
    for (const Setting& e : expected) EXPECT_EQ(stored(e.section, e.key), e.value) << e.key;
    // OK also updates the settings held in memory.
    EXPECT_EQ(compression_settings().mp3.preset, "EXTREME");
    EXPECT_EQ(compression_settings().choice, "FLAC");
}

// The Opus page: its texts, its lists from the stored values (hand-edited
// ones resolved), the choice, and OK writing the "Opus" keys and the
// loudness box.
TEST_F(CompressionDialogTest, OpusPageAndTheLoudnessBox) {
    // Hand-edited seeds: "cbr" in lower case, complexity 12 above the list, and replay gain stored
    // off.
    const Setting values[] = {
        {"Opus", "Bitrate", "96"}, {"Opus", "Mode", "cbr"}, {"Opus", "Complexity", "12"},
        {"COMPRESSION", "Select", "OPUS"}, {"ReplayGain", "Enabled", "false"},
    };
    for (const Setting& v : values) write_setting(v.section, v.key, v.value);
    QWidget main;
    set_dialog_runner([&](QDialog& d) {
        EXPECT_EQ(shown(d, kOpusBitrate), "96");
        EXPECT_EQ(shown(d, kOpusMode), "CBR");
        // The complexity 12 resolves to 10, the last item of the list.
        EXPECT_EQ(shown(d, kOpusComplexity), "10");
        // Thirteen bitrates, from "32" at index 0 to "256" at index 12.
        EXPECT_EQ(control<QComboBox>(&d, kOpusBitrate)->count(), 13);  // 32 to 256
        EXPECT_EQ(control<QComboBox>(&d, kOpusBitrate)->itemText(0), "32");
        EXPECT_EQ(control<QComboBox>(&d, kOpusBitrate)->itemText(12), "256");
        EXPECT_TRUE(checked(d, kSelectOpus));
        EXPECT_FALSE(checked(d, kSelectFlac));
        EXPECT_FALSE(checked(d, kReplayGain));
        const struct {
            int id, entry;
        } texts[] = {{kSelectOpus, 269}, {kOpusBitrateLabel, 270}, {kOpusModeLabel, 271},
                     {kOpusComplexityLabel, 272}, {kReplayGain, 273}};
        for (const auto& t : texts) EXPECT_EQ(control_text(&d, t.id).toStdString(), entry(t.entry)) << t.id;
        // From the stored values these select bitrate "32", mode "Constrained VBR" and complexity
        // "5".
        control<QComboBox>(&d, kOpusBitrate)->setCurrentIndex(0);
        control<QComboBox>(&d, kOpusMode)->setCurrentIndex(1);
        control<QComboBox>(&d, kOpusComplexity)->setCurrentIndex(5);
        // Switches the loudness box on, so OK stores "true" in place of "false".
        click(d, kReplayGain);
        click(d, kOk);
        return d.result();
    });
    EXPECT_EQ(run_compression_dialog(&main), "OPUS");
    set_dialog_runner(nullptr);
    const Setting expected[] = {
        {"Opus", "Bitrate", "32"}, {"Opus", "Mode", "Constrained VBR"}, {"Opus", "Complexity", "5"},
        {"COMPRESSION", "Select", "OPUS"}, {"ReplayGain", "Enabled", "true"},
    };
    for (const Setting& e : expected) EXPECT_EQ(stored(e.section, e.key), e.value) << e.key;
    // The in-memory settings follow OK as well.
    EXPECT_TRUE(compression_settings().replaygain);
    EXPECT_EQ(compression_settings().opus.mode, "Constrained VBR");
}

}  // namespace
}  // namespace quillon
