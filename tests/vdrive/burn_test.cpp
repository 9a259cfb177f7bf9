// Session-at-once recording: the burner's command sequence on a blank disc,
// the disc it leaves behind, and the ways a recording goes wrong.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tests/support/temp_home.h"
#include "vdrive/disc_image.h"
#include "vdrive_test_util.h"

namespace quillon::vdrive::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes msf_entry(int control_adr, int track, int index, int scms, int abs_frames) {
    return {static_cast<uint8_t>(control_adr), static_cast<uint8_t>(track), static_cast<uint8_t>(index), 0,
            static_cast<uint8_t>(scms), static_cast<uint8_t>(abs_frames / 4500),
            static_cast<uint8_t>(abs_frames / 75 % 60), static_cast<uint8_t>(abs_frames % 75)};
}

// The cue sheet the burner builds from a bin/cue image: the lead-in, each track's
// two-second pre-gap and start, the lead-out; times include the 150-frame pre-gap.
Bytes burner_cue_sheet(const std::vector<int>& track_starts, int sectors) {
    Bytes sheet = msf_entry(0x01, 0, 0, 0, 0);
    for (size_t i = 0; i < track_starts.size(); ++i) {
        const int n = static_cast<int>(i + 1);
        const int index1 = i == 0 ? 150 : track_starts[i] + 150;
        const Bytes a = msf_entry(0x01, n, 0, 0x80, index1 - 150), b = msf_entry(0x01, n, 1, 0x80, index1);
        sheet.insert(sheet.end(), a.begin(), a.end());
        sheet.insert(sheet.end(), b.begin(), b.end());
    }
    const Bytes out = msf_entry(0x01, 0xAA, 1, 0, sectors + 150);
    sheet.insert(sheet.end(), out.begin(), out.end());
    return sheet;
}

Reply write10(VirtualDrive& d, int lba, int count, const uint8_t* data) {
    const uint32_t a = static_cast<uint32_t>(lba);
    std::vector<uint8_t> cdb = {0x2A, 0x01, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0,
                                uint8_t(count >> 8), uint8_t(count), 0};
    Reply r;
    r.result = d.execute(cdb.data(), cdb.size(), const_cast<uint8_t*>(data), static_cast<size_t>(count) * 2352,
                         DataDirection::out);
    return r;
}

Reply set_write_byte(VirtualDrive& d, uint8_t write_byte) {
    Reply page = run(d, {0x5A, 0, 0x05, 0, 0, 0, 0, 0, 0x3C, 0}, 60);
    std::fill(page.data.begin(), page.data.begin() + 8, 0);
    page.data[2] = 0x20;
    page.data[10] = write_byte;
    page.data[11] = 0xC4;
    page.data[12] = 0x08;
    page.data[58] = 0x08;
    return run_out(d, {0x55, 0x10, 0, 0, 0, 0, 0, 0, 0x3C, 0}, page.data);
}

Reply send_cue_sheet(VirtualDrive& d, const Bytes& sheet) {
    return run_out(d, {0x5D, 0, 0, 0, 0, 0, 0, 0, static_cast<int>(sheet.size()), 0}, sheet);
}

