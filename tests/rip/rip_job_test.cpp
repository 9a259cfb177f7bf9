// The rip job skeleton with WAV output, over a generated sector source and a
// recording window.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/app_paths.h"
#include "core/settings.h"
#include "rip/rip_job.h"
#include "rip/rip_skeleton.h"
#include "rip/wav_output.h"
#include "rip_fakes.h"
#include "tests/support/accuraterip_records.h"
#include "tests/support/temp_home.h"

namespace quillon {
namespace {

using test::disc_bytes;
using test::le32;
using test::read_file;

bool exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// A job over a disc whose tracks have the given lengths, all marked; the
// output goes to a fresh folder without sub-folders, named "%N".
struct JobFixture {
    TrackTable tracks;
    DriveTable drives;
    std::atomic<uint8_t> stop{0};
    test::FakeRipWindow window;
    test::FakeSectorSource disc;
    std::vector<DriveAddress> stopped_drives;
    std::string folder = test::make_temp_dir("rip");
    RipJobContext ctx;

    explicit JobFixture(const std::vector<int>& lengths) {
        int start = kLeadInFrames;
        for (size_t i = 0; i < lengths.size(); ++i) {
            auto t = std::make_unique<TrackEntry>();
            t->number = static_cast<int>(i) + 1;
            t->start = start;
            t->length = lengths[i];
            t->title = "Track " + std::to_string(i + 1);
            t->progress = 1;
            start += lengths[i];
            tracks.tracks.push_back(std::move(t));
        }
        tracks.leadout = start;
        drives.drives.push_back({{0, 1, 0}, "0:1:0 first"});
        drives.drives.push_back({{1, 0, 0}, "1:0:0 second"});
        window.drive = 1;
        ctx.tracks = &tracks;
        ctx.drives = &drives;
        ctx.stop_flag = &stop;
        ctx.window = &window;
        ctx.naming_pattern = "%N";
        ctx.subfolders = false;
        ctx.services.read_sectors = [this](const DriveAddress& a, int lba, int count, uint8_t* buf,
                                           const BufferOwner&) {
            EXPECT_EQ(a, (DriveAddress{1, 0, 0})) << "the drive selected now";
            return disc.read(a, lba, count, buf);
        };
        ctx.services.stop_audio = [this](const DriveAddress& a) {
            EXPECT_TRUE(window.events.empty()) << "play is stopped before the window is locked";
            stopped_drives.push_back(a);
        };
        ctx.services.output_folder = [this] { return folder; };
        ctx.services.language_text = [](int n) { return "entry " + std::to_string(n); };
    }

    std::string path(int number) const {
        char name[8];
        std::snprintf(name, sizeof name, "%02d", number);
        return folder + "/" + name + ".wav";
    }
    TrackEntry& track(int i) { return tracks.track(i); }
    int run() { return rip_wav_mp3_thread(ctx); }

    // Track i was not completed: nothing under its name, and no temporary
    // of it (or of any track) is left in the folder.
    void expect_unfinished(int i) {
        EXPECT_FALSE(exists(path(i + 1))) << path(i + 1);
        expect_no_temporaries();
    }
    void expect_no_temporaries() {
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
            EXPECT_EQ(e.path().filename().string().find(".quillon-tmp-"), std::string::npos) << e.path();
    }

    // The file of track i holds a consistent header for `sectors` sectors of
    // the track's audio from its start.
    void expect_wav(int i, int sectors) {
        const auto bytes = read_file(path(i + 1));
        const uint32_t data = static_cast<uint32_t>(sectors) * kBytesPerFrame;
        ASSERT_EQ(bytes.size(), 44u + data) << path(i + 1);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
        EXPECT_EQ(le32(bytes, 4), data + 36);
        EXPECT_EQ(le32(bytes, 40), data);
        const auto audio = disc_bytes(track(i).start_lba(), sectors);
        EXPECT_TRUE(std::equal(audio.begin(), audio.end(), bytes.begin() + 44)) << "audio of track " << i + 1;
    }
};

// The window hears of the job first and last, once each.
void expect_locked_around(const std::vector<std::string>& events) {
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front(), "job_started") << "the window is locked first";
    EXPECT_EQ(events.back(), "job_finished") << "and unlocked last";
    EXPECT_EQ(std::count(events.begin(), events.end(), "job_started"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "job_finished"), 1);
}

TEST(WavHeader, FieldsAndReplacement) {
    const auto h = make_wav_header(7 * 2352);
    const std::vector<uint8_t> b(h.begin(), h.end());
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(b, 4), 7u * 2352 + 36);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(b[20] | b[21] << 8, 1);
    EXPECT_EQ(b[22] | b[23] << 8, 2);
    EXPECT_EQ(le32(b, 24), 44100u);
    EXPECT_EQ(le32(b, 28), 176400u);
    EXPECT_EQ(b[32] | b[33] << 8, 4);
    EXPECT_EQ(b[34] | b[35] << 8, 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), 7u * 2352);

    const std::string dir = test::make_temp_dir("wav");
    const std::string path = dir + "/x.wav";
    std::ofstream(path) << std::string(100000, 'x');
    ASSERT_TRUE(write_wav_header(7, path));
    EXPECT_EQ(read_file(path), b) << "a longer file is replaced";
    EXPECT_FALSE(write_wav_header(7, dir + "/no/such/folder.wav"));
    EXPECT_FALSE(exists(dir + "/no"));
}

