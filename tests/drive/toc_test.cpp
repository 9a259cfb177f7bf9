// The table of contents: parsing a drive's answer (real layouts and broken
// ones), the track table and the window after read_toc, and the frame texts.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "drive/drive_state.h"
#include "drive/toc.h"
#include "tests/drive/drive_fakes.h"

namespace quillon {
namespace {

using test::install_recording_transport;
using test::RecordingWindow;

// Minute, second and frame of a start, written as they stand into bytes 5 to 7 of a descriptor.
struct Msf {
    int m, s, f;
};

// An 804-byte READ TOC answer (MSF) as a drive sends it: data length, first
// and last track, one descriptor per track and the lead-out (track 0xAA).
std::array<uint8_t, 804> toc_answer(int first, const std::vector<Msf>& starts, Msf leadout) {
    // Zero-filled, so reserved bytes and everything after the lead-out descriptor stay 0.
    std::array<uint8_t, 804> a{};
    const size_t n = starts.size();
    // The data length counts the two track-number bytes after it plus 8 bytes per track and for
    // the lead-out: twelve tracks give 2 + 8 × 13 = 106.
    const size_t length = 2 + 8 * (n + 1);
    // The length is stored big-endian in bytes 0 and 1.
    a[0] = static_cast<uint8_t>(length >> 8);
    a[1] = static_cast<uint8_t>(length);
    a[2] = static_cast<uint8_t>(first);
    a[3] = static_cast<uint8_t>(first + static_cast<int>(n) - 1);
    for (size_t i = 0; i <= n; ++i) {
        const Msf& at = i < n ? starts[i] : leadout;
        // Descriptor i sits at byte 4 + 8i; with 99 tracks the lead-out's runs from 796 to 803,
        // the array's last byte.
        uint8_t* d = &a[4 + 8 * i];
        d[1] = 0x10;  // ADR 1, audio
        d[2] = i < n ? static_cast<uint8_t>(first + static_cast<int>(i)) : 0xAA;
        d[5] = static_cast<uint8_t>(at.m);
        d[6] = static_cast<uint8_t>(at.s);
        d[7] = static_cast<uint8_t>(at.f);
    }
    return a;
}

// A twelve-track album ending at 45:10:20.
std::array<uint8_t, 804> album_answer() {
    return toc_answer(1,
                      {{0, 2, 0},   {3, 27, 17},  {7, 1, 40},   {10, 12, 5},  {14, 0, 0},   {17, 33, 70},
                       {21, 5, 12}, {25, 44, 3},  {29, 10, 50}, {33, 2, 9},   {37, 58, 31}, {41, 20, 0}},
                      {45, 10, 20});
}

TEST(ParseToc, AlbumLayout) {
    const auto answer = album_answer();
    const auto toc = parse_toc(answer);
    ASSERT_TRUE(toc);
    ASSERT_EQ(toc->tracks.size(), 12u);
    // A start of m:s:f is m × 4500 + s × 75 + f frames; 0:02:00 gives 150 and the lead-out
    // 45:10:20 gives 202500 + 750 + 20 = 203270.
    EXPECT_EQ(toc->tracks[0].start, 150);
    EXPECT_EQ(toc->tracks[1].start, 3 * 4500 + 27 * 75 + 17);
    // Each length is the next start less this one, the last track's running up to the lead-out.
    EXPECT_EQ(toc->tracks[0].length, toc->tracks[1].start - 150);
    EXPECT_EQ(toc->leadout, 203270);
    EXPECT_EQ(toc->tracks[11].start + toc->tracks[11].length, 203270);
}

struct BadToc {
    const char* why;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> bytes_of(const std::array<uint8_t, 804>& a, size_t keep = 804) {
    // Keeps the first keep bytes; the cast gives the iterator a signed offset.
    return {a.begin(), a.begin() + static_cast<long>(keep)};
}

TEST(ParseToc, AnswersThatCannotBeADiscAreRefused) {
    // The header then claims tracks 5 to 4.
    auto last_below_first = toc_answer(1, {{0, 2, 0}, {3, 0, 0}}, {5, 0, 0});
    last_below_first[2] = 5;
    last_below_first[3] = 4;
    // The header then claims tracks 1 to 100, a count of 100.
    auto hundred = toc_answer(1, {{0, 2, 0}}, {5, 0, 0});
    hundred[2] = 1;
    hundred[3] = 100;
    auto count_beyond_length = toc_answer(1, {{0, 2, 0}, {3, 0, 0}}, {5, 0, 0});
    count_beyond_length[3] = 3;  // three tracks claimed, length covers two and the lead-out
    // A data length of 10, below the 26 that two tracks and the lead-out need.
    auto short_length = toc_answer(1, {{0, 2, 0}, {3, 0, 0}}, {5, 0, 0});
    short_length[1] = 10;
    // Lead-out at 2:00:00, before track 2 at 3:00:00.
    const auto leadout_before_last = toc_answer(1, {{0, 2, 0}, {3, 0, 0}}, {2, 0, 0});
    // Track 2 at 9:00:00 starts after track 3 at 3:00:00.
    const auto tracks_backwards = toc_answer(1, {{0, 2, 0}, {9, 0, 0}, {3, 0, 0}}, {40, 0, 0});
    // The 27-byte cut drops the last byte of the lead-out descriptor, as two tracks and the
    // lead-out need 4 + 8 × 3 = 28 bytes; the three-byte answer has no full four-byte header.
    const std::vector<BadToc> rows = {
        {"empty", {}},
        {"header cut", {0, 18, 1}},
        {"last track below first", bytes_of(last_below_first)},
        {"track count above 99", bytes_of(hundred)},
        {"count does not match the length", bytes_of(count_beyond_length)},
        {"length below the descriptors", bytes_of(short_length)},
        {"descriptors past the buffer", bytes_of(toc_answer(1, {{0, 2, 0}, {3, 0, 0}}, {5, 0, 0}), 27)},
        {"lead-out before the last track", bytes_of(leadout_before_last)},
        {"a track starting after the next", bytes_of(tracks_backwards)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_FALSE(parse_toc(row.bytes));
    }
}

TEST(ParseToc, NinetyNineTracksFillTheAnswer) {
    std::vector<Msf> starts;
    // Each track starts a minute after the one before, so every length is 4500 frames; the data
    // length is 2 + 8 × 100 = 802, filling all 804 bytes.
    for (int i = 0; i < 99; ++i) starts.push_back({i, 2, 0});
    const auto answer = toc_answer(1, starts, {99, 2, 0});
    const auto toc = parse_toc(answer);
    ASSERT_TRUE(toc);
    EXPECT_EQ(toc->tracks.size(), 99u);
    EXPECT_EQ(toc->tracks[98].length, 4500);
}

TEST(EndAudioSession, ACdExtraAudioTrackEndsWithItsSession) {
    // Two audio tracks (150 and 450 absolute), a data track at 12 550 (LBA
    // 12 400) opening session 2, lead-out 12 850.
    auto cd_extra = [] {
        ParsedToc toc;
        // Each entry is minute, second, frame, absolute start, length and control, with control
        // 0x04 on the data track; track 2 runs 450 + 12100 = 12550, up to the data track.
        toc.tracks = {{0, 2, 0, 150, 300, 0x00}, {0, 6, 0, 450, 12100, 0x00}, {2, 47, 25, 12550, 300, 0x04}};
        toc.leadout = 12850;
        return toc;
    };
    auto info = [](int first, int last, int lba) {
        // A session-info answer: data length 10, first and last session, then the last session's
        // first track with its LBA big-endian in bytes 8 to 11.
        return std::vector<uint8_t>{0, 10, static_cast<uint8_t>(first), static_cast<uint8_t>(last), 0, 0x14, 3, 0,
                                    static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16),
                                    static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba)};
    };
    struct Row {
        const char* what;
        std::vector<uint8_t> session_info;
        int track2_length;
    };
    // Of these rows only the first, whose LBA plus 150 lands on the data track's start (12400 +
    // 150 = 12550), shortens track 2, by 11400 frames to 700; LBA 12000 lands on no track, LBA 300
    // on an audio one, and the short and overflowing answers change nothing.
    const Row rows[] = {
        {"two sessions, the second opens with the data track", info(1, 2, 12400), 12100 - 11400},
        {"one session", info(1, 1, 0), 12100},
        {"the last session opens with no track of the table", info(1, 2, 12000), 12100},
        {"the last session opens with an audio track", info(1, 2, 300), 12100},
        {"a short answer", std::vector<uint8_t>(8, 2), 12100},
        {"an LBA where adding the lead-in overflows an int", info(1, 2, 0x7FFFFFF0), 12100},
    };
    for (const Row& row : rows) {
        ParsedToc toc = cd_extra();
        end_audio_session(toc, row.session_info);
        EXPECT_EQ(toc.tracks[1].length, row.track2_length) << row.what;
        // Tracks 1 and 3 keep their lengths in every row.
        EXPECT_EQ(toc.tracks[0].length, 300) << row.what;
        EXPECT_EQ(toc.tracks[2].length, 300) << row.what;
    }
    // The table holds audio tracks followed by a data track.
    EXPECT_TRUE(audio_before_data(cd_extra()));