class Burn : public ::testing::Test {
protected:
    void SetUp() override {
        dir = quillon::test::make_temp_dir("burn");
        source_cue = write_audio_disc(dir, "source", {{1037}, {523, 150}, {777}});
        source_bin = read_file(dir + "/source.bin");
        image = dir + "/out";
    }
    // Up to the cue sheet, as the burner does it.
    void prepare(VirtualDrive& d, uint8_t write_byte = 0x42) {
        ASSERT_EQ(run(d, {0x51, 0, 0, 0, 0, 0, 0, 0, 0x22, 0}, 34).data[2] & 0x03, 0);
        ASSERT_EQ(set_write_byte(d, 0x41).sense(), "good");
        ASSERT_EQ(set_write_byte(d, write_byte).sense(), "good");
        ASSERT_EQ(run(d, {0xBB, 0, 0, 0, 0x1B, 0x90, 0, 0, 0, 0, 0, 0}, 64).sense(), "good");
        ASSERT_EQ(send_cue_sheet(d, burner_cue_sheet({0, 1187, 1710}, 2487)).sense(), "good");
    }
    // The pre-gap at LBA -150 to -1 and the image from LBA 0, in blocks of 10
    // then 1, as the burner writes them.
    void write_all(VirtualDrive& d, int sectors) {
        const Bytes zeros(23520, 0);
        for (int i = 0; i < 15; ++i) ASSERT_EQ(write10(d, -150 + 10 * i, 10, zeros.data()).sense(), "good");
        for (int q = 0; q < sectors;) {
            const int block = q + 10 <= sectors ? 10 : 1;
            ASSERT_EQ(write10(d, q, block, source_bin.data() + q * 2352).sense(), "good") << q;
            q += block;
        }
    }
    void close(VirtualDrive& d) {
        EXPECT_EQ(run(d, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), "good");
        EXPECT_EQ(run(d, {0x5B, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}).sense(), "good");
    }
    std::string dir, source_cue, image;
    Bytes source_bin;
};

