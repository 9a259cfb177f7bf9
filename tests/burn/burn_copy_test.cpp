// A burn carries the disc's description: an image whose cue file has
// pre-emphasis on track 1, a gap before track 2 only, an ISRC, an INDEX 02, a
// catalogue number and CD-Text (written into the lead-in), and one with audio
// hidden before track 1, are burnt to virtual blank CD-Rs through the real
// drive-access manager, and each burnt disc imaged again gives back the same
// cue file and the same bytes. A drive that cannot record CD-Text burns the
// first image without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "burn/burner.h"
#include "burn/cue_file.h"
#include "burn/headless_burn.h"
#include "burn/image_job.h"
#include "core/language.h"
#include "drive/aspi_manager.h"
#include "drive/drive_state.h"
#include "drive/scsi.h"
#include "drive/toc.h"
#include "tests/rip/null_drive_window.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_drive_layer.h"

namespace quillon::burn {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string run_tool(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "";
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
    pclose(p);
    return text;
}

struct QuietImageWindow : ImageWindow {
    void set_sector_text(const std::string&) override {}
    void set_percent(int) override {}
    void set_retry_text(const std::string&) override {}
    void finished(const std::string& e) override { error = e; }
    std::string error;
};

// Images in the disc-image tests: the tracks, and lines the burnt disc's own
// cue file must hold.
struct Original {
    const char* name;
    std::vector<ImageTrack> tracks;
    ImageDisc disc;
    std::vector<const char*> burnt_lines;
};

std::vector<Original> originals() {
    std::vector<Original> all(2);
    // Pre-emphasis on track 1, a gap before track 2 only, an ISRC, an INDEX
    // 02 and a catalogue number.
    all[0].name = "described";
    all[0].tracks = {{150, kControlPreEmphasis}, {150 + 475}, {150 + 800, kControlCopyPermitted}};
    all[0].tracks[1].index0 = 150 + 400;
    all[0].tracks[1].isrc = "USABC1234567";
    all[0].tracks[2].more_indexes = {150 + 950};
    all[0].disc.catalog = "0724384260927";
    // CD-Text of the album and the tracks, over several packs, with letters
    // beyond ASCII; track 2 has no title, track 3 no songwriter.
    all[0].disc.title = "Élan vital (édition remasterisée)";
    all[0].disc.performer = "Les Quillons";
    all[0].tracks[0].title = "Ouverture";
    all[0].tracks[0].performer = "Les Quillons";
    all[0].tracks[0].songwriter = "Zoë Brûlé";
    all[0].tracks[1].performer = "Les Quillons & invités";
    all[0].tracks[1].songwriter = "Anonyme";
    all[0].tracks[2].title = "Finale";
    all[0].tracks[2].performer = "Les Quillons";
    all[0].burnt_lines = {"CATALOG 0724384260927", "FLAGS PRE", "ISRC USABC1234567", "INDEX 00 00:05:25",
                          "INDEX 02 00:12:50", "TITLE \"Élan vital (édition remasterisée)\"",
                          "SONGWRITER \"Zoë Brûlé\"", "TITLE \"Finale\""};
    // Audio hidden before track 1's INDEX 01.
    all[1].name = "hidden";
    all[1].tracks = {{150 + 300, kControlFourChannel}, {150 + 700}};
    all[1].burnt_lines = {"INDEX 00 00:00:00", "INDEX 01 00:04:00", "FLAGS 4CH"};
    return all;
}

TEST(BurnCopy, BurntDiscImagesBackToTheSameCueFile) {
    const std::string dir = test::make_temp_dir("copy");
    ASSERT_TRUE(test::start_virtual_drive_layer("blank:cdr,image=" + dir + "/described;blank:cdr,image=" + dir +
                                                "/hidden;blank:cdr,cdtext=0,image=" + dir + "/nocdtext"));
    load_language_file(QUILLON_SOURCE_DIR "/data/Lang/VEL_English.lng");
    ASSERT_EQ(drive_table().count(), 3);
    const std::vector<Original> all = originals();
    for (size_t n = 0; n < all.size(); ++n) {
        const Original& original = all[n];
        SCOPED_TRACE(original.name);
        const DriveAddress address = drive_table().drives[n].address;

        const std::string src = dir + "/src" + original.name, copy = dir + "/copy" + original.name;
        fs::create_directories(src);
        fs::create_directories(copy);
        Bytes bin(1200 * kBytesPerFrame);
        for (size_t i = 0; i < bin.size(); ++i) bin[i] = static_cast<uint8_t>((i / kBytesPerFrame) * 7 + i % 251 + n);
        write_text(src + "/disc.bin", std::string(bin.begin(), bin.end()));
        const std::string cue = cue_text("disc.bin", original.tracks, original.disc);
        write_text(src + "/disc.cue", cue);

        HeadlessBurn burn = burn_cue_file(src + "/disc.cue", address);
        ASSERT_EQ(burn.outcome, BurnOutcome::completed) << burn.messages.back();
        const bool cd_text = !original.disc.title.empty();
        EXPECT_EQ(std::count(burn.messages.begin(), burn.messages.end(), language_text(burner_lang::kCdTextWritten)),
                  cd_text ? 1 : 0);
        // The burnt disc's own files hold what the cue sheet said.
        const std::string burnt = read_text(dir + "/" + original.name + ".cue");
        for (const char* line : original.burnt_lines)
            EXPECT_NE(burnt.find(line), std::string::npos) << line << " in\n" << burnt;

        // Close the tray the burn opened, read the disc and image it.
        ScsiRequest load(address, Cdb(0x1B, 6).put(4, 0x03));
        ASSERT_EQ(scsi_execute(load), kScsiStatusOk);
        test::NullDriveWindow window;
        track_table().clear();
        ASSERT_TRUE(read_toc(window, address));
        ImageJob job;
        job.address = address;
        job.chosen_path = copy + "/disc.bin";
        job.tracks = image_tracks(track_table());
        const TrackEntry& last = track_table().track(track_table().count() - 1);
        job.sector_total = last.start + last.length - kLeadInFrames;
        job.cancel = std::make_shared<std::atomic<uint8_t>>(0);
        auto image_window = std::make_shared<QuietImageWindow>();
        job.window = image_window;
        ASSERT_EQ(run_image_job(job), ImageOutcome::done) << image_window->error;

        EXPECT_EQ(read_text(copy + "/disc.cue"), cue);
        EXPECT_TRUE(read_text(copy + "/disc.bin") == std::string(bin.begin(), bin.end()));
        // A tool nobody here wrote sees the same track boundaries in both.
        const std::string points = run_tool("cuebreakpoints '" + src + "/disc.cue' 2>&1");
        EXPECT_EQ(run_tool("cuebreakpoints '" + copy + "/disc.cue' 2>&1"), points);
    }

    // A drive that does not record the lead-in's sub-channel burns the disc
    // without its CD-Text and says so; the rest of the description is kept.
    const std::string src = dir + "/srcdescribed";
    HeadlessBurn burn = burn_cue_file(src + "/disc.cue", drive_table().drives[2].address);
    ASSERT_EQ(burn.outcome, BurnOutcome::completed) << ::testing::PrintToString(burn.messages);
    EXPECT_NE(std::find(burn.messages.begin(), burn.messages.end(), language_text(burner_lang::kNoCdTextWriting)),
              burn.messages.end());
    const std::string burnt = read_text(dir + "/nocdtext.cue");
    EXPECT_EQ(burnt.find("TITLE"), std::string::npos) << burnt;
    EXPECT_NE(burnt.find("ISRC USABC1234567"), std::string::npos) << burnt;
    EXPECT_TRUE(read_text(dir + "/nocdtext.bin") == read_text(src + "/disc.bin"));
    test::stop_virtual_drive_layer();
}

}  // namespace
}  // namespace quillon::burn