    // An audio track no longer than the gap keeps its length: the disc is not
    // laid out as a CD-Extra.
    ParsedToc short_audio = cd_extra();
    short_audio.tracks[1].length = 11400;
    end_audio_session(short_audio, info(1, 2, 12400));
    EXPECT_EQ(short_audio.tracks[1].length, 11400);
}

class ReadTocTest : public ::testing::Test {
protected:
    // Each test gets a recording transport, and TearDown resets the drive layer so one test's
    // track table and player state do not reach the next.
    void SetUp() override { transport = install_recording_transport(); }
    void TearDown() override { reset_drive_layer(); }

    void answer_with(std::array<uint8_t, 804> bytes, uint8_t status = kScsiStatusOk) {
        // Captures the answer by value so the lambda keeps it after answer_with returns, and
        // copies no more than the request's buffer holds.
        transport->answer = [bytes, status](ScsiRequest& r) {
            std::memcpy(r.buffer, bytes.data(), std::min<size_t>(r.buffer_length, bytes.size()));
            return status;
        };
    }

    std::shared_ptr<test::RecordingTransport> transport;
    RecordingWindow window;
};

TEST_F(ReadTocTest, AlbumFillsTheTrackTableAndTheWindow) {
    answer_with(album_answer());
    // A current track set beforehand is cleared to -1 by a successful read.
    player_state().current_track = 4;
    EXPECT_TRUE(read_toc(window, {1, 0, 0}));
    EXPECT_EQ(player_state().current_track, -1);

    const TrackTable& table = track_table();
    ASSERT_EQ(table.count(), 12);
    const TrackEntry& first = table.track(0);
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(first.start, 150);
    // start_lba is the absolute start less the 150-frame lead-in.
    EXPECT_EQ(first.start_lba(), 0);
    EXPECT_EQ(first.title, "<41> 01");
    EXPECT_EQ(first.progress, 1);
    EXPECT_EQ(first.selected, 1);
    const TrackEntry& second = table.track(1);
    EXPECT_EQ(second.start_minute, 3);
    EXPECT_EQ(second.start_second, 27);
    EXPECT_EQ(second.start_frame, 17);
    EXPECT_EQ(table.track(11).title, "<41> 12");
    EXPECT_EQ(table.track(11).start + table.track(11).length, 203270);
    EXPECT_EQ(table.leadout, 203270);
    EXPECT_EQ(table.leadout_minutes, 45);
    EXPECT_EQ(table.leadout_seconds, 10);
    // Taken from the lead-out: 203270 = 45 × 4500 + 10 × 75 + 20.
    EXPECT_EQ(table.total_time_text, "45:10.20");
    // Track 5 (14:00:00) to track 6 (17:33:70): 16045 frames.
    EXPECT_EQ(table.track(4).length, 16045);
    // 16045 = 3 × 4500 + 33 × 75 + 70.
    EXPECT_EQ(table.track(4).length_text, "03:33.70");

    const std::vector<std::string> expected = {
        "background|off", "rows|12",   "status1|<92>12<45>", "status2|<44>45:10.20",
        "artist|<42>",    "album|<42>", "disc_read",
    };
    // The window is told in exactly this order, background off first and disc_read last.
    EXPECT_EQ(window.calls, expected);
}

TEST_F(ReadTocTest, ATableStartingAtTrackTwoIsNumberedFromOne) {
    // The answer's first track is 2, yet the table numbers its tracks from 1.
    answer_with(toc_answer(2, {{0, 2, 0}, {4, 0, 0}, {8, 0, 0}}, {12, 0, 0}));
    ASSERT_TRUE(read_toc(window, {0, 0, 0}));
    ASSERT_EQ(track_table().count(), 3);
    EXPECT_EQ(track_table().track(0).number, 1);
    EXPECT_EQ(track_table().track(0).title, "<41> 01");
}

TEST_F(ReadTocTest, AFailedOrBrokenReadShowsOnlyTheBackground) {
    auto broken = album_answer();
    broken[3] = 0;  // last track 0, first 1
    struct Row {
        const char* why;
        std::array<uint8_t, 804> bytes;
        uint8_t status;
    } rows[] = {
        {"drive failed", album_answer(), kScsiStatusError},
        {"track count 0", broken, kScsiStatusOk},
        {"lead-out before the last track", toc_answer(1, {{0, 2, 0}, {9, 0, 0}}, {5, 0, 0}), kScsiStatusOk},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        window.calls.clear();
        answer_with(row.bytes, row.status);
        EXPECT_FALSE(read_toc(window, {0, 0, 0}));
        // Every row, a drive error with a valid answer among them, leaves the track table empty
        // and only switches the background on.
        EXPECT_EQ(track_table().count(), 0);
        EXPECT_EQ(window.calls, std::vector<std::string>{"background|on"});
    }
}

TEST(FrameTexts, LengthAndMsfTexts) {
    // Length text is mm:ss.ff: 14850 = 3 × 4500 + 18 × 75; minutes past 99 are printed in full, as
    // in 100:00.74.
    EXPECT_EQ(frames_to_length_text(14850), "03:18.00");
    EXPECT_EQ(frames_to_length_text(203270), "45:10.20");
    EXPECT_EQ(frames_to_length_text(0), "00:00.00");
    EXPECT_EQ(frames_to_length_text(100 * 4500 + 74), "100:00.74");

    // frames_to_msf_text formats a − b as mm:ss:ff: 203270 − 150 = 203120 = 45 × 4500 + 8 × 75 +
    // 20, and 4650 − 0 gives 01:02:00.
    struct Row {
        uint32_t a, b;
        const char* text;
    } rows[] = {
        {300, 150, "00:02:00"},
        {150, 150, "00:00:00"},
        {4650, 0, "01:02:00"},
        {203270, 150, "45:08:20"},
        {100 * 4500 + 75 + 1, 0, "100:01:01"},
    };
    for (const Row& row : rows) EXPECT_EQ(frames_to_msf_text(row.a, row.b), row.text) << row.a << "-" << row.b;
}

}  // namespace
}  // namespace quillon
