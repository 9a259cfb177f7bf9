// Reading tracks as the disc holds them through the real drive-access manager
// and virtual drives with read offsets, overreading, flaky and C2 sectors and
// a read cache: the offset corrected with silence (or overread audio) at the
// disc's edges, secure reads equal to the disc with the sectors that needed
// re-reads listed, burst reads not. The manager reads its drive list once per
// process, so this is its own program.
#include <gtest/gtest.h>

#include <zlib.h>

#include "drive/drive_state.h"
#include "drive/track_reader.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_drive_layer.h"
#include "vdrive/disc_image.h"
#include "vdrive/vdrive.h"

namespace quillon {
namespace {

using Bytes = std::vector<uint8_t>;

// Track 1: LBA 0-2399, track 2: 2400-3699, track 3: 3700-3729.
const std::vector<vdrive::AudioTrackSpec> kTracks = {{2400}, {1300}, {30}};
constexpr int kLeadout = 3730;
constexpr int kSamplesPerSector = 588;

// One drive per entry, in this order (entry i is target i of the virtual adapter).
const char* const kDrives[] = {
    "offset=+6",
    "offset=-6",
    "offset=+700",
    "offset=-1200",
    "offset=+700,overread=1",
    "offset=-1200,overread=1",
    "flaky=2450-2452+100-101,c2=2460+105,cache=200",
    "flaky=2450,c2=2460,c2report=0",
};

class TrackReading : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string dir = test::make_temp_dir("disc");
        const std::string cue = vdrive::write_audio_disc(dir, "disc", kTracks);
        std::string list;
        for (const char* options : kDrives) list += "cue:" + cue + "," + options + ";";
        started = test::start_virtual_drive_layer(list);
        disc = new Bytes(kLeadout * kBytesPerFrame);
        FILE* bin = std::fopen((dir + "/disc.bin").c_str(), "rb");
        ASSERT_NE(bin, nullptr);
        ASSERT_EQ(std::fread(disc->data(), 1, disc->size(), bin), disc->size());
        std::fclose(bin);
    }
    static void TearDownTestSuite() {
        test::stop_virtual_drive_layer();
        delete disc;
    }

    static DriveAddress drive(int n) {
        DriveAddress a = drive_table().drives.back().address;
        a.target = static_cast<uint8_t>(n);
        return a;
    }

    struct Read {
        Bytes audio;
        AudioReadResult result;
        std::vector<std::pair<int, int>> blocks;  // lba and sectors of each block handed on
    };
    static Read read(int n, int first, int count, const AudioReadOptions& options,
                     AudioBounds bounds = {0, kLeadout, true, true}) {
        Read r;
        RangeReadCallbacks cb;
        cb.consume = [&](std::span<const uint8_t> audio, int lba, int sectors) {
            r.audio.insert(r.audio.end(), audio.begin(), audio.end());
            r.blocks.emplace_back(lba, sectors);
            return true;
        };
        r.result = read_audio_range(drive(n), first, count, bounds, options, ReadFailureRule::end, cb);
        return r;
    }

    // The disc's audio of [first, first + count) with the samples a drive of
    // read offset `offset` cannot reach (its positions t + offset outside
    // [reach_first, reach_end) in sectors) silent.
    static Bytes expected(int first, int count, int offset, int reach_first = 0, int reach_end = kLeadout) {
        Bytes out(disc->begin() + first * kBytesPerFrame, disc->begin() + (first + count) * kBytesPerFrame);
        for (int64_t i = 0; i < int64_t{count} * kSamplesPerSector; ++i) {
            const int64_t at = int64_t{first} * kSamplesPerSector + i + offset;
            if (at < int64_t{reach_first} * kSamplesPerSector || at >= int64_t{reach_end} * kSamplesPerSector)
                std::fill_n(out.begin() + i * 4, 4, 0);
        }
        return out;
    }

    static Bytes sectors(const Bytes& audio, int first_in_track, int count) {
        return {audio.begin() + first_in_track * kBytesPerFrame,
                audio.begin() + (first_in_track + count) * kBytesPerFrame};
    }

    static inline bool started = false;
    static inline Bytes* disc = nullptr;
};

