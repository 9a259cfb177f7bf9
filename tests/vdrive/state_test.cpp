// Drive and medium state: eject and load, the audio player, blanking, disc
// information, disc structure and the mode pages.
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/temp_home.h"
#include "vdrive/disc_image.h"
#include "vdrive_test_util.h"

namespace quillon::vdrive::test {
namespace {

using Bytes = std::vector<uint8_t>;

// START STOP UNIT with byte 4 = 0x02 ejects and 0x03 loads; READ DISC INFORMATION asks for 0x22 =
// 34 bytes.
const std::initializer_list<int> kTestUnitReady = {0, 0, 0, 0, 0, 0};
const std::initializer_list<int> kEject = {0x1B, 0, 0, 0, 0x02, 0};
const std::initializer_list<int> kLoad = {0x1B, 0, 0, 0, 0x03, 0};
const std::initializer_list<int> kDiscInfo = {0x51, 0, 0, 0, 0, 0, 0, 0, 0x22, 0};

std::string audio_cue() {
    // The static makes every test in the process share one image, written on the first call; the
    // player test below puts track 2 at LBA 975 = 900 + 75 and the lead-out at 975 + 600 = 1575.
    static const std::string cue = write_audio_disc(quillon::test::make_temp_dir("state"), "disc", {{900}, {600, 75}});
    return cue;
}

TEST(EjectLoad, EjectRemovesTheMediumAndLoadBringsItBack) {
    auto d = make_drive("cue:" + audio_cue());
    ASSERT_EQ(run(*d, kTestUnitReady).sense(), "good");
    // This TOC is kept so the one read after reloading can be compared byte for byte.
    const Bytes toc = read_toc(*d, true).data;
    ASSERT_EQ(run(*d, kEject).sense(), "good");
    EXPECT_EQ(run(*d, kTestUnitReady).sense(), "2/3A/00");
    EXPECT_EQ(read_toc(*d, true).sense(), "2/3A/00");
    EXPECT_EQ(read_cd(*d, 0, 1).sense(), "2/3A/00");
    EXPECT_EQ(run(*d, kDiscInfo, 34).sense(), "2/3A/00");
    EXPECT_EQ(run(*d, kEject).sense(), "good");  // ejecting an open tray is harmless
    EXPECT_EQ(run(*d, {0x12, 0, 0, 0, 0x24, 0}, 36).sense(), "good");  // still identifies itself
    ASSERT_EQ(run(*d, kLoad).sense(), "good");
    EXPECT_EQ(run(*d, kTestUnitReady).sense(), "good");
    EXPECT_EQ(read_toc(*d, true).data, toc);

    // Removal prevented: the eject is refused.
    run(*d, {0x1E, 0, 0, 0, 1, 0});
    // With PREVENT ALLOW MEDIUM REMOVAL's prevent bit set the eject gets 5/53/02; clearing the bit
    // below lets the same eject succeed.
    EXPECT_EQ(run(*d, kEject).sense(), "5/53/02");
    run(*d, {0x1E, 0, 0, 0, 0, 0});
    EXPECT_EQ(run(*d, kEject).sense(), "good");
}

TEST(EjectLoad, EmptyDriveAndRequestSense) {
    auto d = make_drive("empty");
    EXPECT_EQ(run(*d, kTestUnitReady).sense(), "2/3A/00");
    run(*d, kLoad);
    EXPECT_EQ(run(*d, kTestUnitReady).sense(), "2/3A/00");
    // REQUEST SENSE reports the no-medium sense of the TEST UNIT READY above in fixed format:
    // response code 0x70, sense key in byte 2, ASC in byte 12.
    Reply sense = run(*d, {0x03, 0, 0, 0, 18, 0}, 18);
    ASSERT_TRUE(sense.good());
    EXPECT_EQ(sense.data[0], 0x70);
    EXPECT_EQ(sense.data[2], 0x02);
    EXPECT_EQ(sense.data[12], 0x3A);
}

uint8_t audio_status(VirtualDrive& d) {
    // This is READ SUB-CHANNEL with the SubQ bit and format 1; byte 1 of the reply is the audio
    // status, seen below as 0x15 when idle, 0x11 when playing and 0x12 when paused.
    Reply r = run(d, {0x42, 0, 0x40, 1, 0, 0, 0, 0, 16, 0}, 16);
    EXPECT_TRUE(r.good()) << r.sense();
    return r.data[1];
}

TEST(Player, PlayPauseResumeStop) {
    auto d = make_drive("cue:" + audio_cue());
    EXPECT_EQ(audio_status(*d), 0x15);
    EXPECT_EQ(run(*d, {0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), "5/2C/00");  // nothing to pause
    // Track 2 starts at LBA 975, 600 frames.
    ASSERT_EQ(run(*d, {0xA5, 0, 0, 0, 0x03, 0xCF, 0, 0, 0x02, 0x58, 0, 0}).sense(), "good");
    EXPECT_EQ(audio_status(*d), 0x11);
    Reply q = run(*d, {0x42, 0, 0x40, 1, 0, 0, 0, 0, 16, 0}, 16);
    EXPECT_EQ(q.data[6], 2);  // track 2
    EXPECT_EQ(q.data[7], 1);  // index 1
    // Bit 0 of byte 8 of PAUSE/RESUME is the resume bit: 0 pauses here, 1 resumes below.
    ASSERT_EQ(run(*d, {0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), "good");
    EXPECT_EQ(audio_status(*d), 0x12);
    ASSERT_EQ(run(*d, {0x4B, 0, 0, 0, 0, 0, 0, 0, 1, 0}).sense(), "good");
    EXPECT_EQ(audio_status(*d), 0x11);
    ASSERT_EQ(run(*d, {0x4E, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), "good");
    EXPECT_EQ(audio_status(*d), 0x15);
    // Playing on past the lead-out is cut at the lead-out; starting past it is refused.
    EXPECT_EQ(run(*d, {0xA5, 0, 0, 0, 0x05, 0, 0, 0, 0x4E, 0x20, 0, 0}).sense(), "good");
    EXPECT_EQ(run(*d, {0xA5, 0, 0, 0, 0x06, 0x27, 0, 0, 0, 1, 0, 0}).sense(), "5/21/00");
    run(*d, kEject);
    EXPECT_EQ(run(*d, {0x4E, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), "2/3A/00");
}

TEST(Blank, ImmediateBlankIsBusyThenBlank) {
    auto d = make_drive("used:cdrw,blankms=1000");
    Reply before = run(*d, kDiscInfo, 34);
    EXPECT_EQ(before.data[2], 0x1E);  // erasable, complete
    ASSERT_TRUE(read_toc(*d, true).good());
    // Byte 1 = 0x11 sets the immediate bit and blanking type 1, so the command returns at once
    // while the drive answers other commands with 2/04/07.
    ASSERT_EQ(run(*d, {0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), "good");
    Reply busy = run(*d, kTestUnitReady);
    EXPECT_EQ(busy.sense(), "2/04/07");
    uint8_t sense[18];
    busy.result.fill_sense(sense, sizeof sense);
    // Bit 7 of byte 15 of fixed-format sense is the sense-key-specific valid bit; here it marks
    // bytes 16 and 17 as progress.
    EXPECT_EQ(sense[15], 0x80);  // progress indication is valid
    EXPECT_EQ(read_toc(*d, true).sense(), "2/04/07");
    EXPECT_EQ(run(*d, kEject).sense(), "2/04/07");
    // The erase dialog's way: poll until the drive is ready again.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The 20-second limit makes a blank that never ends fail the expectation below instead of
    // hanging the test.
    while (run(*d, kTestUnitReady).sense() == "2/04/07" && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(run(*d, kTestUnitReady).sense(), "good");
    Reply after = run(*d, kDiscInfo, 34);
    EXPECT_EQ(after.data[2], 0x10);  // erasable, empty
    // A blank disc has no TOC, so READ TOC is refused with 5/24/00.
    EXPECT_EQ(read_toc(*d, true).sense(), "5/24/00");
}

TEST(Blank, RefusedOnMediaThatCannotBeErased) {
    for (const char* entry : {"blank:cdr", "dvd"}) {
        auto d = make_drive(entry);
        // A blank CD-R and a DVD both get 5/30/05, as does the audio disc below.
        EXPECT_EQ(run(*d, {0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), "5/30/05") << entry;
    }
    auto cd = make_drive("cue:" + audio_cue());
    EXPECT_EQ(run(*cd, {0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), "5/30/05");
    auto empty = make_drive("empty");
    EXPECT_EQ(run(*empty, {0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), "2/3A/00");
}

TEST(DiscInformation, StatusAndErasableBitPerMedium) {
    const struct {
        std::string entry;
        uint8_t byte2;
        uint8_t last_track;
    } cases[] = {
        {"blank:cdr", 0x00, 1},  {"blank:cdrw", 0x10, 1}, {"used:cdrw", 0x1E, 2},
        {"cue:" + audio_cue(), 0x0E, 2}, {"dvd", 0x0E, 1},
    };
    for (const auto& c : cases) {
        auto d = make_drive(c.entry);
        Reply r = run(*d, kDiscInfo, 34);
        ASSERT_TRUE(r.good()) << c.entry;
        EXPECT_EQ(r.result.transferred, 34u);
        // The disc information length leaves out its own two bytes: 34 - 2 = 32.
        EXPECT_EQ(r.data[0] << 8 | r.data[1], 32) << c.entry;
        EXPECT_EQ(r.data[2], c.byte2) << c.entry;
        // Byte 6 is the last track number in the last session; the used CD-RW and the audio disc
        // hold two tracks.
        EXPECT_EQ(r.data[6], c.last_track) << c.entry;
    }
    auto blank = make_drive("blank:cdr");
    Reply r = run(*blank, kDiscInfo, 34);
    // Bytes 16 to 23 hold two MSF addresses, each after a zero byte.
    EXPECT_EQ(Bytes(r.data.begin() + 16, r.data.begin() + 24), (Bytes{0, 97, 26, 66, 0, 79, 59, 74}));
}

TEST(DiscStructure, AnswersOnDvdOnly) {
    // READ DISC STRUCTURE format 0 with an allocation length of 0x7F = 127, so only 127 bytes come
    // back although the buffer holds 2048.
    const std::initializer_list<int> cdb = {0xAD, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0, 0};
    auto dvd = make_drive("dvd");
    Reply r = run(*dvd, cdb, 2048);
    ASSERT_TRUE(r.good()) << r.sense();
    EXPECT_EQ(r.result.transferred, 127u);
    // The length field 0x0802 = 2050 counts the 2048-byte structure and the two bytes that follow
    // the length.
    EXPECT_EQ(Bytes(r.data.begin(), r.data.begin() + 8), (Bytes{0x08, 0x02, 0, 0, 0x01, 0x02, 0x01, 0x00}));
    EXPECT_EQ(run(*make_drive("blank:cdr"), cdb, 2048).sense(), "5/30/02");
    EXPECT_EQ(run(*make_drive("cue:" + audio_cue()), cdb, 2048).sense(), "5/30/02");
    EXPECT_EQ(run(*make_drive("empty"), cdb, 2048).sense(), "2/3A/00");
    EXPECT_EQ(read_cd(*dvd, 0, 1).sense(), "5/30/02");  // READ CD is for CDs
}

TEST(ModePages, CapabilitiesReportTheMaximumWriteSpeed) {
    for (const auto& [entry, speed] : {std::pair<std::string, int>{"blank:cdr", 7056}, {"empty,maxwrite=5644", 5644}}) {
        auto d = make_drive(entry);
        // MODE SENSE(6) of page 0x2A into 36 bytes: a 4-byte header without block descriptor, then
        // the page, whose bytes 18 and 19 (data[22] and data[23]) give the maximum write speed.
        Reply r = run(*d, {0x1A, 0, 0x2A, 0, 0x24, 0}, 36);
        ASSERT_TRUE(r.good()) << r.sense();
        EXPECT_EQ(r.result.transferred, 36u);
        EXPECT_EQ(r.data[0], 35);  // mode data length
        EXPECT_EQ(r.data[3], 0);   // no block descriptor
        EXPECT_EQ(r.data[4], 0x2A);
        EXPECT_EQ(r.data[22] << 8 | r.data[23], speed) << entry;
    }
    auto d = make_drive("blank:cdr");
    // Page control 11b asks for saved values and gets 5/39/00; page 0x0E is not offered and gets
    // 5/24/00.
    EXPECT_EQ(run(*d, {0x1A, 0, 0x2A | 0xC0, 0, 0x24, 0}, 36).sense(), "5/39/00");  // saved values
    EXPECT_EQ(run(*d, {0x1A, 0, 0x0E, 0, 0x24, 0}, 36).sense(), "5/24/00");  // no such page
    // SET CD SPEED is accepted; the current write speed never exceeds the maximum.
    auto current_write_speed = [&] {
        Reply page = run(*d, {0x1A, 0, 0x2A, 0, 0x24, 0}, 36);
        return page.data[4 + 28] << 8 | page.data[4 + 29];
    };
    // SET CD SPEED asks for write speed 0x0840 = 2112 and the page then reports exactly that;
    // 0xFFFF for both speeds is cut to the 7056 maximum.
    EXPECT_EQ(run(*d, {0xBB, 0, 0, 0, 0x08, 0x40, 0, 0, 0, 0, 0, 0}, 64).sense(), "good");
    EXPECT_EQ(current_write_speed(), 0x0840);
    run(*d, {0xBB, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(current_write_speed(), 7056);
}

// The write parameters page changed the way the drive-command library does:
// MODE SENSE(10), header cleared but byte 2 = 0x20, page bytes set, MODE SELECT(10).
TEST(ModePages, WriteParametersRoundTrip) {
    auto d = make_drive("blank:cdr");
    // MODE SENSE(10) of page 5 into 60 bytes: an 8-byte header, then the page code at byte 8 and
    // page length 0x32 = 50 at byte 9, so 8 + 2 + 50 = 60 and the mode data length is 60 - 2 = 58.
    Reply sensed = run(*d, {0x5A, 0, 0x05, 0, 0, 0, 0, 0, 0x3C, 0}, 60);
    ASSERT_TRUE(sensed.good()) << sensed.sense();
    EXPECT_EQ(sensed.result.transferred, 60u);
    EXPECT_EQ(sensed.data[0] << 8 | sensed.data[1], 58);
    EXPECT_EQ(sensed.data[8], 0x05);
    EXPECT_EQ(sensed.data[9], 0x32);
    Bytes page = sensed.data;
    std::fill(page.begin(), page.begin() + 8, 0);
    page[2] = 0x20;
    page[10] = 0x52;
    page[11] = 0xC4;
    page[12] = 0x08;
    page[58] = 0x08;
    // MODE SELECT(10) with the PF bit (0x10 in byte 1) and a parameter list length of 60.
    ASSERT_EQ(run_out(*d, {0x55, 0x10, 0, 0, 0, 0, 0, 0, 0x3C, 0}, page).sense(), "good");
    Reply again = run(*d, {0x5A, 0, 0x05, 0, 0, 0, 0, 0, 0x3C, 0}, 60);
    // Only the page is compared, because the header was sent cleared with byte 2 = 0x20.
    EXPECT_EQ(Bytes(again.data.begin() + 8, again.data.end()), Bytes(page.begin() + 8, page.end()));

    Bytes bad = page;
    bad[10] = 0x07;  // no such write type
    EXPECT_EQ(run_out(*d, {0x55, 0x10, 0, 0, 0, 0, 0, 0, 0x3C, 0}, bad).sense(), "5/26/00");
    // A 20-byte list is shorter than the 60 the CDB announces, so it gets 5/1A/00.
    EXPECT_EQ(run_out(*d, {0x55, 0x10, 0, 0, 0, 0, 0, 0, 0x3C, 0}, Bytes(20)).sense(), "5/1A/00");
    EXPECT_EQ(run(*d, {0x5A, 0, 0x05, 0, 0, 0, 0, 0, 0x3C, 0}, 60).data[10], 0x52);  // unchanged by refusals
}

}  // namespace
}  // namespace quillon::vdrive::test
