// A burn carries the disc's description: an image whose cue file has
// pre-emphasis on track 1, a gap before track 2 only, an ISRC, an INDEX 02 and
// a catalogue number is burnt to a virtual blank CD-R through the real
// drive-access manager, and the burnt disc imaged again gives back the same
// cue file and the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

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

TEST(BurnCopy, BurntDiscImagesBackToTheSameCueFile) {
    const std::string dir = test::make_temp_dir("copy");
    ASSERT_TRUE(test::start_virtual_drive_layer("blank:cdr,image=" + dir + "/burnt"));
    load_language_file(QUILLON_SOURCE_DIR "/data/Lang/VEL_English.lng");
    ASSERT_EQ(drive_table().count(), 1);
    const DriveAddress address = drive_table().drives[0].address;

    const std::string src = dir + "/src", copy = dir + "/copy";
    fs::create_directories(src);
    fs::create_directories(copy);
    Bytes bin(1200 * kBytesPerFrame);
    for (size_t i = 0; i < bin.size(); ++i) bin[i] = static_cast<uint8_t>((i / kBytesPerFrame) * 7 + i % 251);
    write_text(src + "/disc.bin", std::string(bin.begin(), bin.end()));
    std::vector<ImageTrack> tracks = {{150, kControlPreEmphasis}, {150 + 475}, {150 + 800, kControlCopyPermitted}};
    tracks[1].index0 = 150 + 400;
    tracks[1].isrc = "USABC1234567";
    tracks[2].more_indexes = {150 + 950};
    const std::string cue = cue_text("disc.bin", tracks, ImageDisc{"0724384260927", "", "", ""});
    write_text(src + "/disc.cue", cue);

    HeadlessBurn burn = burn_cue_file(src + "/disc.cue", address);
    ASSERT_EQ(burn.outcome, BurnOutcome::completed) << burn.messages.back();
    // The burnt disc's own files hold what the cue sheet said.
    const std::string burnt = read_text(dir + "/burnt.cue");
    for (const char* line : {"CATALOG 0724384260927", "FLAGS PRE", "ISRC USABC1234567", "INDEX 00 00:05:25",
                             "INDEX 02 00:12:50"}) {
        EXPECT_NE(burnt.find(line), std::string::npos) << line << " in\n" << burnt;
    }
    EXPECT_EQ(burnt.find("INDEX 00 00:00:00"), std::string::npos);  // no hidden audio before track 1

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
    test::stop_virtual_drive_layer();
}

}  // namespace
}  // namespace quillon::burn