TEST_F(Burn, SessionAtOnceLeavesAFinalisedDiscAndItsImage) {
    auto d = make_drive("blank:cdr,image=" + image);
    prepare(*d);
    write_all(*d, 2487);
    close(*d);
    run(*d, {0x1B, 0, 0, 0, 0x02, 0});
    run(*d, {0x1B, 0, 0, 0, 0x03, 0});

    auto source = make_drive("cue:" + source_cue);
    EXPECT_EQ(read_toc(*d, true).data, read_toc(*source, true).data);
    Reply all = run(*d, {0xBE, 0, 0, 0, 0, 0, 0, 0x09, 0xB7, 0xF8, 0, 0}, source_bin.size());
    ASSERT_TRUE(all.good()) << all.sense();
    EXPECT_TRUE(all.data == source_bin);
    EXPECT_EQ(run(*d, {0x51, 0, 0, 0, 0, 0, 0, 0, 0x22, 0}, 34).data[2], 0x0E);  // complete, not erasable
    EXPECT_TRUE(read_file(image + ".bin") == source_bin);
    // The cue file is one other tools read the same way.
    FILE* p = popen(("cuebreakpoints '" + image + ".cue'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char text[256] = {};
    const size_t n = fread(text, 1, sizeof text - 1, p);
    pclose(p);
    EXPECT_EQ(std::string(text, n), "0:15.62\n0:22.60\n");  // LBA 1187 and 1710
    // A finalised disc takes no second session.
    EXPECT_EQ(send_cue_sheet(*d, burner_cue_sheet({0}, 100)).sense(), "5/30/05");
}

TEST_F(Burn, CopyPermittedBitSurvivesTheRecording) {
    auto d = make_drive("blank:cdr,image=" + image);
    ASSERT_EQ(set_write_byte(*d, 0x42).sense(), "good");
    Bytes sheet = burner_cue_sheet({0}, 300);
    for (size_t at = 8; at + 8 < sheet.size(); at += 8) sheet[at] = 0x21;  // CTL 2 (DCP), ADR 1
    ASSERT_EQ(send_cue_sheet(*d, sheet).sense(), "good");
    const Bytes zeros(23520, 0);
    for (int i = 0; i < 15; ++i) ASSERT_EQ(write10(*d, -150 + 10 * i, 10, zeros.data()).sense(), "good");
    for (int q = 0; q < 300; q += 10)
        ASSERT_EQ(write10(*d, q, 10, source_bin.data() + q * 2352).sense(), "good");
    close(*d);
    Reply toc = read_toc(*d, false);
    ASSERT_TRUE(toc.good()) << toc.sense();
    EXPECT_EQ(toc.data[5], 0x12);  // track 1
    EXPECT_EQ(toc.data[13], 0x12);  // lead-out
}

TEST_F(Burn, BurntCdRwStaysErasable) {
    auto d = make_drive("blank:cdrw,blankms=0,image=" + image);
    prepare(*d);
    write_all(*d, 2487);
    close(*d);
    EXPECT_EQ(run(*d, {0x51, 0, 0, 0, 0, 0, 0, 0, 0x22, 0}, 34).data[2], 0x1E);
    ASSERT_EQ(run(*d, {0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), "good");
    EXPECT_EQ(run(*d, {0x51, 0, 0, 0, 0, 0, 0, 0, 0x22, 0}, 34).data[2], 0x10);
    EXPECT_TRUE(read_file(image + ".bin") == source_bin);  // blanking the disc leaves the files alone
}

TEST_F(Burn, CancelledRecordingLeavesAnUnusableDiscAndNoFiles) {
    auto d = make_drive("blank:cdr,image=" + image);
    prepare(*d);
    const Bytes zeros(23520, 0);
    for (int i = 0; i < 15; ++i) write10(*d, -150 + 10 * i, 10, zeros.data());
    write10(*d, 0, 10, source_bin.data());
    close(*d);
    EXPECT_EQ(run(*d, {0x51, 0, 0, 0, 0, 0, 0, 0, 0x22, 0}, 34).data[2] & 0x03, 1);  // incomplete
    EXPECT_EQ(read_toc(*d, true).sense(), "5/24/00");
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().string().find(image), std::string::npos) << entry.path();
}

TEST_F(Burn, TestWriteRecordsNothing) {
    auto d = make_drive("blank:cdr,image=" + image);
    prepare(*d, 0x52);  // session at once, underrun protection, test write
    write_all(*d, 2487);
    close(*d);
    EXPECT_EQ(run(*d, {0x51, 0, 0, 0, 0, 0, 0, 0, 0x22, 0}, 34).data[2], 0x00);  // still blank
    EXPECT_FALSE(std::filesystem::exists(image + ".bin"));
}

// Like a strict drive in session-at-once mode, the virtual drive takes the
// pre-gap at -150..-1 and the image from 0, each write at the next sector; a
// writer that starts elsewhere, skips or repeats sectors fails at that write.
TEST_F(Burn, WritesOnlyAtTheAddressesOfTheCueSheet) {
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> writes;  // (LBA, sectors); the last one is refused
    } writers[] = {
        {"pre-gap counted from 0", {{0, 10}}},
        {"image without its pre-gap", {{-140, 10}}},
        {"skips a sector", {{-150, 10}, {-139, 10}}},
        {"repeats a block", {{-150, 10}, {-140, 10}, {-140, 10}}},
        {"image after a short pre-gap", {{-150, 140}, {0, 10}}},
        {"image from 150 after the pre-gap", {{-150, 150}, {150, 10}}},
        {"past the lead-out", {{-150, 2630}, {2480, 10}}},
    };
    const Bytes data(2637 * 2352, 0);
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        auto d = make_drive("blank:cdr,image=" + image);
        prepare(*d);
        for (size_t i = 0; i + 1 < w.writes.size(); ++i)
            ASSERT_EQ(write10(*d, w.writes[i].first, w.writes[i].second, data.data()).sense(), "good");
        const Reply refused = write10(*d, w.writes.back().first, w.writes.back().second, data.data());
        EXPECT_EQ(refused.sense(), w.writes.back().first == 2480 ? "5/21/00" : "5/21/02");
        close(*d);
        EXPECT_EQ(run(*d, {0x51, 0, 0, 0, 0, 0, 0, 0, 0x22, 0}, 34).data[2] & 0x03, 1);  // incomplete
        EXPECT_FALSE(std::filesystem::exists(image + ".bin"));
    }
}