// The gathering buffer goes to the drive as shared memory; when a read given
// up by the transport still holds it, the blocks gathered so far move to
// fresh memory and reach the file unchanged.
TEST(WavOutput, GatheringBufferHeldByAGivenUpReadIsNotReused) {
    const std::string path = test::make_temp_dir("wav") + "/x.wav";
    WavTrackOutput wav;
    RipTrack track;
    track.length = 2;
    track.path = path;
    ASSERT_EQ(wav.prepare(track), OpenResult::ok);
    ASSERT_EQ(wav.open(track), OpenResult::ok);
    std::vector<uint8_t> audio(2 * 2352);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<uint8_t>(i * 7);

    const ReadTarget first = wav.block_buffer(2352);
    ASSERT_TRUE(first.owner);
    std::memcpy(first.data, audio.data(), 2352);
    wav.consume(first.data, 2352);
    const BufferOwner held = wav.block_buffer(2352).owner;  // the given-up read
    const ReadTarget second = wav.block_buffer(2352);
    EXPECT_NE(second.data, first.data + 2352);
    std::memcpy(second.data, audio.data() + 2352, 2352);
    wav.consume(second.data, 2352);
    bool done = false;
    wav.finish([&] { done = true; });
    EXPECT_TRUE(done);
    const std::vector<uint8_t> bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 44 + audio.size());
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), bytes.begin() + 44));
}

TEST(Progress, StoresPButComparesC) {
    struct Row { int done, length, before, after; bool redraw; };
    const Row rows[] = {
        {10, 100, 1, 10, true},
        {10, 100, 10, 10, false},
        {100, 100, 90, 100, true},   // jumps from below 99 straight to 100
        {100, 100, 99, 99, false},   // 99 was stored already: it stays
        {1000, 1000, 99, 99, false},
        {991, 1000, 99, 99, false},
        {990, 1000, 98, 99, true},
        {1, 3, 1, 33, true},
        {0, 0, 5, 5, false},
    };
    for (const Row& r : rows) {
        std::atomic<int> progress{r.before};
        EXPECT_EQ(update_progress(progress, r.done, r.length), r.redraw) << r.done << "/" << r.length;
        EXPECT_EQ(progress.load(), r.after) << r.done << "/" << r.length;
    }
}

TEST(RipJob, RipsMarkedTracksExactlyWithTailReadsAndClearsTheirMarks) {
    JobFixture f({25, 12, 7, 20, 1000});
    f.track(1).selected = 0;  // not marked: skipped
    EXPECT_EQ(f.run(), 0);

    EXPECT_EQ(f.stopped_drives, (std::vector<DriveAddress>{{0, 1, 0}, {1, 0, 0}}));
    expect_locked_around(f.window.events);
    EXPECT_TRUE(f.window.boxes.empty());
    for (int i : {0, 2, 3, 4}) {
        f.expect_wav(i, f.track(i).length);
        EXPECT_EQ(f.track(i).selected.load(), 0);
    }
    EXPECT_FALSE(exists(f.path(2)));
    EXPECT_EQ(f.track(1).progress.load(), 1);

    // Reads of 10 sectors, then one sector each once fewer than 10 remain.
    std::vector<std::pair<int, int>> expected;
    auto reads = [&](int i, std::vector<int> steps) {
        int lba = f.track(i).start_lba();
        for (int s : steps) {
            expected.emplace_back(lba, s);
            lba += s;
        }
    };
    reads(0, {10, 10, 1, 1, 1, 1, 1});
    reads(2, {1, 1, 1, 1, 1, 1, 1});
    reads(3, {10, 10});
    reads(4, std::vector<int>(100, 10));
    EXPECT_EQ(f.disc.requests, expected);

    // The last read jumps from 80 to 100 (stored); 99 reached earlier stays.
    EXPECT_EQ(f.track(0).progress.load(), 100);
    EXPECT_EQ(f.track(2).progress.load(), 100);
    EXPECT_EQ(f.track(4).progress.load(), 99);
}

