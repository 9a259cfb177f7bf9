/*
 * Builds the audio compression dialog from constant control tables: a main window with a tab bar,
 * OK, Cancel and a ReplayGain box, and five pages (MP3, Ogg Vorbis, FLAC, Opus, reading) made as
 * embedded child dialogs at one offset, one visible per tab. The binding tables tie combo boxes
 * and check boxes to CompressionSettings fields, so the constructor loads the stored settings and
 * fills every control from them. The four select boxes act as one exclusive choice that drives the
 * enabling table and the logos. ok() reads every control back, writes each value under its
 * settings section and key, stores the extraction settings, replaces the compression settings and
 * accepts; done() then re-enables the main window.
 */
#include "rip/ui/compression_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

#include <span>

#include "toolkit/dialog_builder.h"
#include "toolkit/widget_texts.h"
#include "toolkit/modal.h"
#include "toolkit/pictures.h"
#include "core/language.h"
#include "core/list_search.h"
#include "core/read_offset.h"
#include "core/settings.h"
#include "platform/ui/dialog_units.h"
#include "rip/rip_job.h"

namespace quillon {

// A modal settings dialog; the settings are written only by ok(), so Cancel or closing the window
// leaves them as they were loaded.
class CompressionDialog : public QDialog {
    Q_OBJECT
public:
    // `main_window` is enabled and raised when the dialog closes.
    explicit CompressionDialog(QWidget* main_window = nullptr);

    // The choice the selection boxes show: "MP3", "OGG", "FLAC" or "OPUS".
    std::string selected_choice() const;

    // Called by both accept() and reject(), so every way of closing the dialog ends with the main
    // window enabled and raised.
    void done(int r) override;

private:
    // Makes `selection_box` the only checked select box, then updates the enabling and the logos
    // to match.
    void choose(int selection_box);
    void apply_enabling();
    void show_page(int tab);
    void show_logos();
    void show_quality_rate();
    void ok();