TEST_F(TrackReading, OffsetCorrectedTracksAreTheDiscsAudioWithSilenceAtItsEdges) {
    ASSERT_TRUE(started);
    struct Case {
        int drive, offset;
        bool overread;
    };
    for (const Case c : {Case{0, 6, false}, Case{1, -6, false}, Case{2, 700, false}, Case{3, -1200, false},
                         Case{4, 700, true}, Case{5, -1200, true}}) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << (c.overread ? " overread" : ""));
        AudioReadOptions options;
        options.offset = c.offset;
        options.overread = c.overread;
        const int reach_first = c.overread ? -vdrive::kOverreadSectors : 0;
        const int reach_end = kLeadout + (c.overread ? vdrive::kOverreadSectors : 0);
        for (auto [first, count] : {std::pair{0, 2400}, std::pair{3700, 30}, std::pair{2400, 1300}}) {
            const Read r = read(c.drive, first, count, options);
            ASSERT_EQ(r.result.range.outcome, ReadOutcome::done);
            EXPECT_EQ(r.result.range.sectors_done, count);
            ASSERT_EQ(r.audio.size(), size_t(count) * kBytesPerFrame);
            EXPECT_TRUE(r.audio == expected(first, count, c.offset, reach_first, reach_end)) << "track at " << first;
            // Blocks in order, none over 10 sectors.
            int next = first;
            for (auto [lba, n] : r.blocks) {
                EXPECT_EQ(lba, next);
                EXPECT_LE(n, kSectorsPerBlock);
                next += n;
            }
            EXPECT_FALSE(r.result.report.test_crc.has_value());
        }
    }
    // Without the correction the shifted drive does not give the disc's audio.
    EXPECT_FALSE(read(0, 2400, 1300, AudioReadOptions{}).audio == expected(2400, 1300, 0));
}

TEST_F(TrackReading, AudioEndingAtADataTrackIsNeverOverreadIntoIt) {
    ASSERT_TRUE(started);
    // Track 2 as if track 3 were data: the samples past its end are silence,
    // although the drive overreads at the disc's edges.
    AudioReadOptions options;
    options.offset = 700;
    options.overread = true;
    const Read r = read(4, 2400, 1300, options, {0, 3700, true, false});
    ASSERT_EQ(r.result.range.outcome, ReadOutcome::done);
    EXPECT_TRUE(r.audio == expected(2400, 1300, 700, 0, 3700));
}

TEST_F(TrackReading, SecureReadsSettleFlakyAndC2SectorsAndBurstReadsDoNot) {
    ASSERT_TRUE(started);
    ASSERT_TRUE(reports_c2_pointers(drive(6)));
    ASSERT_FALSE(reports_c2_pointers(drive(7)));

    AudioReadOptions secure;
    secure.secure = true;
    secure.use_c2 = true;
    const Read settled = read(6, 2400, 1300, secure);
    ASSERT_EQ(settled.result.range.outcome, ReadOutcome::done);
    EXPECT_TRUE(settled.audio == expected(2400, 1300, 0));
    EXPECT_EQ(settled.result.report.suspicious_lbas, (std::vector<int>{2450, 2451, 2452, 2460}));
    EXPECT_TRUE(settled.result.report.unrecoverable_lbas.empty());
    // The test CRC is the first read's, which had the damaged sectors.
    auto crc_of = [](const Bytes& b) {
        return static_cast<uint32_t>(crc32(crc32(0, Z_NULL, 0), b.data(), static_cast<uInt>(b.size())));
    };
    TrackReadReport report = settled.result.report;
    finish_test_crc(report, crc_of(settled.audio), settled.audio.size());
    ASSERT_TRUE(report.test_crc.has_value());
    EXPECT_NE(*report.test_crc, crc_of(settled.audio));
    EXPECT_EQ(report.first_read_differences.size(), 4u);
    // A clean track: the test CRC is the copy's.
    const Read clean = read(6, 3700, 30, secure);
    TrackReadReport clean_report = clean.result.report;
    finish_test_crc(clean_report, crc_of(clean.audio), clean.audio.size());
    EXPECT_EQ(clean_report.test_crc, std::optional<uint32_t>(crc_of(clean.audio)));
    EXPECT_TRUE(clean_report.suspicious_lbas.empty());

    // Burst mode: one read each, the damaged ones kept.
    const Read burst = read(6, 0, 2400, AudioReadOptions{});
    ASSERT_EQ(burst.result.range.outcome, ReadOutcome::done);
    const Bytes disc_track = expected(0, 2400, 0);
    for (int s : {100, 101, 105}) EXPECT_FALSE(sectors(burst.audio, s, 1) == sectors(disc_track, s, 1)) << s;
    EXPECT_TRUE(sectors(burst.audio, 0, 100) == sectors(disc_track, 0, 100));
    EXPECT_TRUE(burst.result.report.suspicious_lbas.empty());

    // A drive that does not report C2: its C2 bits are not used; the sector
    // still reads differently and is listed.
    secure.use_c2 = false;
    const Read without_c2 = read(7, 2400, 1300, secure);
    ASSERT_EQ(without_c2.result.range.outcome, ReadOutcome::done);
    EXPECT_EQ(without_c2.result.report.suspicious_lbas, (std::vector<int>{2450, 2460}));
    EXPECT_TRUE(sectors(without_c2.audio, 50, 1) == sectors(expected(2400, 1300, 0), 50, 1));
}