TEST(RipJob, StopAnsweredCancelResumesWhereItWas) {
    JobFixture f({40, 5});
    int asked_at = -1;
    f.window.on_redraw = [&](int i) {
        if (i == 0 && f.track(0).progress.load() == 50 && asked_at < 0) f.stop = 1;
    };
    f.window.answer = [&](const test::BoxCall& box) {
        asked_at = static_cast<int>(f.disc.requests.size());
        EXPECT_EQ(box.text, "entry 58");
        EXPECT_EQ(box.caption, "Quillon");
        EXPECT_EQ(box.icon, RipIcon::information);
        EXPECT_EQ(box.buttons, RipButtons::ok_cancel);
        return RipAnswer::cancel;
    };
    f.run();
    EXPECT_EQ(asked_at, 2);
    EXPECT_EQ(f.stop.load(), 0);
    EXPECT_EQ(f.window.boxes.size(), 1u);
    f.expect_wav(0, 40);
    f.expect_wav(1, 5);
    f.expect_no_temporaries();  // each file got its name once complete
    EXPECT_EQ(f.track(0).selected.load(), 0);
    EXPECT_EQ(f.track(1).selected.load(), 0);
}

// A stopped track is no finished file: it leaves nothing under its name.
TEST(RipJob, StopAnsweredOkLeavesNoFileOfTheTrack) {
    JobFixture f({40, 5});
    f.window.on_redraw = [&](int i) {
        if (i == 0 && f.track(0).progress.load() == 50) f.stop = 1;
    };
    f.run();
    EXPECT_EQ(f.window.boxes.size(), 1u);
    f.expect_unfinished(0);
    EXPECT_EQ(f.track(0).selected.load(), 1);
    EXPECT_EQ(f.track(1).selected.load(), 1);
    EXPECT_FALSE(exists(f.path(2)));
    expect_locked_around(f.window.events);
}

TEST(RipJob, StopBetweenTracksEndsWithoutAQuestion) {
    JobFixture f({3, 3, 3});
    f.window.on_redraw = [&](int i) {
        if (i == 0 && f.track(0).selected.load() == 0) f.stop = 1;  // as track 1 is done
    };
    f.run();
    EXPECT_TRUE(f.window.boxes.empty());
    f.expect_wav(0, 3);
    EXPECT_FALSE(exists(f.path(2)));
    EXPECT_EQ(f.track(1).selected.load(), 1);

    JobFixture before({3});
    before.stop = 1;
    before.run();
    EXPECT_TRUE(before.disc.requests.empty());
    EXPECT_FALSE(exists(before.path(1)));
    EXPECT_EQ(before.window.events, (std::vector<std::string>{"job_started", "job_finished"}));
}

TEST(RipJob, ReadErrorEndsTheJobWithEntry59) {
    JobFixture f({5, 30, 5});
    f.disc.bad = {f.track(1).start_lba() + 15};
    f.run();
    ASSERT_EQ(f.window.boxes.size(), 1u);
    EXPECT_EQ(f.window.boxes[0].text, "entry 59");
    EXPECT_EQ(f.window.boxes[0].caption, "Quillon");
    EXPECT_EQ(f.window.boxes[0].icon, RipIcon::error);
    f.expect_wav(0, 5);
    f.expect_unfinished(1);
    EXPECT_EQ(f.track(0).selected.load(), 0);
    EXPECT_EQ(f.track(1).selected.load(), 1);
    EXPECT_EQ(f.track(2).selected.load(), 1);
    EXPECT_FALSE(exists(f.path(3)));
    expect_locked_around(f.window.events);

    JobFixture nodrive({5});
    nodrive.window.drive = -1;  // nothing selected in the drive list
    nodrive.run();
    ASSERT_EQ(nodrive.window.boxes.size(), 1u);
    EXPECT_EQ(nodrive.window.boxes[0].text, "entry 59");
    EXPECT_EQ(nodrive.track(0).selected.load(), 1);
    nodrive.expect_unfinished(0);
}

