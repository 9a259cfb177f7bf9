// Image creation and burning through the real drive-access manager
// (libwnaspi32.so) and its virtual drives: audio discs copied into images,
// our images burnt to virtual blank discs and read back, and the refusals of
// the medium check. The manager reads its drive list once per process, so
// every drive the tests use is set up here at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "burn/burner.h"
#include "burn/headless_burn.h"
#include "burn/image_job.h"
#include "burn/medium.h"
#include "core/language.h"
#include "drive/aspi_manager.h"
#include "drive/audio_reader.h"
#include "drive/disc_commands.h"
#include "drive/drive_state.h"
#include "drive/scsi.h"
#include "drive/toc.h"
#include "drivecmd/caskwell.h"
#include "platform/dynlib/dynlib.h"
#include "tests/rip/null_drive_window.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_drive_layer.h"
#include "vdrive/disc_image.h"

namespace quillon::burn {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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

// A source disc: its tracks, and FLAGS lines put into its cue file.
struct SourceDisc {
    const char* name;
    std::vector<vdrive::AudioTrackSpec> tracks;
    std::vector<const char*> flags;  // per track, "" for none
};

// Drives, in the order of QUILLON_VIRTUAL_DRIVES.
enum Drive {
    kThreeTracks,   // pre-gap on track 2, pre-emphasis and copy-permitted tracks
    kOneTrack,
    kTwelveTracks,
    kTwentyFive,    // a 25-sector disc: blocks of 10, 10, 1, 1, 1, 1, 1
    kBadSector,     // kThreeTracks with sector 1100 unreadable
    kBlankCdr,
    kBlankCdrTestWrite,
    kBlankCdrCancel,
    kUsedCdrw,
    kDvd,
    kIso,
    kRewritable,    // a blank CD-RW, burnt, erased and burnt again
    kSmallBlank,    // a blank CD-R of 10 000 sectors
    kExactBlank,    // a blank CD-R of 20 000 sectors
    kCdExtra,       // two audio tracks, then a data track in a second session
    kDriveCount
};

const SourceDisc kDiscs[] = {
    {"three", {{1037}, {523, 150}, {777}}, {"", "FLAGS PRE", "FLAGS DCP"}},
    {"one", {{400}}, {""}},
    {"twelve", std::vector<vdrive::AudioTrackSpec>(12, {160}), {}},
    {"tiny", {{25}}, {""}},
};

// Entry N of the drive list is target N % 8, LUN N / 8, and the scan goes by
// target, then LUN: the position of entry N in the drive table.
int index_of(int drive) {
    for (int i = 0; i < drive_table().count(); ++i) {
        const DriveAddress& a = drive_table().drives[static_cast<size_t>(i)].address;
        if (a.target == drive % 8 && a.lun == drive / 8) return i;
    }
    return -1;
}

DriveAddress address(int drive) { return drive_table().drives.at(static_cast<size_t>(index_of(drive))).address; }

// Closes the tray again after the burn's eject (START STOP UNIT, load).
void load_disc(int drive) {
    ScsiRequest request(address(drive), Cdb(0x1B, 6).put(4, 0x03));
    ASSERT_EQ(scsi_execute(request), kScsiStatusOk);
}

class BurnE2e : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = test::make_temp_dir("burn");
        std::string drives;
        for (const SourceDisc& disc : kDiscs) {
            std::string cue = vdrive::write_audio_disc(dir, disc.name, disc.tracks);
            std::string text = read_text(cue);
            for (size_t t = 0; t < disc.flags.size(); ++t) {
                if (*disc.flags[t] == 0) continue;
                char line[32];
                std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n", static_cast<int>(t + 1));
                text.replace(text.find(line), std::strlen(line), std::string(line) + "    " + disc.flags[t] + "\n");
            }
            if (std::string(disc.name) == "three") {
                // What a pressed disc says about itself: catalogue number,
                // CD-Text (one character outside ASCII) and an ISRC.
                text = "CATALOG 0724384260927\nPERFORMER \"The Band\"\nTITLE \"Caf\xC3\xA9\"\n" + text;
                const std::string two = "  TRACK 02 AUDIO\n";
                text.replace(text.find(two), two.size(), two + "    TITLE \"Second\"\n    ISRC USABC1234567\n");
            }
            write_text(cue, text);
            drives += "cue:" + cue + ";";
        }
        drives += "cue:" + dir + "/three.cue,bad=1100-1100;";
        drives += "blank:cdr,image=" + dir + "/burnt;";
        drives += "blank:cdr,image=" + dir + "/testwrite;";
        drives += "blank:cdr,image=" + dir + "/cancelled;";
        drives += "used:cdrw,blankms=0,image=" + dir + "/rw;";
        drives += "dvd;";
        test::write_data_iso(dir + "/data.iso");
        drives += "iso:" + dir + "/data.iso;";
        drives += "blank:cdrw,blankms=200,image=" + dir + "/rewritten;";
        drives += "blank:cdr,sectors=10000,image=" + dir + "/small;";
        drives += "blank:cdr,sectors=20000,image=" + dir + "/exact;";
        vdrive::write_audio_disc(dir, "extra", {{600}, {450}});
        write_text(dir + "/extra_data.bin", std::string(300 * 2352, '\x5A'));
        write_text(dir + "/cdextra.cue", "REM SESSION 01\nFILE \"extra.bin\" BINARY\n"
                                         "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                         "  TRACK 02 AUDIO\n    INDEX 01 00:08:00\n"
                                         "REM SESSION 02\nFILE \"extra_data.bin\" BINARY\n"
                                         "  TRACK 03 MODE1/2352\n    INDEX 01 00:00:00\n");
        drives += "cue:" + dir + "/cdextra.cue";
        started = test::start_virtual_drive_layer(drives);
        load_language_file(QUILLON_SOURCE_DIR "/data/Lang/VEL_English.lng");
    }
    static void TearDownTestSuite() { test::stop_virtual_drive_layer(); }
    void SetUp() override {
        ASSERT_TRUE(started);
        ASSERT_EQ(drive_table().count(), kDriveCount);
        out = test::make_temp_dir("out");
    }


    // Reads the table of contents of a drive into the track table.
    static void read_disc(int drive) {
        test::NullDriveWindow window;
        track_table().clear();
        ASSERT_TRUE(read_toc(window, address(drive)));
    }

    static Bytes read_all(int drive, int sectors) {
        Bytes audio;
        RangeReadCallbacks callbacks;
        callbacks.consume = [&](std::span<const uint8_t> block, int, int) {
            audio.insert(audio.end(), block.begin(), block.end());
            return true;
        };
        read_sector_range(address(drive), 0, sectors, ReadFailureRule::end, callbacks);
        return audio;
    }

    static std::string dir;
    static bool started;
    std::string out;
};