    // Stored as given (it may be null) and handed only to enable_and_raise in done().
    QWidget* main_window_;
    // Indexed by tab number: 0 MP3, 1 Ogg Vorbis, 2 FLAC, 3 Opus, 4 reading. show_page()
    // dereferences all five, so the constructor fills them before its first show_page().
    QWidget* pages_[5] = {};
};


namespace {

using namespace compression_dialog;
using K = ControlKind;

// The main window's own controls; the pages are separate tables placed inside the tab area.
constexpr DialogControl kDialogRows[] = {
    {kTabs, K::TabControl, 7, 7, 246, 182, ""},
    {kCancel, K::Button, 149, 195, 50, 14, "Cancel"},
    {kOk, K::DefaultButton, 203, 195, 50, 14, "OK"},
    {kReplayGain, K::CheckBox, 7, 197, 138, 10, "ReplayGain tags (loudness)"},
};
// The main window's size; kTitleBar and the rows are shared with build_dialog.
constexpr DialogTable kDialogTable{260, 216, kTitleBar, kDialogRows};

// Rows with control id -1 are labels that no code in this file looks up by id;
// set_resource_texts() reaches several of them by their English texts.
constexpr DialogControl kMp3Rows[] = {
    {kSelectMp3, K::CheckBox, 6, 4, 150, 10, "Select MP3 for Audio compression"},
    {kMp3Logo, K::Picture, 160, 0, 72, 24, "", 0, kPictureMp3Chosen},
    {-1, K::Label, 6, 32, 52, 8, "Bitrate"},
    {kMp3Bitrate, K::DropDownList, 60, 30, 50, 120, ""},
    {-1, K::Label, 6, 48, 52, 8, "Channel"},
    {kMp3Channel, K::DropDownList, 60, 46, 70, 80, ""},
    {kMp3Crc, K::CheckBox, 150, 30, 80, 10, "CRC"},
    {kMp3Copyright, K::CheckBox, 150, 42, 80, 10, "Copyright"},
    {kMp3Original, K::CheckBox, 150, 54, 80, 10, "Original"},
    {kMp3Private, K::CheckBox, 150, 66, 80, 10, "Private"},
    {kMp3Vbr, K::CheckBox, 6, 66, 90, 10, "VBR Enabled"},
    {-1, K::GroupBox, 3, 80, 230, 76, "VBR"},
    {-1, K::Label, 9, 94, 48, 8, "Method"},
    {kMp3Method, K::DropDownList, 60, 92, 60, 80, ""},
    {-1, K::Label, 126, 94, 44, 8, "VBR Quality"},
    {kMp3VbrQuality, K::DropDownList, 172, 92, 55, 120, ""},
    {-1, K::Label, 9, 110, 48, 8, "Max bitrate"},
    {kMp3MaxBitrate, K::DropDownList, 60, 108, 50, 120, ""},
    {-1, K::Label, 126, 110, 44, 8, "Frequency"},
    {kMp3Frequency, K::DropDownList, 172, 108, 55, 60, ""},
    {-1, K::Label, 9, 126, 48, 8, "Quality"},
    {kMp3Quality, K::DropDownList, 60, 124, 80, 150, ""},
    {kMp3VbrHeader, K::CheckBox, 9, 141, 110, 10, "Write VBR header"},
};

// kOggQualityLabel starts as "0.50" and is rewritten by show_quality_rate() with the text
// belonging to the chosen quality.
constexpr DialogControl kOggRows[] = {
    {kSelectOgg, K::CheckBox, 6, 4, 150, 10, "Select OGG Vorbis for Audio compression"},
    {kOggLogo, K::Picture, 160, 0, 72, 24, "", 0, kPictureOggChosen},
    {-1, K::Label, 6, 32, 72, 8, "Sampling frequency"},
    {kOggFrequency, K::DropDownList, 80, 30, 55, 120, ""},
    {-1, K::Label, 6, 48, 72, 8, "Channel"},
    {kOggChannel, K::DropDownList, 80, 46, 55, 40, ""},
    {kOggQualityEnabled, K::CheckBox, 6, 66, 72, 10, "Quality enabled"},
    {kOggQuality, K::DropDownList, 80, 64, 45, 120, ""},
    {kOggQualityLabel, K::Label, 132, 66, 60, 8, "0.50", kNoWrap},
    {kOggVbr, K::CheckBox, 6, 84, 72, 10, "VBR Enabled"},
    {-1, K::Label, 6, 102, 72, 8, "Nominal bitrate"},
    {kOggBitrate, K::DropDownList, 80, 100, 50, 120, ""},
    {-1, K::Label, 6, 118, 72, 8, "Min bitrate"},
    {kOggMinBitrate, K::DropDownList, 80, 116, 50, 120, ""},
    {-1, K::Label, 6, 134, 72, 8, "Max bitrate"},
    {kOggMaxBitrate, K::DropDownList, 80, 132, 50, 120, ""},
};

// The FLAC logo stays on kPictureFlac; show_logos() swaps only the MP3 and Ogg Vorbis logos.
constexpr DialogControl kFlacRows[] = {
    {kSelectFlac, K::CheckBox, 6, 4, 150, 10, "Select FLAC for Audio compression"},
    {kFlacLogo, K::Picture, 160, 0, 72, 24, "", 0, kPictureFlac},
    {-1, K::Label, 6, 42, 60, 8, "Compression"},
    {kFlacLevel, K::DropDownList, 70, 40, 100, 120, ""},
};

// Unlike the other pages, the Opus labels have ids, so the constructor can give them language
// texts.
constexpr DialogControl kOpusRows[] = {
    {kSelectOpus, K::CheckBox, 6, 4, 150, 10, "Select Opus for Audio compression"},
    {kOpusBitrateLabel, K::Label, 6, 32, 72, 8, "Bitrate (kbit/s)"},
    {kOpusBitrate, K::DropDownList, 80, 30, 50, 120, ""},
    {kOpusModeLabel, K::Label, 6, 48, 72, 8, "Mode"},
    {kOpusMode, K::DropDownList, 80, 46, 80, 60, ""},
    {kOpusComplexityLabel, K::Label, 6, 64, 72, 8, "Complexity"},
    {kOpusComplexity, K::DropDownList, 80, 62, 40, 120, ""},
};

// The retries edit is limited to three characters and enabled only while secure mode is checked;
// ok() still checks its range.
constexpr DialogControl kReadingRows[] = {
    {kSecureMode, K::CheckBox, 6, 6, 224, 10, "Secure mode: read every sector at least twice"},
    {kRetriesLabel, K::Label, 6, 26, 150, 8, "Re-reads of a sector that differs:", kNoWrap},
    {kRetries, K::Edit, 160, 24, 30, 12, "", kNumber},
};

// Every page has the same size, so the pages overlap exactly and switching tabs only changes which
// one is visible.
constexpr int kPageWidth = 236, kPageHeight = 158;
constexpr DialogTable kMp3Table{kPageWidth, kPageHeight, kTitleBar, kMp3Rows};
constexpr DialogTable kOggTable{kPageWidth, kPageHeight, kTitleBar, kOggRows};
constexpr DialogTable kFlacTable{kPageWidth, kPageHeight, kTitleBar, kFlacRows};
constexpr DialogTable kOpusTable{kPageWidth, kPageHeight, kTitleBar, kOpusRows};
constexpr DialogTable kReadingTable{kPageWidth, kPageHeight, kTitleBar, kReadingRows};
// The pages' top-left corner inside the main window, in dialog units; the constructor converts it
// to pixels once.
constexpr int kPageX = 12, kPageY = 25;

// The enabling rules: each control, when MP3, Ogg Vorbis, FLAC or Opus is
// chosen.
constexpr EnablingRule kEnablingRules[] = {
    {kMp3Bitrate, Enabled::on, Enabled::off, Enabled::off, Enabled::off},
    {kMp3Channel, Enabled::on, Enabled::off, Enabled::off, Enabled::off},
    {kMp3Crc, Enabled::on, Enabled::off, Enabled::off, Enabled::off},
    {kMp3Copyright, Enabled::on, Enabled::off, Enabled::off, Enabled::off},
    {kMp3Original, Enabled::on, Enabled::off, Enabled::off, Enabled::off},
    {kMp3Private, Enabled::on, Enabled::off, Enabled::off, Enabled::off},
    {kMp3Vbr, Enabled::on, Enabled::off, Enabled::off, Enabled::off},
    {kMp3Method, Enabled::mp3_vbr, Enabled::off, Enabled::off, Enabled::off},
    {kMp3VbrQuality, Enabled::mp3_vbr, Enabled::off, Enabled::off, Enabled::off},
    {kMp3MaxBitrate, Enabled::mp3_vbr, Enabled::off, Enabled::off, Enabled::off},
    {kMp3VbrHeader, Enabled::mp3_vbr, Enabled::off, Enabled::off, Enabled::off},
    {kMp3Frequency, Enabled::mp3_vbr, Enabled::off, Enabled::off, Enabled::off},
    {kMp3Quality, Enabled::mp3_vbr, Enabled::off, Enabled::off, Enabled::off},
    {kOggFrequency, Enabled::off, Enabled::on, Enabled::off, Enabled::off},
    {kOggChannel, Enabled::off, Enabled::on, Enabled::off, Enabled::off},
    {kOggQualityEnabled, Enabled::off, Enabled::on, Enabled::off, Enabled::off},
    {kOggQuality, Enabled::off, Enabled::ogg_quality, Enabled::off, Enabled::off},
    {kOggBitrate, Enabled::off, Enabled::ogg_no_quality, Enabled::off, Enabled::off},
    {kOggVbr, Enabled::off, Enabled::ogg_no_quality, Enabled::off, Enabled::off},
    {kOggMinBitrate, Enabled::off, Enabled::ogg_vbr_no_quality, Enabled::off, Enabled::off},
    {kOggMaxBitrate, Enabled::off, Enabled::ogg_vbr_no_quality, Enabled::off, Enabled::off},
    {kFlacLevel, Enabled::off, Enabled::off, Enabled::on, Enabled::off},
    {kOpusBitrate, Enabled::off, Enabled::off, Enabled::off, Enabled::on},
    {kOpusMode, Enabled::off, Enabled::off, Enabled::off, Enabled::on},
    {kOpusComplexity, Enabled::off, Enabled::off, Enabled::off, Enabled::on},
};

// A list, the key's default it falls back to, and the value it edits.
struct ListBinding {
    // The combo box's control id.
    int control;
    // The box's items in order; an item's index in the box is its index here, since each box is
    // filled once from these entries.
    std::span<const std::string_view> entries;
    // The value used when the stored value is not in `entries` or the box has no selection.
    const char* fallback;
    // Returns the address of the field inside the given settings, so one captureless function
    // serves any settings object.
    std::string* (*value)(CompressionSettings&);
};

using S = CompressionSettings;
// Used only by the constructor to fill and select the lists; ok() reads the same boxes back
// through separate list_value() calls. The Ogg quality list is missing here because its label also
// has to follow the selection.
const ListBinding kLists[] = {
    {kMp3Bitrate, lists::kBitrates, "160", [](S& s) { return &s.mp3.bitrate; }},
    {kMp3MaxBitrate, lists::kBitrates, "160", [](S& s) { return &s.mp3.vbr_bitrate; }},
    {kMp3Channel, lists::kMp3Channels, "Joint-Stereo", [](S& s) { return &s.mp3.channel; }},
    {kMp3Quality, lists::kMp3Presets, "Normal", [](S& s) { return &s.mp3.preset; }},
    {kMp3Frequency, lists::kMp3Frequencies, "44100", [](S& s) { return &s.mp3.frequency; }},
    {kMp3Method, lists::kMp3Methods, "Default", [](S& s) { return &s.mp3.vbr_method; }},
    {kMp3VbrQuality, lists::kMp3VbrQualities, "VBR-7", [](S& s) { return &s.mp3.vbr_quality; }},
    {kOggFrequency, lists::kOggFrequencies, "44100", [](S& s) { return &s.ogg.frequency; }},
    {kOggChannel, lists::kOggChannels, "Stereo", [](S& s) { return &s.ogg.channel; }},
    {kOggBitrate, lists::kBitrates, "160", [](S& s) { return &s.ogg.bitrate; }},
    {kOggMinBitrate, lists::kBitrates, "160", [](S& s) { return &s.ogg.min_bitrate; }},
    {kOggMaxBitrate, lists::kBitrates, "160", [](S& s) { return &s.ogg.max_bitrate; }},
    {kFlacLevel, lists::kFlacLevels, "Level 5 (Recommanded)", [](S& s) { return &s.flac.compression; }},
    {kOpusBitrate, lists::kOpusBitrates, "160", [](S& s) { return &s.opus.bitrate; }},
    {kOpusMode, lists::kOpusModes, "VBR", [](S& s) { return &s.opus.mode; }},
    {kOpusComplexity, lists::kOpusComplexities, "10", [](S& s) { return &s.opus.complexity; }},
};

// A check box and the settings flag it shows, reached as in ListBinding.
struct FlagBinding {
    int control;
    bool* (*value)(CompressionSettings&);
};
// Used only by the constructor; kReplayGain is on the main window, the others on the MP3 and Ogg
// Vorbis pages.
const FlagBinding kFlags[] = {
    {kMp3Crc, [](S& s) { return &s.mp3.crc; }},
    {kMp3Copyright, [](S& s) { return &s.mp3.copyright; }},
    {kMp3Original, [](S& s) { return &s.mp3.original; }},
    {kMp3Private, [](S& s) { return &s.mp3.private_bit; }},
    {kMp3Vbr, [](S& s) { return &s.mp3.vbr; }},
    {kMp3VbrHeader, [](S& s) { return &s.mp3.vbr_header; }},
    {kOggVbr, [](S& s) { return &s.ogg.vbr; }},
    {kOggQualityEnabled, [](S& s) { return &s.ogg.quality; }},
    {kReplayGain, [](S& s) { return &s.replaygain; }},
};

// Passes the length explicitly, so the view need not end in a null byte.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// Appends, so calling it on a box that already has items would shift the indexes away from
// `entries`.
void fill(QComboBox* box, std::span<const std::string_view> entries) {
    for (std::string_view e : entries) box->addItem(qs(e));
}

// A null box, no selection (-1) or an index past the entries gives `fallback`; for example, index
// 2 of a five-entry list gives entries[2], and -1 gives the fallback.
std::string selected_text(QComboBox* box, std::span<const std::string_view> entries, const char* fallback) {
    const int i = box ? box->currentIndex() : -1;
    return i >= 0 && i < static_cast<int>(entries.size()) ? std::string(entries[static_cast<size_t>(i)])
                                                          : std::string(fallback);
}

// The form the MP3 and Ogg flags are stored in; the ReplayGain flag is stored as "true"/"false"
// instead.
const char* flag_text(bool on) { return on ? "1" : "0"; }

}  // namespace

// The steps depend on their order: the page controls can only be found after the pages are built,
// and the signals are connected last so that filling the controls fires none of the handlers.
CompressionDialog::CompressionDialog(QWidget* main_window) : main_window_(main_window) {
    // The client widget returned here becomes the parent of every page.
    QWidget* client = build_dialog(this, kDialogTable, QStringLiteral("Audio compression configuration"), kDialog);

    // 1. Tabs and texts.
    auto* tabs = control<QTabBar>(this, kTabs);
    // The tabs are added in the same order as the pages_ slots, so a tab's index selects its page.
    tabs->addTab(QStringLiteral("Mp3"));
    tabs->addTab(QStringLiteral("Ogg Vorbis"));
    tabs->addTab(QStringLiteral("Flac"));
    tabs->addTab(QStringLiteral("Opus"));
    tabs->addTab(qs(language_text(kLangReadingTab)));
    // The bar was sized before it had tabs.
    tabs->resize(tabs->width(), tabs->sizeHint().height());
    // Only the main window's buttons are set here; the page controls get their texts after the
    // pages exist.
    set_language_text(this, kCancel, kLangCancel);
    set_language_text(this, kOk, kLangOk);

    // 2. The pages, Ogg Vorbis, MP3, FLAC, Opus; the MP3 page shows first.
    const struct {
        // The page's index in pages_ and the index of its tab.
        int slot;
        const DialogTable* table;
        // The number passed to build_dialog together with the page's table.
        int number;
    } pages[] = {{1, &kOggTable, kOggPage},
                 {0, &kMp3Table, kMp3Page},
                 {2, &kFlacTable, kFlacPage},
                 {3, &kOpusTable, kOpusPage},
                 {4, &kReadingTable, kReadingPage}};
    // A 1x1 rectangle is converted only to get its top-left corner: the shared pixel offset of
    // every page.
    const QPoint at = ui::dialog_units_to_pixels(QRect(kPageX, kPageY, 1, 1), static_cast<QWidget*>(this)).topLeft();
    for (const auto& p : pages) {
        // Each page is a QDialog so that build_dialog can build it; the Qt::Widget flag makes it
        // an embedded child instead of a window, and move() then places it relative to the client.
        auto* page = new QDialog(client);
        build_dialog(page, *p.table, QString(), p.number);
        page->setWindowFlags(Qt::Widget);
        page->move(at);
        // The loop order (Ogg Vorbis first) differs from the slot order, so pages_ is filled by
        // slot, not by loop position.
        pages_[p.slot] = page;
    }
    set_language_text(this, kSelectMp3, kLangSelectMp3);
    set_language_text(this, kSelectOgg, kLangSelectOgg);
    set_language_text(this, kSelectFlac, kLangSelectFlac);
    set_language_text(this, kSelectOpus, kLangSelectOpus);
    set_language_text(this, kOpusBitrateLabel, kLangOpusBitrate);
    set_language_text(this, kOpusModeLabel, kLangOpusMode);
    set_language_text(this, kOpusComplexityLabel, kLangOpusComplexity);
    set_language_text(this, kReplayGain, kLangReplayGain);
    set_language_text(this, kSecureMode, kLangSecureMode);
    set_language_text(this, kRetriesLabel, kLangRetries);
    // The pages' labels by their resource texts, and the caption.
    const ResourceText resource_texts[] = {
        {"Bitrate", 194},         {"Channel", 195},     {"Quality", 196},     {"Max bitrate", 197},
        {"Min bitrate", 198},     {"Frequency", 199},   {"VBR Enabled", 200}, {"VBR Quality", 201},
        {"Nominal bitrate", 202}, {"Sampling frequency", 189},
    };
    // Relabels the page labels listed above, each given by its English text and a resource number.
    set_resource_texts(this, resource_texts);
    // An empty language text keeps the English title set by build_dialog.
    if (const std::string title = language_text(kLangTitle); !title.empty()) setWindowTitle(qs(title));
    // Hides every page but the MP3 one, matching the tab bar's first tab.
    show_page(0);

    // The reading settings.
    const ExtractionSettings extraction = read_extraction_settings();
    control<QCheckBox>(this, kSecureMode)->setChecked(extraction.secure);
    auto* retries = control<QLineEdit>(this, kRetries);
    retries->setText(QString::number(extraction.retries));
    // Three characters allow at most "999"; ok() narrows this to its own range.
    retries->setMaxLength(3);
    // The retries field follows secure mode both now and, through the toggled signal, on every
    // later change.
    retries->setEnabled(extraction.secure);
    connect(control<QCheckBox>(this, kSecureMode), &QCheckBox::toggled, retries, &QWidget::setEnabled);

    // 3. The settings, 4. the lists with their values.
    load_compression_settings();
    CompressionSettings s = compression_settings();
    for (const ListBinding& l : kLists) {
        auto* box = control<QComboBox>(this, l.control);
        fill(box, l.entries);
        // Selects the stored value's position in the list, or the fallback's position when the
        // stored value is not found.
        box->setCurrentIndex(list_position(l.entries, *l.value(s), l.fallback));
    }
    auto* quality = control<QComboBox>(this, kOggQuality);
    fill(quality, lists::kOggQualities);
    // The quality list is filled here rather than through kLists because the label beside it has
    // to follow the selection.
    quality->setCurrentIndex(find_list_value(lists::kOggQualities, s.ogg.quality_rate));
    // Called by hand because the currentIndexChanged handler is only connected further down, so
    // the selection above did not update the label.
    show_quality_rate();

    // 5. Check boxes.
    for (const FlagBinding& f : kFlags) control<QCheckBox>(this, f.control)->setChecked(*f.value(s));

    // 6. The choice, its enabling rules and the logos.
    const RipFormat format = rip_format_for_choice(s.choice);
    control<QCheckBox>(this, kSelectMp3)->setChecked(format == RipFormat::mp3);
    control<QCheckBox>(this, kSelectOgg)->setChecked(format == RipFormat::ogg);
    control<QCheckBox>(this, kSelectFlac)->setChecked(format == RipFormat::flac);
    control<QCheckBox>(this, kSelectOpus)->setChecked(format == RipFormat::opus);
    // Runs after the flags are set, because the rules read the MP3 VBR, Ogg VBR and Ogg quality
    // boxes.
    apply_enabling();
    show_logos();

    // clicked fires only for user clicks, so the setChecked() calls inside choose() do not
    // re-enter it; a click that unchecks the checked box is undone, because choose() checks the
    // clicked box again.
    for (int box : {kSelectMp3, kSelectOgg, kSelectFlac, kSelectOpus})
        connect(control<QCheckBox>(this, box), &QCheckBox::clicked, this, [this, box] { choose(box); });
    // The three boxes the conditional enabling rules depend on; changing any of them re-runs the
    // rules.
    for (int box : {kMp3Vbr, kOggVbr, kOggQualityEnabled})
        connect(control<QCheckBox>(this, box), &QCheckBox::clicked, this, [this] { apply_enabling(); });
    // Connected after the initial selection, so the label only follows later user changes.
    connect(quality, &QComboBox::currentIndexChanged, this, [this] { show_quality_rate(); });
    connect(tabs, &QTabBar::currentChanged, this, [this](int tab) { show_page(tab); });
    connect(control<QPushButton>(this, kOk), &QPushButton::clicked, this, [this] { ok(); });
    // Cancel rejects without writing any setting.
    connect(control<QPushButton>(this, kCancel), &QPushButton::clicked, this, &QDialog::reject);
}

// Tests MP3, then OGG, then OPUS; with none of them checked the answer is "FLAC". control() takes
// a non-const dialog, hence the cast.
std::string CompressionDialog::selected_choice() const {
    auto* self = const_cast<CompressionDialog*>(this);
    if (control<QCheckBox>(self, kSelectMp3)->isChecked()) return "MP3";
    if (control<QCheckBox>(self, kSelectOgg)->isChecked()) return "OGG";
    if (control<QCheckBox>(self, kSelectOpus)->isChecked()) return "OPUS";
    return "FLAC";
}

void CompressionDialog::choose(int selection_box) {
    for (int box : {kSelectMp3, kSelectOgg, kSelectFlac, kSelectOpus})
        control<QCheckBox>(this, box)->setChecked(box == selection_box);
    apply_enabling();
    show_logos();
}

// The rule column is picked by the current choice, and conditional entries are resolved from the
// check boxes. For example, with OGG chosen, quality on and VBR on: kOggQuality is enabled, while
// kOggBitrate, kOggVbr, kOggMinBitrate and kOggMaxBitrate are disabled, since each needs quality
// off.
void CompressionDialog::apply_enabling() {
    const std::string choice = selected_choice();
    const bool mp3_vbr = control<QCheckBox>(this, kMp3Vbr)->isChecked();
    const bool ogg_quality = control<QCheckBox>(this, kOggQualityEnabled)->isChecked();
    const bool ogg_vbr = control<QCheckBox>(this, kOggVbr)->isChecked();
    for (const EnablingRule& rule : kEnablingRules) {
        const Enabled e = choice == "MP3"    ? rule.mp3
                          : choice == "OGG"  ? rule.ogg
                          : choice == "OPUS" ? rule.opus
                                             : rule.flac;
        bool on = false;
        switch (e) {
            case Enabled::off: on = false; break;
            case Enabled::on: on = true; break;
            case Enabled::mp3_vbr: on = mp3_vbr; break;
            case Enabled::ogg_quality: on = ogg_quality; break;
            case Enabled::ogg_no_quality: on = !ogg_quality; break;
            case Enabled::ogg_vbr_no_quality: on = ogg_vbr && !ogg_quality; break;
        }
        // A rule whose control cannot be found is skipped.
        if (auto* w = control<QWidget>(this, rule.control)) w->setEnabled(on);
    }
}

// A tab index outside 0 to 4 hides every page.
void CompressionDialog::show_page(int tab) {
    for (int i = 0; i < 5; ++i) pages_[i]->setVisible(i == tab);
}

// Only the MP3 and Ogg Vorbis logos have a chosen and an unchosen picture; each is redrawn at its
// label's current size.
void CompressionDialog::show_logos() {
    const std::string choice = selected_choice();
    const struct {
        int label, chosen, unchosen;
        bool is_chosen;
    } logos[] = {{kMp3Logo, kPictureMp3Chosen, kPictureMp3Unchosen, choice == "MP3"},
                 {kOggLogo, kPictureOggChosen, kPictureOggUnchosen, choice == "OGG"}};
    for (const auto& l : logos) {
        auto* label = control<QLabel>(this, l.label);
        const int picture = l.is_chosen ? l.chosen : l.unchosen;
        label->setPixmap(pictures::bitmap(picture, label->size()));
        // Records on the label which picture it now shows.
        label->setProperty("picture", picture);
    }
}

// The label shows kOggQualityBitrates at the index of the selected quality; an index outside that
// list (such as -1) leaves the label as it is.
void CompressionDialog::show_quality_rate() {
    const int i = control<QComboBox>(this, kOggQuality)->currentIndex();
    if (i >= 0 && i < static_cast<int>(lists::kOggQualityBitrates.size()))
        set_control_text(this, kOggQualityLabel, qs(lists::kOggQualityBitrates[static_cast<size_t>(i)]));
}

// Starts from the current settings and overwrites each field from its control, storing each one
// under its section and key as it goes; set_compression_settings() then replaces the whole object.
void CompressionDialog::ok() {
    CompressionSettings s = compression_settings();
    // Reads a combo box through selected_text(), so a box without a selection stores the fallback
    // given here.
    auto list_value = [this](int id, std::span<const std::string_view> entries, const char* fallback) {
        return selected_text(control<QComboBox>(this, id), entries, fallback);
    };
    auto checked = [this](int id) { return control<QCheckBox>(this, id)->isChecked(); };
    // Every value goes through write_setting() as text; flags are converted with flag_text()
    // first.
    auto store = [](const char* section, const char* key, const std::string& value) {
        write_setting(section, key, value);
    };

    // 1. MP3.
    s.mp3.bitrate = list_value(kMp3Bitrate, lists::kBitrates, "160");
    s.mp3.vbr_bitrate = list_value(kMp3MaxBitrate, lists::kBitrates, "160");
    s.mp3.channel = list_value(kMp3Channel, lists::kMp3Channels, "Joint-stereo");
    s.mp3.preset = list_value(kMp3Quality, lists::kMp3Presets, "NORMAL");
    s.mp3.vbr_method = list_value(kMp3Method, lists::kMp3Methods, "Default");
    s.mp3.vbr_quality = list_value(kMp3VbrQuality, lists::kMp3VbrQualities, "VBR-7");
    s.mp3.crc = checked(kMp3Crc);
    s.mp3.vbr = checked(kMp3Vbr);
    s.mp3.vbr_header = checked(kMp3VbrHeader);
    s.mp3.copyright = checked(kMp3Copyright);
    s.mp3.original = checked(kMp3Original);
    s.mp3.private_bit = checked(kMp3Private);
    s.mp3.frequency = list_value(kMp3Frequency, lists::kMp3Frequencies, "44100");
    store("MP3", "Bitrate", s.mp3.bitrate);
    store("MP3", "VBRBitrate", s.mp3.vbr_bitrate);
    store("MP3", "Channel", s.mp3.channel);
    store("MP3", "Present", s.mp3.preset);
    store("MP3", "VBRMETHOD", s.mp3.vbr_method);
    store("MP3", "VBRQUALITY", s.mp3.vbr_quality);
    store("MP3", "CRC", flag_text(s.mp3.crc));
    store("MP3", "VBR", flag_text(s.mp3.vbr));
    store("MP3", "VBRHEADER", flag_text(s.mp3.vbr_header));
    store("MP3", "COPYRIGHT", flag_text(s.mp3.copyright));
    store("MP3", "ORIGINAL", flag_text(s.mp3.original));
    store("MP3", "PRIVATE", flag_text(s.mp3.private_bit));
    store("MP3", "Frequency", s.mp3.frequency);

    // 2. Ogg Vorbis.
    s.ogg.quality_rate = list_value(kOggQuality, lists::kOggQualities, "0.50");
    s.ogg.frequency = list_value(kOggFrequency, lists::kOggFrequencies, "44100");
    s.ogg.channel = list_value(kOggChannel, lists::kOggChannels, "Stereo");
    s.ogg.bitrate = list_value(kOggBitrate, lists::kBitrates, "160");
    s.ogg.min_bitrate = list_value(kOggMinBitrate, lists::kBitrates, "160");
    s.ogg.max_bitrate = list_value(kOggMaxBitrate, lists::kBitrates, "160");
    store("Ogg", "QUALITYRATE", s.ogg.quality_rate);
    store("Ogg", "Frequency", s.ogg.frequency);
    store("Ogg", "Channel", s.ogg.channel);
    store("Ogg", "Bitrate", s.ogg.bitrate);
    store("Ogg", "MinBitrate", s.ogg.min_bitrate);
    store("Ogg", "MaxBitrate", s.ogg.max_bitrate);

    // 3. The choice, 4. the Ogg flags, 5. the FLAC level.
    s.choice = selected_choice();
    store("COMPRESSION", "Select", s.choice);
    s.ogg.vbr = checked(kOggVbr);
    s.ogg.quality = checked(kOggQualityEnabled);
    store("Ogg", "VBR", flag_text(s.ogg.vbr));
    store("Ogg", "QUALITY", flag_text(s.ogg.quality));
    s.flac.compression = list_value(kFlacLevel, lists::kFlacLevels, "Level 5 (Recommanded)");
    store("FLAC", "COMPRESSION", s.flac.compression);

    // Opus, and the loudness tags of every format.
    s.opus.bitrate = list_value(kOpusBitrate, lists::kOpusBitrates, "160");
    s.opus.mode = list_value(kOpusMode, lists::kOpusModes, "VBR");
    s.opus.complexity = list_value(kOpusComplexity, lists::kOpusComplexities, "10");
    s.replaygain = checked(kReplayGain);
    store("Opus", "Bitrate", s.opus.bitrate);
    store("Opus", "Mode", s.opus.mode);
    store("Opus", "Complexity", s.opus.complexity);
    // The only flag stored as "true"/"false" rather than "1"/"0".
    store("ReplayGain", "Enabled", s.replaygain ? "true" : "false");

    // 6. Secure mode and its retries (1 to 100; anything else keeps 16).
    ExtractionSettings extraction;
    extraction.secure = checked(kSecureMode);
    bool number = false;
    // Examples: "50" parses and is in range, so it is kept; "0" parses but is below 1, and "abc"
    // fails to parse, so both become kDefaultRetries.
    const int retries = control<QLineEdit>(this, kRetries)->text().toInt(&number);
    extraction.retries = number && retries >= 1 && retries <= kMaxRetries ? retries : kDefaultRetries;
    store_extraction_settings(extraction);

    // Set after all the writes, so the in-memory settings match what was stored.
    set_compression_settings(s);
    // 7. The output-format marks follow the choice the window receives
    // (run_compression_dialog's result); 8. close.
    accept();
}

// QDialog::done() closes first; enable_and_raise() then receives main_window_ as it was given.
void CompressionDialog::done(int r) {
    QDialog::done(r);
    enable_and_raise(main_window_);
}

// The main window is locked for the dialog's lifetime. The result is read from the settings, so OK
// returns the new choice and Cancel returns the choice that was loaded.
std::string run_compression_dialog(QWidget* main_window) {
    WindowLock lock(main_window);
    CompressionDialog dlg(main_window);
    run_dialog(dlg);
    return compression_settings().choice;
}

// Builds the dialog without running it or locking the main window; the caller owns it and decides
// how it is shown.
std::unique_ptr<QDialog> make_compression_dialog(QWidget* main_window) {
    return std::make_unique<CompressionDialog>(main_window);
}


}  // namespace quillon

#include "compression_dialog.moc"