TEST(RipJob, StopFoundAfterTheHeaderLeavesNoFile) {
    JobFixture f({12});
    // The stop flag is set between the header and the first read.
    JobFixture* fp = &f;
    struct StopAfterPrepare : WavTrackOutput {
        JobFixture* f;
        OpenResult prepare(const RipTrack& t) override {
            const OpenResult r = WavTrackOutput::prepare(t);
            f->stop = 1;
            return r;
        }
    } out;
    out.f = fp;
    run_rip_job(f.ctx, out, {});
    EXPECT_TRUE(f.disc.requests.empty());
    f.expect_unfinished(0);
    EXPECT_EQ(f.track(0).selected.load(), 1);
}

// A file that cannot be made ends the job with a message naming the file and
// the reason; every mark stays and nothing is read.
TEST(RipJob, TrackWhoseFileCannotBeMadeEndsTheJobSayingWhy) {
    JobFixture f({3, 3});
    f.ctx.subfolders = true;
    f.window.artist_text = "Art";
    f.ctx.services.output_folder = [&] { return f.folder + "/gone"; };  // sub-folders cannot be made
    f.run();
    ASSERT_EQ(f.window.boxes.size(), 1u);
    EXPECT_NE(f.window.boxes[0].text.find(f.folder + "/gone/Art//01.wav"), std::string::npos)
        << f.window.boxes[0].text;
    EXPECT_NE(f.window.boxes[0].text.find(std::strerror(ENOENT)), std::string::npos) << f.window.boxes[0].text;
    EXPECT_TRUE(f.disc.requests.empty());
    EXPECT_EQ(f.track(0).selected.load(), 1);
    EXPECT_EQ(f.track(1).selected.load(), 1);
}

// A write that fails (here the file-size limit, as a full disk would) ends the
// job saying so, naming the file by its own name; the earlier track's file
// stays whole, the failed one leaves nothing (no truncated file under its
// name, no temporary), and the marks of this track and the next stay.
TEST(RipJob, AWriteThatFailsEndsTheJobSayingWhy) {
    JobFixture f({3, 600, 3});
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1 << 20;  // the 600-sector track needs 1.4 MB
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    f.run();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    ASSERT_EQ(f.window.boxes.size(), 1u);
    EXPECT_NE(f.window.boxes[0].text.find(f.path(2)), std::string::npos) << f.window.boxes[0].text;
    EXPECT_NE(f.window.boxes[0].text.find(std::strerror(EFBIG)), std::string::npos) << f.window.boxes[0].text;
    f.expect_wav(0, 3);
    EXPECT_EQ(f.track(0).selected.load(), 0);
    EXPECT_EQ(f.track(1).selected.load(), 1);
    EXPECT_EQ(f.track(2).selected.load(), 1);
    EXPECT_FALSE(exists(f.path(3)));
    f.expect_unfinished(1);
}

TEST(RipJob, FieldsAndMarksAreReadAtTheMomentOfUse) {
    JobFixture f({3, 3, 3});
    f.ctx.subfolders = true;
    f.window.artist_text = "First";
    f.window.album_text = "A";
    f.window.on_redraw = [&](int i) {
        if (i == 0 && f.track(0).selected.load() == 0) {
            f.window.artist_text = "Second";  // the field changes between two tracks
            f.track(2).selected = 0;           // Unselect all during the job
        }
    };
    f.run();
    EXPECT_TRUE(exists(f.folder + "/First/A/01.wav"));
    EXPECT_TRUE(exists(f.folder + "/Second/A/02.wav"));
    EXPECT_FALSE(exists(f.folder + "/Second/A/03.wav"));
}

TEST(RipJob, TitleComesFromTheWindowWhenItGivesOne) {
    JobFixture f({2, 2});
    f.ctx.naming_pattern = "%N %T";
    f.window.title_of = [](int i) -> std::optional<std::string> {
        if (i == 0) return std::string("Edited");
        return std::nullopt;
    };
    f.run();
    EXPECT_TRUE(exists(f.folder + "/01 Edited.wav"));
    EXPECT_TRUE(exists(f.folder + "/02 Track 2.wav"));
}

TEST(RipJob, CatchedGuardFinishesTheTrackAndGoesOn) {
    JobFixture f({30, 4});
    int n = 0;
    f.disc.before_read = [&] {
        if (++n == 2) throw std::runtime_error("boom");
    };
    f.run();
    ASSERT_EQ(f.window.boxes.size(), 1u);
    EXPECT_EQ(f.window.boxes[0].text, "Catched");
    EXPECT_EQ(f.window.boxes[0].icon, RipIcon::error);
    f.expect_wav(0, 10);                         // header matches what was written
    EXPECT_EQ(f.track(0).selected.load(), 1);    // incomplete: stays marked
    f.expect_wav(1, 4);                          // the job went on
    EXPECT_EQ(f.track(1).selected.load(), 0);
}