std::string BurnE2e::dir;


bool BurnE2e::started = false;

// What the image thread showed.
struct ImageRecorder : ImageWindow {
    std::mutex m;
    std::vector<std::string> sectors, retries;
    std::vector<std::string> errors, notes;
    int finished_calls = 0;
    std::function<void(ImageRecorder&)> on_sector;
    std::function<void(ImageRecorder&)> on_retry;
    void set_sector_text(const std::string& t) override {
        sectors.push_back(t);
        if (on_sector) on_sector(*this);
    }
    void set_percent(int) override {}
    void set_retry_text(const std::string& t) override {
        retries.push_back(t);
        if (on_retry) on_retry(*this);
    }
    void finished(const std::string& error) override {
        ++finished_calls;
        errors.push_back(error);
    }
    void note(const std::string& text) override { notes.push_back(text); }
};

ImageJob image_job(int drive, const std::string& path, std::shared_ptr<ImageRecorder> recorder) {
    ImageJob job;
    job.address = address(drive);
    job.chosen_path = path;
    job.tracks = image_tracks(track_table());
    const TrackEntry& last = track_table().track(track_table().count() - 1);
    job.sector_total = last.start + last.length - kLeadInFrames;
    job.cancel = std::make_shared<std::atomic<uint8_t>>(0);
    job.window = std::move(recorder);
    return job;
}