// A drive entry can make the write that carries one sector fail, as a disc
// that cannot be recorded there: the write is refused with the drive's sense
// data and the disc is left unusable.
TEST_F(Burn, WriteFailOptionFailsTheWriteThatCarriesTheSector) {
    auto d = make_drive("blank:cdr,writefail=1195,image=" + image);
    prepare(*d);
    const Bytes zeros(23520, 0);
    for (int i = 0; i < 15; ++i) ASSERT_EQ(write10(*d, -150 + 10 * i, 10, zeros.data()).sense(), "good");
    for (int q = 0; q < 1190; q += 10) ASSERT_EQ(write10(*d, q, 10, source_bin.data()).sense(), "good");
    EXPECT_EQ(write10(*d, 1190, 10, zeros.data()).sense(), "3/0C/00");
    EXPECT_EQ(write10(*d, 1190, 5, zeros.data()).sense(), "good");  // the sectors before it
    EXPECT_EQ(write10(*d, 1195, 1, zeros.data()).sense(), "3/0C/00");
    close(*d);
    EXPECT_EQ(run(*d, {0x51, 0, 0, 0, 0, 0, 0, 0, 0x22, 0}, 34).data[2] & 0x03, 1);  // incomplete
    EXPECT_FALSE(std::filesystem::exists(image + ".bin"));
}