TEST(RipJob, Mp3WithoutEncoderShowsEntry55AndMakesNoFile) {
    JobFixture f({3});
    f.ctx.mp3_output = true;
    f.run();
    ASSERT_EQ(f.window.boxes.size(), 1u);
    EXPECT_EQ(f.window.boxes[0].text, "entry 55");
    EXPECT_TRUE(f.disc.requests.empty());
    EXPECT_EQ(f.track(0).selected.load(), 1);
    expect_locked_around(f.window.events);
}

TEST(RipJob, FormatChoiceAndMarks) {
    EXPECT_EQ(rip_format_for_choice("MP3"), RipFormat::mp3);
    EXPECT_EQ(rip_format_for_choice("MP3 whatever"), RipFormat::mp3);
    EXPECT_EQ(rip_format_for_choice("OGG"), RipFormat::ogg);
    EXPECT_EQ(rip_format_for_choice("FLAC"), RipFormat::flac);
    EXPECT_EQ(rip_format_for_choice("mp3"), RipFormat::flac);
    EXPECT_EQ(rip_format_for_choice(""), RipFormat::flac);
    JobFixture f({1, 1});
    EXPECT_TRUE(any_track_marked(f.tracks));
    f.track(0).selected = 0;
    f.track(1).selected = 0;
    EXPECT_FALSE(any_track_marked(f.tracks));
}

TEST(RipServices, OutputFolderRule) {
    make_app_paths();  // the settings file and the music folder, as at start-up
    const RipServices services = default_rip_services();
    // A folder that does not exist gives the music folder, which is stored.
    write_setting("SAUVEGARDE", "Chemin", test::temp_home() + "/no such folder");
    const std::string music = default_setting_value("SAUVEGARDE", "Chemin");
    EXPECT_EQ(services.output_folder(), music);
    EXPECT_EQ(read_setting_raw("SAUVEGARDE", "Chemin"), music);
    // An existing folder is used as it is.
    const std::string dir = test::make_temp_dir("out");
    write_setting("SAUVEGARDE", "Chemin", dir);
    EXPECT_EQ(services.output_folder(), dir);
}


// ---- what a job proves: AccurateRip, the log ----