TEST_F(BurnE2e, ImagesEqualTheDiscAndTheirCueFilesAreExact) {
    const struct {
        int drive;
        const char* name;
        const char* cue;
        size_t sector_texts;
    } cases[] = {
        {kThreeTracks, "three",
         "CATALOG 0724384260927\r\nPERFORMER \"The Band\"\r\nTITLE \"Caf\xC3\xA9\"\r\n"
         "FILE \"three.bin\" BINARY\r\n"
         "  TRACK 1 AUDIO\r\n    INDEX 01 00:00:00\r\n"
         "  TRACK 2 AUDIO\r\n    TITLE \"Second\"\r\n    FLAGS PRE\r\n    ISRC USABC1234567\r\n"
         "    INDEX 00 00:13:62\r\n    INDEX 01 00:15:62\r\n"
         "  TRACK 3 AUDIO\r\n    FLAGS DCP\r\n    INDEX 01 00:22:60\r\n",
         248 + 7},
        {kOneTrack, "one", "FILE \"one.bin\" BINARY\r\n  TRACK 1 AUDIO\r\n    INDEX 01 00:00:00\r\n", 40},
        {kTwentyFive, "tiny", "FILE \"tiny.bin\" BINARY\r\n  TRACK 1 AUDIO\r\n    INDEX 01 00:00:00\r\n", 7},
        {kTwelveTracks, "twelve", nullptr, 192},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        read_disc(c.drive);
        auto recorder = std::make_shared<ImageRecorder>();
        const std::string chosen = out + "/" + c.name + ".bin";
        EXPECT_EQ(run_image_job(image_job(c.drive, chosen, recorder)), ImageOutcome::done);
        EXPECT_EQ(recorder->errors, std::vector<std::string>{""});
        EXPECT_TRUE(read_bytes(chosen) == read_bytes(dir + "/" + c.name + ".bin"));
        EXPECT_EQ(recorder->sectors.size(), c.sector_texts);
        if (c.cue) {
            EXPECT_EQ(read_text(out + "/" + c.name + ".cue"), c.cue);
        }
    }
    // Track 10 and over count without a leading zero.
    const std::string twelve = read_text(out + "/twelve.cue");
    EXPECT_NE(twelve.find("  TRACK 9 AUDIO\r\n"), std::string::npos);
    // A disc without gaps gets no INDEX 00 at all.
    EXPECT_NE(twelve.find("  TRACK 12 AUDIO\r\n    INDEX 01 00:23:35\r\n"), std::string::npos);
    EXPECT_EQ(twelve.find("INDEX 00"), std::string::npos);
    EXPECT_EQ(read_bytes(out + "/tiny.bin").size(), 58800u);
    EXPECT_FALSE(fs::exists(out + "/three.cue.part"));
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

// Other tools read our cue files with the same track boundaries, and bchunk
// cuts the same audio out of the image as our own reading of the cue file.
TEST_F(BurnE2e, PeersReadOurCueFiles) {
    read_disc(kThreeTracks);
    ASSERT_EQ(run_image_job(image_job(kThreeTracks, out + "/peer.bin", std::make_shared<ImageRecorder>())),
              ImageOutcome::done);
    EXPECT_EQ(run_tool("cuebreakpoints '" + out + "/peer.cue'"), "0:15.62\n0:22.60\n");  // frames 1187, 1710

    CueError error;
    const auto reading = read_cue_text(read_text(out + "/peer.cue"), &error);
    ASSERT_TRUE(reading) << error.text;
    const Bytes image = read_bytes(out + "/peer.bin");
    run_tool("cd '" + out + "' && bchunk -w peer.bin peer.cue part 2>&1");
    const size_t sectors = image.size() / kBytesPerFrame;
    for (size_t i = 0; i < reading->index1_frames.size(); ++i) {
        SCOPED_TRACE(i);
        const size_t from = static_cast<size_t>(reading->index1_frames[i]);
        // bchunk ends a track where the next one's pre-gap (INDEX 00) begins:
        // track 3 has none.
        const size_t ends[] = {1037, 1710, sectors};
        const size_t to = ends[i];
        char name[32];
        std::snprintf(name, sizeof name, "/part%02d.wav", static_cast<int>(i + 1));
        const Bytes wav = read_bytes(out + name);
        ASSERT_GT(wav.size(), 44u);
        const Bytes expected(image.begin() + static_cast<long>(from * kBytesPerFrame),
                             image.begin() + static_cast<long>(to * kBytesPerFrame));
        EXPECT_TRUE(Bytes(wav.begin() + 44, wav.end()) == expected) << wav.size() - 44 << " " << expected.size();
    }
}

TEST_F(BurnE2e, CancelledCopyLeavesNoFile) {
    read_disc(kThreeTracks);
    write_text(out + "/c.bin", "old image");
    write_text(out + "/c.cue", "old cue");
    auto recorder = std::make_shared<ImageRecorder>();
    ImageJob job = image_job(kThreeTracks, out + "/c.bin", recorder);
    auto cancel = job.cancel;
    recorder->on_sector = [cancel](ImageRecorder&) { cancel->store(1); };
    EXPECT_EQ(run_image_job(job), ImageOutcome::cancelled);
    EXPECT_EQ(recorder->sectors, std::vector<std::string>{"10 / 2487"});
    EXPECT_EQ(recorder->finished_calls, 1);
    EXPECT_EQ(cancel->load(), 0);
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(BurnE2e, UnreadableSectorIsRetriedAndShownUntilCancelled) {
    read_disc(kBadSector);
    auto recorder = std::make_shared<ImageRecorder>();
    ImageJob job = image_job(kBadSector, out + "/bad.bin", recorder);
    auto cancel = job.cancel;
    recorder->on_retry = [cancel](ImageRecorder& r) {
        if (r.retries.size() == 3) cancel->store(1);
    };
    EXPECT_EQ(run_image_job(job), ImageOutcome::cancelled);
    ASSERT_EQ(recorder->retries.size(), 3u);
    EXPECT_EQ(recorder->retries[0], "Sectors 1100 to 1109 cannot be read: trying again (1 failure)");
    EXPECT_EQ(recorder->retries[2], "Sectors 1100 to 1109 cannot be read: trying again (3 failures)");
    EXPECT_EQ(recorder->sectors.back(), "1100 / 2487");
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(BurnE2e, VerifDataTellsDataDiscsFromAudioDiscs) {
    const DriveAddress iso = address(kIso), audio = address(kThreeTracks);
    EXPECT_EQ(VerifData(iso.host_adapter, iso.target, iso.lun), CASKWELL_DATA);
    EXPECT_EQ(VerifData(audio.host_adapter, audio.target, audio.lun), CASKWELL_NO_DATA);
}

// The burner dialog as the burner logic sees it.
struct BurnerRecorder : BurnerWindow {
    std::recursive_mutex m;
    std::vector<std::pair<std::string, MessageIcon>> messages;
    std::string cue;
    int burner = 0;
    bool proof = true, test = false, burn_enabled = false, burning = false;
    std::vector<std::string> speeds;
    int speed_selected = -1;
    std::array<bool, 5> icons{};
    std::function<void(BurnerRecorder&, const std::string&)> on_text;
    std::atomic<uint8_t>* cancel = nullptr;

    std::string text(int entry) override { return language_text(entry); }
    void clear_messages() override { messages.clear(); }
    void add_message(const std::string& t, MessageIcon icon) override { messages.emplace_back(t, icon); }
    std::string cue_path() override { return cue; }
    void set_cue_path(const std::string& p) override { cue = p; }
    void set_control_text(int, const std::string& t) override {
        if (on_text) on_text(*this, t);
    }
    void set_progress(int) override {}
    void set_medium_icons(bool cd, bool cdr, bool cdrw, bool dvd, bool can_burn) override {
        icons = {cd, cdr, cdrw, dvd, can_burn};
    }
    void set_speed_list(const std::vector<std::string>& e, int selected) override {
        speeds = e;
        speed_selected = selected;
    }
    std::string speed_text() override {
        return speed_selected >= 0 ? speeds[static_cast<size_t>(speed_selected)] : "";
    }
    int burner_index() override { return burner; }
    bool burn_proof() override { return proof; }
    bool test_write() override { return test; }
    void set_burn_enabled(bool e) override { burn_enabled = e; }
    void set_burning_controls(bool b) override { burning = b; }

    bool listed(int entry) const {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const auto& m) { return m.first == language_text(entry); });
    }
    std::string last() const { return messages.empty() ? "" : messages.back().first; }
};

TEST_F(BurnE2e, OurImageBurntToABlankCdrReadsBackAsTheSourceDisc) {
    read_disc(kThreeTracks);
    auto image = std::make_shared<ImageRecorder>();
    ASSERT_EQ(run_image_job(image_job(kThreeTracks, out + "/copy.bin", image)), ImageOutcome::done);
    std::vector<int> source_starts;
    for (int i = 0; i < track_table().count(); ++i) source_starts.push_back(track_table().track(i).start);

    BurnerRecorder window;
    window.cue = out + "/copy.cue";
    window.burner = index_of(kBlankCdr);
    BurnerState state;
    analyse_burn_source(window, state);
    ASSERT_TRUE(state.valid) << window.last();
    EXPECT_TRUE(window.burn_enabled);
    EXPECT_EQ(state.sector_count, 2487);
    EXPECT_EQ(window.speeds.back(), "Maximum");
    EXPECT_EQ(window.speed_text(), "Maximum");
    EXPECT_TRUE(window.listed(127));
    EXPECT_EQ(window.icons, (std::array<bool, 5>{false, true, false, false, true}));

    // The sector line's last update counts every sector of the image.
    std::string sector_line;
    window.on_text = [&](BurnerRecorder&, const std::string& t) {
        if (t.rfind(language_text(109), 0) == 0) sector_line = t;
    };
    EXPECT_EQ(burn_thread(window, state, address(kBlankCdr)), BurnOutcome::completed) << window.last();
    EXPECT_EQ(window.last(), language_text(114));
    EXPECT_FALSE(window.burning);
    EXPECT_EQ(sector_line, language_text(109) + "2487 / 2487");

    // The burnt disc: the same tracks, and every sector of the image.
    load_disc(kBlankCdr);
    read_disc(kBlankCdr);
    ASSERT_EQ(track_table().count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(track_table().track(i).start, source_starts[static_cast<size_t>(i)]);
    EXPECT_TRUE(read_all(kBlankCdr, 2487) == read_bytes(out + "/copy.bin"));
    EXPECT_EQ(read_disc_status(address(kBlankCdr)), DiscClass::written_cdr);
    // ... which the medium check now refuses.
    analyse_burn_source(window, state);
    EXPECT_TRUE(window.listed(129));
    EXPECT_FALSE(window.burn_enabled);
}

// A CD-RW that holds a burnt session: the burner refuses it, erasing makes it
// blank again, and our image burnt onto it then reads back byte for byte.
TEST_F(BurnE2e, ErasedCdRwTakesOurImageAndReadsBackAsIt) {
    const DriveAddress rw = address(kRewritable);
    auto copy = [&](int drive, const std::string& name) {
        read_disc(drive);
        ASSERT_EQ(run_image_job(image_job(drive, out + "/" + name + ".bin", std::make_shared<ImageRecorder>())),
                  ImageOutcome::done);
    };
    copy(kOneTrack, "first");
    HeadlessBurn first = burn_cue_file(out + "/first.cue", rw);
    ASSERT_EQ(first.outcome, BurnOutcome::completed) << first.messages.back();
    load_disc(kRewritable);
    EXPECT_EQ(read_disc_status(rw), DiscClass::written_cdrw);
    EXPECT_FALSE(burn_cue_file(out + "/first.cue", rw).analysed);

    ASSERT_TRUE(blank_disc(rw).ok());
    for (int i = 0; i < 200 && !test_unit_ready(rw); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    erase_pending() = 0;
    ASSERT_EQ(read_disc_status(rw), DiscClass::blank_cdrw);

    copy(kThreeTracks, "second");
    HeadlessBurn second = burn_cue_file(out + "/second.cue", rw);
    ASSERT_EQ(second.outcome, BurnOutcome::completed) << second.messages.back();
    load_disc(kRewritable);
    read_disc(kRewritable);
    EXPECT_EQ(track_table().count(), 3);
    EXPECT_TRUE(read_all(kRewritable, 2487) == read_bytes(out + "/second.bin"));
    EXPECT_EQ(read_disc_status(rw), DiscClass::written_cdrw);
}

// A test write says so at its end, records nothing and leaves the blank disc
// in the drive (no eject): the medium check finds it burnable again, and the
// real burn that follows on it reads back as the image.
TEST_F(BurnE2e, TestWriteWritesNothingAndKeepsTheBlankDiscForTheBurn) {
    read_disc(kOneTrack);
    ASSERT_EQ(run_image_job(image_job(kOneTrack, out + "/one.bin", std::make_shared<ImageRecorder>())),
              ImageOutcome::done);
    const DriveAddress drive = address(kBlankCdrTestWrite);
    BurnerRecorder window;
    window.cue = out + "/one.cue";
    window.burner = index_of(kBlankCdrTestWrite);
    window.test = true;
    BurnerState state;
    analyse_burn_source(window, state);
    ASSERT_TRUE(state.valid);
    EXPECT_EQ(burn_thread(window, state, drive), BurnOutcome::completed) << window.last();
    EXPECT_EQ(window.last(), language_text(burner_lang::kTestWriteCompleted));
    EXPECT_FALSE(window.listed(114));
    EXPECT_FALSE(fs::exists(dir + "/testwrite.bin"));
    EXPECT_TRUE(test_unit_ready(drive)) << "the disc was ejected";
    EXPECT_EQ(read_disc_status(drive), DiscClass::blank_cdr);

    analyse_burn_source(window, state);
    EXPECT_TRUE(window.listed(127)) << window.last();
    EXPECT_TRUE(window.burn_enabled);
    window.test = false;
    EXPECT_EQ(burn_thread(window, state, drive), BurnOutcome::completed) << window.last();
    EXPECT_EQ(window.last(), language_text(114));
    load_disc(kBlankCdrTestWrite);
    EXPECT_EQ(read_disc_status(drive), DiscClass::written_cdr);
    EXPECT_TRUE(read_all(kBlankCdrTestWrite, 400) == read_bytes(out + "/one.bin"));
}

TEST_F(BurnE2e, CancelMidBurnStillClosesTheSession) {
    read_disc(kTwelveTracks);
    ASSERT_EQ(run_image_job(image_job(kTwelveTracks, out + "/twelve.bin", std::make_shared<ImageRecorder>())),
              ImageOutcome::done);
    BurnerRecorder window;
    window.cue = out + "/twelve.cue";
    window.burner = index_of(kBlankCdrCancel);
    BurnerState state;
    analyse_burn_source(window, state);
    ASSERT_TRUE(state.valid) << window.last();
    // Cancelled once a hundred sectors or more are written (the counter
    // moves by as many sectors as one WRITE(10) carries).
    const std::string written = language_text(burner_lang::kSectorsWritten);
    window.on_text = [&state, written](BurnerRecorder&, const std::string& t) {
        if (t.rfind(written, 0) == 0 && std::atoi(t.c_str() + written.size()) >= 100) state.cancel = 1;
    };
    EXPECT_EQ(burn_thread(window, state, address(kBlankCdrCancel)), BurnOutcome::cancelled);
    ASSERT_GE(window.messages.size(), 3u);
    EXPECT_EQ(window.messages[window.messages.size() - 2].first, language_text(111));
    EXPECT_EQ(window.last(), language_text(112));
    EXPECT_EQ(window.messages.back().second, MessageIcon::failed);
}

TEST_F(BurnE2e, MediumCheckRefusals) {
    const struct {
        int drive;
        int entry;
        std::array<bool, 5> icons;
        bool speeds;
    } cases[] = {
        {kUsedCdrw, 130, {false, false, true, false, false}, true},
        {kDvd, 125, {false, false, false, true, false}, false},
        {kThreeTracks, 129, {true, false, false, false, false}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        BurnerRecorder window;
        window.burner = index_of(c.drive);
        BurnerState state;
        analyse_burn_source(window, state);
        ASSERT_EQ(window.messages.size(), 2u);
        EXPECT_EQ(window.messages[0].first, language_text(116));  // no cue file chosen
        EXPECT_EQ(window.messages[1].first, language_text(c.entry));
        EXPECT_EQ(window.icons, c.icons);
        EXPECT_EQ(window.speeds.empty(), !c.speeds);
        EXPECT_FALSE(window.burn_enabled);
    }
    // The burn itself refuses a disc that is not blank, before writing.
    BurnerRecorder window;
    BurnerState state;
    state.valid = true;
    state.image_path = dir + "/one.bin";
    state.sector_count = 400;
    EXPECT_EQ(burn_thread(window, state, address(kUsedCdrw)), BurnOutcome::early_end);
    EXPECT_EQ(window.last(), language_text(101));
}

TEST_F(BurnE2e, CueFileFailuresAreListedBeforeTheRefusal) {
    const std::string bin = dir + "/one.bin";
    fs::copy_file(bin, out + "/x.bin");
    std::ofstream(out + "/short.bin", std::ios::binary) << std::string(2351, 'a');
    std::ofstream(out + "/empty.bin", std::ios::binary).flush();
    const struct {
        const char* name;
        std::string text;
        std::string expected;  // message before entry 124
    } cases[] = {
        {"missing image", "FILE \"gone.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         "Line 1: gone.bin" + language_text(118)},
        {"empty image", "FILE \"empty.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         "Line 1: \"empty.bin\": " + language_text(117)},
        {"2351 bytes", "FILE \"short.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         "Line 1: \"short.bin\" is smaller than one sector (2352 bytes)."},
        {"MODE1", "FILE \"x.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", "Line 2: " + language_text(122)},
        {"past the end", "FILE \"x.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:06:00\n",
         "Line 5: INDEX 01 00:06:00 lies beyond the end of \"x.bin\" (00:05:25 long)."},
        {"folder", "FILE \"../one.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         "Line 1: ../one.bin" + language_text(118)},  // looked for beside the cue file alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(out + "/bad.cue", c.text);
        BurnerRecorder window;
        window.cue = out + "/bad.cue";
        window.burner = index_of(kBlankCdr);
        BurnerState state;
        analyse_burn_source(window, state);
        EXPECT_FALSE(state.valid);
        EXPECT_EQ(window.cue, "");
        ASSERT_GE(window.messages.size(), 3u);
        const size_t at = std::find_if(window.messages.begin(), window.messages.end(),
                                       [](const auto& m) { return m.first == language_text(124); }) -
                          window.messages.begin();
        ASSERT_LT(at, window.messages.size());
        ASSERT_GE(at, 1u);
        EXPECT_EQ(window.messages[at - 1].first, c.expected);
        EXPECT_EQ(window.messages[at - 1].second, MessageIcon::error);
        EXPECT_FALSE(window.burn_enabled);
        // On a blank disc too, the verdict is a cross: this cue cannot be burnt.
        window.burner = index_of(kSmallBlank);
        window.cue = out + "/bad.cue";
        analyse_burn_source(window, state);
        EXPECT_EQ(window.icons, (std::array<bool, 5>{false, true, false, false, false}));
        EXPECT_FALSE(window.burn_enabled);
    }
}

}  // namespace
}  // namespace quillon::burn

namespace quillon::burn {
namespace {

// A CD-Extra's image is its audio session: the cue lists the audio tracks
// alone, the bin ends with the session's last audio sector (the unreadable
// lead-out and lead-in after it are never asked for), and the window is told
// that the data session was left out.
TEST_F(BurnE2e, CdExtraImageHoldsTheAudioSessionAlone) {
    read_disc(kCdExtra);
    ASSERT_EQ(track_table().count(), 3);
    auto recorder = std::make_shared<ImageRecorder>();
    ASSERT_EQ(run_image_job(image_job(kCdExtra, out + "/extra.bin", recorder)), ImageOutcome::done);
    EXPECT_TRUE(recorder->retries.empty());
    EXPECT_TRUE(read_bytes(out + "/extra.bin") == read_bytes(dir + "/extra.bin"));
    EXPECT_EQ(fs::file_size(out + "/extra.bin"), 1050u * 2352);
    EXPECT_EQ(read_text(out + "/extra.cue"),
              "FILE \"extra.bin\" BINARY\r\n  TRACK 1 AUDIO\r\n    INDEX 01 00:00:00\r\n"
              "  TRACK 2 AUDIO\r\n    INDEX 01 00:08:00\r\n");
    ASSERT_EQ(recorder->notes.size(), 1u);
    EXPECT_NE(recorder->notes[0].find("data session after it was left out"), std::string::npos);
    EXPECT_EQ(recorder->sectors.back(), "1050 / 1050");
    // Split by a tool nobody here wrote: two audio tracks.
    const std::string split = run_tool("cd " + out + " && bchunk -w extra.bin extra.cue part 2>&1");
    EXPECT_TRUE(fs::exists(out + "/part02.wav")) << split;
    EXPECT_FALSE(fs::exists(out + "/part03.wav"));
}

// MODE SENSE(6) of page 2Ah: the maximum write speed is bytes 18-19 of the
// page, wherever the header's block descriptor length puts it.
TEST(MaxWriteSpeed, FromThePageAfterAnyBlockDescriptor) {
    Bytes plain(36, 0);
    plain[0] = 35;
    plain[4] = 0x2A;
    plain[5] = 0x18;
    plain[22] = 0x1B;  // 7056 kB/s: 40x
    plain[23] = 0x90;
    EXPECT_EQ(max_write_speed_of(plain), 7056);
    Bytes with_descriptor(36, 0);
    with_descriptor[0] = 35;
    with_descriptor[3] = 8;  // one block descriptor before the page
    with_descriptor[12] = 0x2A;
    with_descriptor[13] = 0x18;
    with_descriptor[30] = 0x1B;
    with_descriptor[31] = 0x90;
    with_descriptor[22] = 0xFF;  // what the page start of a plain answer would hold
    EXPECT_EQ(max_write_speed_of(with_descriptor), 7056);
    Bytes other_page = plain;
    other_page[4] = 0x05;
    EXPECT_EQ(max_write_speed_of(other_page), 0);
    Bytes short_answer = plain;
    short_answer[0] = 20;  // the drive's data ends before bytes 18-19
    EXPECT_EQ(max_write_speed_of(short_answer), 0);
}

// Recorded answers: READ DISC INFORMATION of a blank 80-minute CD-R, and of
// a finalised disc (FF FF FF FF); ATIP of a 74-minute CD-RW.
TEST(DiscCapacity, FromDiscInformationOrAtip) {
    Bytes info = {0x00, 0x20, 0x0E, 0x01, 0x01, 0x01, 0x01, 0x20, 0x00, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x61, 0x1A, 0x42,
                  0x00, 0x4F, 0x3B, 0x4A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(disc_capacity_of(info), 359849);
    std::fill(info.begin() + 16, info.begin() + 24, 0xFF);
    EXPECT_EQ(disc_capacity_of(info), std::nullopt);
    EXPECT_EQ(disc_capacity_of(Bytes(20, 0)), std::nullopt);  // too short to say
    Bytes atip = {0x00, 0x1A, 0, 0, 0x80, 0x00, 0xC0, 0x00, 0x61, 0x22, 0x17, 0x00, 0x4A, 0x3B, 0x47, 0x00,
                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(atip_capacity_of(atip), 74 * 4500 + 59 * 75 + 71 - 150);
    atip[1] = 0x02;  // a header with no descriptor
    EXPECT_EQ(atip_capacity_of(atip), std::nullopt);
    EXPECT_EQ(capacity_refusal(20000, 20000), "");
}

// The capacity of the blank disc against the image, in the medium check and
// again in the burn itself, before anything is sent to the drive.
TEST_F(BurnE2e, ABlankDiscTooSmallForTheImageIsRefusedBeforeAnyWrite) {
    EXPECT_EQ(read_disc_capacity(address(kSmallBlank)), 10000);
    EXPECT_EQ(read_disc_capacity(address(kExactBlank)), 20000);
    EXPECT_EQ(read_disc_capacity(address(kThreeTracks)), std::nullopt);  // a finalised disc

    // A 20 000-sector image of silence.
    { std::ofstream(out + "/long.bin", std::ios::binary); }
    fs::resize_file(out + "/long.bin", 20000u * 2352);
    write_text(out + "/long.cue", "FILE \"long.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    const std::string lengths = "it is 04:26:50 (20000 sectors) long, the disc holds 02:13:25 (10000 sectors)";

    BurnerRecorder window;
    window.cue = out + "/long.cue";
    window.burner = index_of(kSmallBlank);
    BurnerState state;
    analyse_burn_source(window, state);
    ASSERT_TRUE(state.valid);
    EXPECT_EQ(window.messages.back().second, MessageIcon::error);
    EXPECT_NE(window.last().find(lengths), std::string::npos) << window.last();
    EXPECT_FALSE(window.burn_enabled);
    EXPECT_EQ(window.icons, (std::array<bool, 5>{false, true, false, false, false}));
    // The burn refuses it too (the disc may have been swapped since the
    // check): nothing reaches the drive, not even the cue sheet.
    EXPECT_EQ(burn_thread(window, state, address(kSmallBlank)), BurnOutcome::early_end);
    EXPECT_NE(window.last().find(lengths), std::string::npos) << window.last();
    EXPECT_FALSE(fs::exists(dir + "/small.bin"));
    EXPECT_EQ(read_disc_status(address(kSmallBlank)), DiscClass::blank_cdr);

    // A disc of exactly the image's length takes it: the lead-out starts at
    // its last possible place.
    HeadlessBurn burn = burn_cue_file(out + "/long.cue", address(kExactBlank));
    ASSERT_EQ(burn.outcome, BurnOutcome::completed) << burn.messages.back();
    load_disc(kExactBlank);
    read_disc(kExactBlank);
    EXPECT_EQ(track_table().leadout - kLeadInFrames, 20000);
    EXPECT_EQ(fs::file_size(dir + "/exact.bin"), 20000u * 2352);
    EXPECT_EQ(capacity_refusal(20000, 20000), "");
}

}  // namespace
}  // namespace quillon::burn