TEST_F(Burn, Refusals) {
    auto d = make_drive("blank:cdr,image=" + image);
    const Bytes zeros(23520, 0);
    EXPECT_EQ(write10(*d, 0, 10, zeros.data()).sense(), "5/2C/00");  // no cue sheet
    // The write type is still track at once.
    EXPECT_EQ(send_cue_sheet(*d, burner_cue_sheet({0, 1187}, 2487)).sense(), "5/2C/00");
    ASSERT_EQ(set_write_byte(*d, 0x02).sense(), "good");
    const struct {
        Bytes sheet;
        const char* sense;
    } bad_sheets[] = {
        {Bytes(20, 0), "5/1A/00"},                                       // not whole entries
        {burner_cue_sheet({0, 1187}, 1000), "5/26/00"},                  // lead-out before a track
        {burner_cue_sheet({0}, 400000), "5/26/00"},                      // longer than the disc
        {Bytes{0x01, 1, 1, 0, 0, 0, 2, 0, 0x01, 0xAA, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "5/26/00"},
    };
    for (const auto& c : bad_sheets) EXPECT_EQ(send_cue_sheet(*d, c.sheet).sense(), c.sense);
    // Text entries: an ISRC (ADR 3) of track 1 right before it is taken; one
    // cut in half, one of another track, or a catalogue number (ADR 2) that
    // is not digits is refused.
    const Bytes one_track = burner_cue_sheet({0}, 1000);
    auto with = [&](Bytes text, size_t at) {
        Bytes sheet = one_track;
        sheet.insert(sheet.begin() + static_cast<long>(at), text.begin(), text.end());
        return sheet;
    };
    const Bytes isrc = {0x03, 1, 'U', 'S', 'A', 'B', 'C', '1', 0x03, 1, '2', '3', '4', '5', '6', '7'};
    const Bytes catalog = {0x02, '0', '7', '2', '4', '3', '8', '4', 0x02, '2', '6', '0', '9', '2', 'X', 0};
    EXPECT_EQ(send_cue_sheet(*d, with(Bytes(isrc.begin(), isrc.begin() + 8), 8)).sense(), "5/26/00");
    EXPECT_EQ(send_cue_sheet(*d, with(catalog, 0)).sense(), "5/26/00");
    Bytes isrc_of_two = isrc;
    isrc_of_two[1] = isrc_of_two[9] = 2;
    EXPECT_EQ(send_cue_sheet(*d, with(isrc_of_two, 8)).sense(), "5/26/00");
    Bytes data_track = burner_cue_sheet({0}, 1000);
    data_track[8] = data_track[16] = 0x41;
    EXPECT_EQ(send_cue_sheet(*d, data_track).sense(), "5/26/00");

    ASSERT_EQ(send_cue_sheet(*d, burner_cue_sheet({0, 1187, 1710}, 2487)).sense(), "good");
    ASSERT_EQ(write10(*d, -150, 10, zeros.data()).sense(), "good");
    EXPECT_EQ(send_cue_sheet(*d, burner_cue_sheet({0}, 100)).sense(), "5/2C/00");  // session open
    // An eject in the middle of the recording spoils the disc.
    run(*d, {0x1B, 0, 0, 0, 0x02, 0});
    run(*d, {0x1B, 0, 0, 0, 0x03, 0});
    EXPECT_EQ(run(*d, {0x51, 0, 0, 0, 0, 0, 0, 0, 0x22, 0}, 34).data[2] & 0x03, 1);
    EXPECT_FALSE(std::filesystem::exists(image + ".bin"));
}

// A blank disc of a given size: READ DISC INFORMATION gives its last
// possible lead-out start (MSF, bytes 20 to 23), and a cue sheet whose
// lead-out lies past it is refused, so nothing beyond it is ever written.
TEST_F(Burn, SectorsOptionSetsTheBlankDiscsCapacity) {
    const struct {
        const char* options;
        std::vector<uint8_t> leadout;  // bytes 20 to 23
        int capacity;
    } cases[] = {
        {"", {0, 79, 59, 74}, 359849},
        {",sectors=10000", {0, 2, 15, 25}, 10000},  // LBA 10 000 is 02:15:25 with the pre-gap
        {",sectors=449849", {0, 99, 59, 74}, 449849},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        auto d = make_drive(std::string("blank:cdr") + c.options + ",image=" + image);
        const Reply info = run(*d, {0x51, 0, 0, 0, 0, 0, 0, 0, 0x22, 0}, 34);
        ASSERT_TRUE(info.good());
        EXPECT_EQ(Bytes(info.data.begin() + 20, info.data.begin() + 24), c.leadout);
        // The ATIP (READ TOC format 4) gives the same lead-out start.
        const Reply atip = run(*d, {0x43, 0x02, 0x04, 0, 0, 0, 0, 0, 28, 0}, 28);
        ASSERT_TRUE(atip.good()) << atip.sense();
        EXPECT_EQ(Bytes(atip.data.begin() + 12, atip.data.begin() + 15), Bytes(c.leadout.begin() + 1, c.leadout.end()));
        ASSERT_EQ(set_write_byte(*d, 0x02).sense(), "good");
        EXPECT_EQ(send_cue_sheet(*d, burner_cue_sheet({0}, c.capacity + 1)).sense(), "5/26/00");
        EXPECT_EQ(send_cue_sheet(*d, burner_cue_sheet({0}, c.capacity)).sense(), "good");  // fills it exactly
    }
    // A pressed disc has no ATIP.
    EXPECT_EQ(run(*make_drive("cue:" + source_cue), {0x43, 0x02, 0x04, 0, 0, 0, 0, 0, 28, 0}, 28).sense(), "5/24/00");
    std::string warning;
    make_drive("blank:cdr,sectors=0", &warning);
    EXPECT_EQ(warning, "ignored option sectors=0");
}

TEST(BurnDefaults, WithoutImageOptionTheDiscGoesToAPrivateTempFolder) {
    const std::string tmp = quillon::test::make_temp_dir("tmpdir");
    const char* old = getenv("TMPDIR");
    const std::string previous = old ? old : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    auto d = make_drive("blank:cdr");
    ASSERT_EQ(set_write_byte(*d, 0x02).sense(), "good");
    ASSERT_EQ(send_cue_sheet(*d, burner_cue_sheet({0}, 200)).sense(), "good");
    Bytes sectors(350 * 2352, 0x5A);
    ASSERT_EQ(write10(*d, -150, 350, sectors.data()).sense(), "good");
    run(*d, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    if (old) setenv("TMPDIR", previous.c_str(), 1);
    else unsetenv("TMPDIR");
    ASSERT_TRUE(read_toc(*d, false).good());
    int found = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp))
        if (entry.path().extension() == ".cue") ++found;
    EXPECT_EQ(found, 1);
    EXPECT_EQ(read_cd(*d, 199, 1).data, Bytes(2352, 0x5A));
}

}  // namespace
}  // namespace quillon::vdrive::test