namespace {

std::string read_text(const std::string& path) {
    const auto bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A job whose drive names itself and whose lookup answers with records made
// from the disc's own audio; track `wrong` (-1: none) has another checksum in
// the database.
struct ProvedJob : JobFixture {
    std::vector<DiscIds> asked;
    std::vector<DbarRecord> records;

    ProvedJob(const std::vector<int>& lengths, int wrong) : JobFixture(lengths) {
        window.album_text = "Live: Vol. 2";
        const DiscLayout layout = disc_layout(tracks);
        records = test::dbar_records_from_image(layout, disc_bytes(0, tracks.leadout - kLeadInFrames), 4);
        if (wrong >= 0) {
            for (DbarRecord& r : records) r.tracks[static_cast<size_t>(wrong)].crc ^= 1;
        }
        ctx.services.identify_drive = [](const DriveAddress& a) {
            EXPECT_EQ(a, (DriveAddress{1, 0, 0}));
            return std::optional<DriveIdentity>(DriveIdentity{"VIRTUAL", "CD-ROM", "1.0"});
        };
        ctx.services.read_setup = [](const std::optional<DriveIdentity>& drive) {
            EXPECT_EQ(drive->product, "CD-ROM");
            ReadSetup s;
            s.offset = 6;
            s.offset_source = "user";
            return s;
        };
        ctx.services.accuraterip_lookup = [this](const DiscIds& ids) {
            asked.push_back(ids);
            return ArLookup{ArLookupStatus::found, records};
        };
    }
    std::string log() const { return read_text(folder + "/Live_ Vol_ 2.log"); }
};

}  // namespace

TEST(RipJob, ChecksEachTrackOnceAndWritesTheLogBesideTheFiles) {
    ProvedJob f({20, 7, 30}, 1);
    f.run();
    ASSERT_EQ(f.asked.size(), 1u);
    EXPECT_EQ(f.asked[0], accuraterip_ids(disc_layout(f.tracks)));
    ASSERT_EQ(f.window.reports.size(), 1u);
    const RipReport& r = f.window.reports[0];
    ASSERT_EQ(r.tracks.size(), 3u);
    const ArResult want[] = {ArResult::accurate, ArResult::not_accurate, ArResult::accurate};
    for (int i = 0; i < 3; ++i) {
        const RipTrackReport& t = r.tracks[static_cast<size_t>(i)];
        EXPECT_EQ(t.match.result, want[i]) << i;
        EXPECT_TRUE(t.complete);
        // The copy CRC is the CRC-32 of the file's audio.
        const auto file = read_file(f.path(i + 1));
        EXPECT_EQ(t.copy_crc, crc32_z(0, file.data() + 44, file.size() - 44)) << i;
        EXPECT_EQ(t.file, f.path(i + 1).substr(f.folder.size() + 1)) << "named beside the log";
    }
    EXPECT_EQ(r.tracks[0].match.confidence(), 4);
    EXPECT_EQ(rip_summary(r), "2 of 3 tracks accurately ripped, 1 not accurate");

    const std::string log = f.log();
    for (const char* part : {"Vendor: VIRTUAL", "Product: CD-ROM", "Revision: 1.0", "Read offset: +6 samples (source: user)",
                             "Read mode: Burst", "Output format: WAV", "Track 2\n  File: 02.wav\n",
                             "AccurateRip result: Not accurate", "Status: Copy finished",
                             "Summary: 2 of 3 tracks accurately ripped, 1 not accurate\n",
                             "  Verdict: Accurately ripped (confidence 4 of ", "\nArtist: " ,
                             // +6 samples: the last track's end lies past the disc's audio.
                             "  Silence: the last 6 samples"}) {
        EXPECT_TRUE(has(log, part)) << part << "\n" << log;
    }
    EXPECT_TRUE(rip_log_checksum_ok(log));
}

TEST(RipJob, AStoppedOrFailedJobLogsWhatItHasAndSaysSo) {
    // Stopped in track 1: no lookup, the track incomplete.
    ProvedJob stopped({40, 5}, -1);
    stopped.window.on_redraw = [&](int i) {
        if (i == 0 && stopped.track(0).progress.load() == 50) stopped.stop = 1;
    };
    stopped.run();
    EXPECT_TRUE(stopped.asked.empty());
    EXPECT_TRUE(has(stopped.log(), "Status: Copy incomplete"));
    EXPECT_TRUE(has(stopped.log(), "AccurateRip lookup: not made"));
    EXPECT_TRUE(has(stopped.log(), "Summary: Rip stopped before the end; No audio track ripped whole\n"));

    // A read error in track 2: track 1 is checked, track 2 is not.
    ProvedJob failed({20, 30, 5}, -1);
    failed.disc.bad = {failed.track(1).start_lba() + 15};
    failed.run();
    ASSERT_EQ(failed.asked.size(), 1u);
    ASSERT_EQ(failed.window.reports.size(), 1u);
    const RipReport& r = failed.window.reports[0];
    ASSERT_EQ(r.tracks.size(), 2u);
    EXPECT_EQ(r.tracks[0].match.result, ArResult::accurate);
    EXPECT_FALSE(r.tracks[1].complete);
    EXPECT_TRUE(has(failed.log(), "Summary: Rip ended by an error; Track accurately ripped\n"));
    EXPECT_TRUE(has(failed.log(), "AccurateRip result: Incomplete, not checked"));
}

// ---- tracks encoded side by side ----

namespace {

// What the lanes' outputs share: how many blocks are encoded at the same
// moment, which tracks' outputs finished, and gates a test holds a track at.
struct LaneRecord {
    std::atomic<int> encoding{0};
    std::atomic<int> most{0};
    std::mutex mutex;
    std::condition_variable changed;
    std::set<int> finished;  // track indices whose output finished
    bool released = false;   // the test let the held track go on

    void wait_for(const std::function<bool()>& ready) {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), ready)) << "the gate never opened";
    }
    bool has_finished(int index) {
        std::lock_guard lock(mutex);
        return finished.count(index) > 0;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
};

// Writes the raw blocks of its track to the track's file, a little slowly,
// as an encoder would; `hold` (a track index) waits in consume() until the
// test releases it, `finish_after` makes that track's finish wait until
// track finish_after + 1 has finished.
class SlowRawOutput : public TrackOutput {
public:
    SlowRawOutput(LaneRecord& record, int hold, int finish_after, int fail_track)
        : record_(record), hold_(hold), finish_after_(finish_after), fail_track_(fail_track) {}
    ~SlowRawOutput() override { close_file(); }