TEST(TestCrc, FollowsFromTheCopyCrcAndTheFirstReadsDifferences) {
    // Random audio; the first read differs in a few places, one of them a
    // part sector at the track's start and one at its end.
    Bytes final_audio(50 * kBytesPerFrame);
    uint32_t x = 12345;
    for (uint8_t& b : final_audio) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
    Bytes first = final_audio;
    TrackReadReport report;
    report.secure = true;
    for (auto [at, n] : {std::pair<size_t, size_t>{0, 1000}, {7 * 2352, 2352}, {30 * 2352 + 5, 40}, {49 * 2352 + 352, 2000}}) {
        TrackReadReport::Difference d;
        d.at = at;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t flip = static_cast<uint8_t>(i * 7 + 1);
            first[at + i] ^= flip;
            d.bytes.push_back(flip);
        }
        report.first_read_differences.push_back(d);
    }
    auto crc_of = [](const Bytes& b) {
        return static_cast<uint32_t>(crc32(crc32(0, Z_NULL, 0), b.data(), static_cast<uInt>(b.size())));
    };
    finish_test_crc(report, crc_of(final_audio), final_audio.size());
    EXPECT_EQ(report.test_crc, std::optional<uint32_t>(crc_of(first)));
    // Burst mode has no test CRC.
    TrackReadReport burst;
    finish_test_crc(burst, crc_of(final_audio), final_audio.size());
    EXPECT_FALSE(burst.test_crc.has_value());
}

TEST(SecureVotes, AVersionNeedsTwoReadsAndMoreThanAnyOther) {
    struct Case {
        std::vector<int> counts;
        std::optional<size_t> agreed;
    };
    for (const Case& c : {Case{{}, std::nullopt}, Case{{1, 1}, std::nullopt}, Case{{2}, 0}, Case{{1, 2}, 1},
                          Case{{2, 2}, std::nullopt}, Case{{1, 3, 2}, 1}, Case{{1, 1, 1, 1}, std::nullopt}}) {
        EXPECT_EQ(agreeing_version(c.counts), c.agreed) << testing::PrintToString(c.counts);
    }
}

TEST(SettleSector, EachSampleTakesTheAgreeingReadingsNotFlaggedThere) {
    Bytes a(kBytesPerFrame);
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 7 + 3);
    // `from` with sample s changed by `by`.
    auto with = [](Bytes from, int s, uint8_t by) {
        from[size_t(s) * 4] = static_cast<uint8_t>(from[size_t(s) * 4] + by);
        return from;
    };
    // C2 bits flagging sample s (its four bytes).
    auto flags = [](int s) {
        Bytes bits(294, 0);
        bits[size_t(s) / 2] = s % 2 == 0 ? 0xF0 : 0x0F;
        return bits;
    };
    const Bytes clean;
    struct Case {
        const char* name;
        std::vector<Bytes> audio, bits;
        SectorVerdict verdict;
        Bytes out;
    };
    const Case cases[] = {
        {"two alike", {a, a}, {clean, clean}, SectorVerdict::agreed, a},
        {"one clean reading where the other is flagged", {with(a, 10, 9), a}, {flags(10), clean},
         SectorVerdict::unsettled, a},
        {"two clean readings where a third is flagged", {with(a, 11, 9), a, a}, {flags(11), clean, clean},
         SectorVerdict::agreed, a},
        {"flagged alike in every reading", {with(a, 25, 5), with(a, 25, 5)}, {flags(25), flags(25)},
         SectorVerdict::flags_persist, with(a, 25, 5)},
        {"no majority: the first reading", {a, with(a, 3, 1), with(a, 3, 2)}, {clean, clean, clean},
         SectorVerdict::unsettled, a},
        {"majorities sample by sample", {with(a, 3, 1), with(a, 400, 1), a}, {clean, clean, clean},
         SectorVerdict::agreed, a},
        {"never read", {}, {}, SectorVerdict::never_read, Bytes(kBytesPerFrame, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(kBytesPerFrame, 0xEE);
        EXPECT_EQ(settle_sector(c.audio, c.bits, out.data()), c.verdict);
        EXPECT_TRUE(out == c.out);
    }
}

TEST(AudioBoundsOfATrack, RunOfAudioTracksBetweenDataTracksAndTheDiscsEdges) {
    // Data, audio, audio, data (a mixed-mode disc with a data track at the end).
    TrackTable table;
    const int starts[] = {150, 1150, 2150, 3150};
    for (int i = 0; i < 4; ++i) {
        auto t = std::make_unique<TrackEntry>();
        t->start = starts[i];
        t->length = 1000;
        t->control = (i == 0 || i == 3) ? 0x04 : 0x00;
        table.tracks.push_back(std::move(t));
    }
    table.leadout = 4150;
    const AudioBounds middle = audio_bounds(table, 2);
    EXPECT_EQ(middle.first_lba, 1000);
    EXPECT_EQ(middle.end_lba, 3000);
    EXPECT_FALSE(middle.disc_start);
    EXPECT_FALSE(middle.disc_end);
    table.track(0).control = 0;
    table.track(3).control = 0;
    const AudioBounds all = audio_bounds(table, 1);
    EXPECT_EQ(all.first_lba, 0);
    EXPECT_EQ(all.end_lba, 4000);
    EXPECT_TRUE(all.disc_start && all.disc_end);
}

}  // namespace
}  // namespace quillon