namespace quillon::vdrive::test {
namespace {

// A lead-in with CD-Text: the cue sheet's lead-in entry of data form 41h makes
// the drive expect the lead-in's sub-channel first, 96 bytes a sector from
// where READ DISC INFORMATION says the lead-in starts, then the 2352-byte
// sectors from the pre-gap on; GET CONFIGURATION tells whether it records it.
TEST_F(Burn, CdTextLeadInComesFirstInSubChannelSectors) {
    for (const char* option : {"", ",cdtext=0"}) {
        auto d = make_drive(std::string("blank:cdr") + option + ",image=" + image);
        Reply config = run(*d, {0x46, 0x02, 0x00, 0x2E, 0, 0, 0, 0, 32, 0}, 32);
        ASSERT_TRUE(config.good()) << config.sense();
        ASSERT_GE(config.data.size(), 16u);
        EXPECT_EQ(config.data[6] << 8 | config.data[7], 0x0009) << "current profile: CD-R";
        EXPECT_EQ(config.data[8] << 8 | config.data[9], 0x2E);
        EXPECT_EQ(config.data[12] & 0x21, *option ? 0x20 : 0x21) << "session at once, R-W sub-channel" << option;
    }
    auto d = make_drive("blank:cdr,image=" + image);
    Reply info = run(*d, {0x51, 0, 0, 0, 0, 0, 0, 0, 0x22, 0}, 34);
    EXPECT_EQ((std::vector<int>{info.data[17], info.data[18], info.data[19]}), (std::vector<int>{97, 26, 66}));
    const int lead_in = 97 * 4500 + 26 * 75 + 66 - 450150;  // LBA -11634
    ASSERT_EQ(set_write_byte(*d, 0x42).sense(), "good");
    Bytes sheet = burner_cue_sheet({0}, 300);
    sheet[3] = 0x41;
    ASSERT_EQ(send_cue_sheet(*d, sheet).sense(), "good");
    const Bytes zeros(64 * 1024, 0);
    EXPECT_EQ(write10(*d, -150, 10, zeros.data()).sense(), "5/21/02") << "the lead-in comes first";
    const int sectors = -150 - lead_in;
    for (int done = 0; done + 682 < sectors; done += 682)
        ASSERT_EQ(write10(*d, lead_in + done, 682, zeros.data()).sense(), "good") << done;
    const int last = sectors % 682;
    EXPECT_EQ(write10(*d, -150 - last, last + 1, zeros.data()).sense(), "5/21/02") << "lead-in and pre-gap in one write";
    ASSERT_EQ(write10(*d, -150 - last, last, zeros.data()).sense(), "good");
    for (int i = 0; i < 15; ++i) ASSERT_EQ(write10(*d, -150 + 10 * i, 10, zeros.data()).sense(), "good");
    for (int q = 0; q < 300; q += 10) ASSERT_EQ(write10(*d, q, 10, source_bin.data() + q * 2352).sense(), "good");
    close(*d);
    // A lead-in of no valid packs leaves a disc without CD-Text.
    EXPECT_TRUE(read_file(image + ".bin") == Bytes(source_bin.begin(), source_bin.begin() + 300 * 2352));
    const Bytes cue = read_file(image + ".cue");
    EXPECT_EQ(std::string(cue.begin(), cue.end()).find("TITLE"), std::string::npos);
}

}  // namespace
}  // namespace quillon::vdrive::test