    std::string extension() const override { return "raw"; }
    OpenResult open(const RipTrack& track) override {
        index_ = track.index;
        fd_ = ::open(track.path.c_str(), O_WRONLY | O_TRUNC);
        return fd_ >= 0 ? OpenResult::ok : OpenResult::end_job;
    }
    void consume(const uint8_t* data, size_t size) override {
        if (index_ == hold_) record_.wait_for([&] { return record_.released; });
        const int now = ++record_.encoding;
        for (int most = record_.most.load(); now > most && !record_.most.compare_exchange_weak(most, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (::write(fd_, data, size) != static_cast<ssize_t>(size)) failed_ = true;
        if (index_ == fail_track_ && ++blocks_ == 30) failed_ = true;  // as a full disk would
        --record_.encoding;
    }
    bool ok() const override { return !failed_; }
    void fail() override {
        close_file();
        record_.release();
    }
    void finish(const MarkDone& mark_done) override {
        if (index_ == finish_after_) record_.wait_for([&] { return record_.finished.count(index_ + 1) > 0; });
        close_file();
        {
            std::lock_guard lock(record_.mutex);
            record_.finished.insert(index_);
        }
        record_.changed.notify_all();
        mark_done();
    }
    void stop(const MarkDone&) override { close_file(); }
    void read_error() override { close_file(); }

private:
    void close_file() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    LaneRecord& record_;
    int hold_, finish_after_, fail_track_;
    int index_ = -1;
    int blocks_ = 0;
    int fd_ = -1;
    bool failed_ = false;
};

TrackOutputFactory slow_raw_outputs(LaneRecord& record, int hold = -1, int finish_after = -1, int fail_track = -1) {
    return [&record, hold, finish_after, fail_track](const RipJobContext&) {
        return std::make_unique<SlowRawOutput>(record, hold, finish_after, fail_track);
    };
}

std::string raw_path(const JobFixture& f, int number) {
    const std::string wav = f.path(number);
    return wav.substr(0, wav.size() - 3) + "raw";
}

}  // namespace

// The first track is longer than a lane's queue: once its encoder falls
// behind, the second track reads and encodes beside it. The second track's
// encoder ends first, yet the first track is named and marked first.
TEST(RipJobLanes, TwoLanesEncodeTwoTracksAtOnceAndFinishThemInTrackOrder) {
    JobFixture f({1000, 200, 300});
    LaneRecord record;
    std::vector<int> marked;
    f.window.on_redraw = [&](int i) {
        if (f.track(i).selected.load() != 0 || std::count(marked.begin(), marked.end(), i)) return;
        marked.push_back(i);
        EXPECT_TRUE(exists(raw_path(f, i + 1))) << "named before its mark";
        if (i + 1 < 3) {
            EXPECT_FALSE(exists(raw_path(f, i + 2))) << "track " << i + 2 << " named before track " << i + 1;
        }
    };
    run_rip_job(f.ctx, slow_raw_outputs(record, -1, 0), {}, 2);

    EXPECT_EQ(record.most.load(), 2) << "two tracks encoded at once";
    EXPECT_EQ(marked, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(f.window.boxes.empty());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read_file(raw_path(f, i + 1)), disc_bytes(f.track(i).start_lba(), f.track(i).length)) << i;
    }
    f.expect_no_temporaries();
    ASSERT_EQ(f.window.reports.size(), 1u);
    const RipReport& r = f.window.reports[0];
    ASSERT_EQ(r.tracks.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.tracks[static_cast<size_t>(i)].index, i);
        EXPECT_TRUE(r.tracks[static_cast<size_t>(i)].complete);
    }
    EXPECT_EQ(r.end, RipEnd::complete);
    expect_locked_around(f.window.events);
}

// Stop confirmed while the second track reads and the first one, read to
// its end, still encodes: the first is finished and kept, the second leaves
// nothing; a read error or a failed output there ends the job the same way.
TEST(RipJobLanes, AStopReadErrorOrFailureInTrackTwoKeepsTrackOneStillEncoding) {
    enum class End { stop, read_error, output_failure };
    for (const End how : {End::stop, End::read_error, End::output_failure}) {
        SCOPED_TRACE(static_cast<int>(how));
        JobFixture f({300, 1000, 50});
        LaneRecord record;
        // Track 1's encoder waits until track 2 has been stopped, its read
        // failed or its output given up.
        bool first_done_then = true;
        auto release = [&] {
            first_done_then = record.has_finished(0);
            record.release();
        };
        if (how == End::stop) {
            f.window.on_redraw = [&](int i) {
                if (i == 1 && f.track(1).progress.load() >= 20) f.stop = 1;
            };
            f.window.answer = [&](const test::BoxCall&) {
                release();
                return RipAnswer::ok;
            };
        } else if (how == End::read_error) {
            const int bad = f.track(1).start_lba() + 250;
            f.disc.bad = {bad};
            f.disc.before_read = [&, bad] {
                const auto [lba, count] = f.disc.requests.back();
                if (lba <= bad && bad < lba + count && !record.released) release();
            };
        } else {
            first_done_then = false;  // the output's fail() releases it
        }
        run_rip_job(f.ctx, slow_raw_outputs(record, 0, -1, how == End::output_failure ? 1 : -1), {}, 2);

        if (how == End::output_failure) {
            EXPECT_TRUE(f.window.boxes.empty()) << "the output shows its own failure";
        } else {
            ASSERT_EQ(f.window.boxes.size(), 1u);
            EXPECT_EQ(f.window.boxes[0].text, how == End::stop ? "entry 58" : "entry 59");
        }
        EXPECT_FALSE(first_done_then) << "track 1 still encoded";
        EXPECT_EQ(read_file(raw_path(f, 1)), disc_bytes(f.track(0).start_lba(), 300));
        EXPECT_EQ(f.track(0).selected.load(), 0);
        EXPECT_FALSE(exists(raw_path(f, 2)));
        EXPECT_EQ(f.track(1).selected.load(), 1);
        EXPECT_FALSE(exists(raw_path(f, 3)));
        EXPECT_EQ(f.track(2).selected.load(), 1);
        f.expect_no_temporaries();
        ASSERT_EQ(f.window.reports.size(), 1u);
        const RipReport& r = f.window.reports[0];
        ASSERT_EQ(r.tracks.size(), 2u);
        EXPECT_TRUE(r.tracks[0].complete);
        EXPECT_FALSE(r.tracks[1].complete);
        EXPECT_EQ(r.end, how == End::stop ? RipEnd::stopped : RipEnd::failed);
        expect_locked_around(f.window.events);
    }
}

// Secure reading against AccurateRip records on two lanes: each track is
// read once and kept when its sums are proven; the one whose sums do not
// match is read again, in secure mode, into a new file. Files and verdicts
// are those of a job on one lane.
TEST(RipJobLanes, ProofReadsAndSecureReReadsOnTwoLanesAsOnOne) {
    std::vector<std::vector<uint8_t>> files[2];
    for (const int lanes : {1, 2}) {
        SCOPED_TRACE(lanes);
        ProvedJob f({1000, 200, 300}, 1);
        f.ctx.services.read_options = [](const DriveAddress&) {
            AudioReadOptions o;
            o.secure = true;
            return o;
        };
        LaneRecord record;
        run_rip_job(f.ctx, slow_raw_outputs(record), {}, lanes);
        EXPECT_EQ(f.asked.size(), 1u) << "one lookup for the disc";
        EXPECT_TRUE(f.window.boxes.empty());
        ASSERT_EQ(f.window.reports.size(), 1u);
        const RipReport& r = f.window.reports[0];
        ASSERT_EQ(r.tracks.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(r.tracks[i].index, static_cast<int>(i));
            EXPECT_TRUE(r.tracks[i].complete) << i;
            EXPECT_TRUE(r.tracks[i].proof_read) << i;
            EXPECT_EQ(r.tracks[i].proven, i != 1) << i;
            EXPECT_EQ(r.tracks[i].reader_checked, i == 1) << "read again in secure mode: " << i;
            EXPECT_EQ(f.track(static_cast<int>(i)).selected.load(), 0);
            files[lanes - 1].push_back(read_file(raw_path(f, static_cast<int>(i) + 1)));
            EXPECT_EQ(files[lanes - 1].back().size(), static_cast<size_t>(f.track(static_cast<int>(i)).length) * 2352);
        }
        f.expect_no_temporaries();
        if (lanes == 2) {
            EXPECT_EQ(record.most.load(), 2);
        }
    }
    EXPECT_EQ(files[0], files[1]);
}

TEST(RipJobLanes, OneLaneAtLeastAndTheMachinesCores) {
    EXPECT_GE(encoder_lanes(), 1);
    EXPECT_LE(encoder_lanes(), 16);
    // No lane asked for still makes one.
    JobFixture f({30, 20});
    LaneRecord record;
    run_rip_job(f.ctx, slow_raw_outputs(record), {}, 0);
    EXPECT_EQ(record.most.load(), 1);
    EXPECT_EQ(read_file(raw_path(f, 2)), disc_bytes(f.track(1).start_lba(), 20));
}

}  // namespace
}  // namespace quillon
