// Drive entries of QUILLON_VIRTUAL_DRIVES: kinds, options, and what a drive
// with a broken image says.
#include <gtest/gtest.h>

#include "tests/support/temp_home.h"
#include "vdrive/disc_image.h"
#include "vdrive_test_util.h"

namespace quillon::vdrive::test {
namespace {

// split_drive_list breaks the list at semicolons and trims the spaces around each item, so "
// empty" becomes "empty". It drops items left empty, so doubled or trailing semicolons add no
// drive.
TEST(DriveList, SplitsAtSemicolonsAndSkipsEmptyItems) {
    EXPECT_EQ(split_drive_list("cue:/a.cue;;blank:cdrw ; empty;"),
              (std::vector<std::string>{"cue:/a.cue", "blank:cdrw", "empty"}));
    // An empty list and a list made only of separators both give no entries.
    EXPECT_TRUE(split_drive_list("").empty());
    EXPECT_TRUE(split_drive_list(";;").empty());
}

TEST(DriveEntry, ParsesOptions) {
    std::string warning;
    // Options follow the kind after commas as key=value pairs. bad takes ranges joined by '+', and
    // a lone number such as 1500 becomes the range 1500-1500.
    auto d = make_drive("blank:cdrw,speed=8,bad=1200-1210+1500,async=1,image=/x/out,maxwrite=5644,blankms=20,"
                        "writefail=-3",
                        &warning);
    // An empty warning means every option here was accepted.
    EXPECT_EQ(warning, "");
    const Options& o = d->options();
    EXPECT_EQ(o.speed, 8);
    EXPECT_EQ(o.bad, (std::vector<std::pair<int, int>>{{1200, 1210}, {1500, 1500}}));
    EXPECT_TRUE(o.async);
    EXPECT_EQ(o.image, "/x/out");
    EXPECT_EQ(o.max_write_speed_kbs, 5644);
    EXPECT_EQ(o.blank_busy_ms, 20);
    EXPECT_EQ(o.write_fail, -3);

    // A drive given no options shows the defaults that the option fields start from.
    auto plain = make_drive("empty");
    EXPECT_EQ(plain->options().speed, 0);
    EXPECT_EQ(plain->options().max_write_speed_kbs, 7056);
    EXPECT_EQ(plain->options().blank_busy_ms, 1500);
    EXPECT_FALSE(plain->options().async);
    EXPECT_FALSE(plain->options().write_fail);
}

TEST(DriveEntry, BadOptionValuesAreIgnoredWithAWarning) {
    std::string warning;
    // Each rejected value is named in the warning and its field keeps its default. The rejected
    // values are a non-numeric speed, the descending range 9-3, an unknown key, and
    // writefail=-151, while -3 was accepted above.
    auto d = make_drive("empty,speed=fast,bad=9-3,colour=red,writefail=-151", &warning);
    EXPECT_EQ(d->options().speed, 0);
    EXPECT_TRUE(d->options().bad.empty());
    EXPECT_FALSE(d->options().write_fail);
    EXPECT_NE(warning.find("writefail=-151"), std::string::npos);
    EXPECT_NE(warning.find("speed=fast"), std::string::npos);
    EXPECT_NE(warning.find("9-3"), std::string::npos);
    EXPECT_NE(warning.find("colour=red"), std::string::npos);
}

TEST(DriveEntry, UnknownKindGivesNoDrive) {
    // Entries whose kind or medium is not accepted make create return null with a warning. For
    // example, blank takes cdrw but not dvd, and dvd is accepted only without a path.
    for (const char* entry : {"floppy", "blank:dvd", "used:cdr", "dvd:/x", "cdrom:/x.cue"}) {
        std::string warning;
        EXPECT_EQ(VirtualDrive::create(entry, &warning), nullptr) << entry;
        EXPECT_NE(warning.find("unknown virtual drive"), std::string::npos) << entry;
    }
}

TEST(DriveEntry, CommaInAPathStaysInThePath) {
    // The folder name itself holds a comma, so the comma inside the cue path must not split
    // options; only ",speed=4" after it is an option.
    const std::string dir = quillon::test::make_temp_dir("comma") + "/a,b";
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    const std::string cue = write_audio_disc(dir, "disc", {{300}});
    std::string warning;
    auto d = make_drive("cue:" + cue + ",speed=4", &warning);
    EXPECT_EQ(warning, "");
    EXPECT_EQ(d->options().speed, 4);
    // A six-byte all-zero CDB is TEST UNIT READY, and good status shows the image inside the comma
    // folder was opened.
    EXPECT_TRUE(run(*d, {0, 0, 0, 0, 0, 0}).good());
}

TEST(DriveEntry, Identification) {
    auto d = make_drive("empty");
    // Opcode 0x12 is INQUIRY, with an allocation length of 0x24 = 36 bytes.
    Reply r = run(*d, {0x12, 0, 0, 0, 0x24, 0}, 36);
    ASSERT_TRUE(r.good());
    EXPECT_EQ(r.result.transferred, 36u);
    EXPECT_EQ(r.data[0], 0x05);  // CD/DVD device, answered without a medium
    // Bytes 8-15 hold the vendor, 16-31 the product and 32-34 the revision, so this check covers
    // 27 of the 36 bytes.
    EXPECT_EQ(std::string(r.data.begin() + 8, r.data.begin() + 35), "QUILLON VIRTUAL CD-RW   1.0");
    // Setting EVPD (byte 1 bit 0) to ask for page 0x80 is refused as an invalid field in the CDB.
    EXPECT_EQ(run(*d, {0x12, 1, 0x80, 0, 0x24, 0}, 36).sense(), "5/24/00");
}

// Each kind of drive says what it is, so that drives in a list differ.
TEST(DriveEntry, ProductNamesTheKindOfDrive) {
    const std::string dir = quillon::test::make_temp_dir("entry");
    const std::string cue = write_audio_disc(dir, "disc", {{300}});
    // Product names are padded with spaces to 16 bytes; an empty drive and a used CD-RW both call
    // themselves CD-RW.
    const std::pair<std::string, std::string> kinds[] = {
        {"cue:" + cue, "VIRTUAL CD-ROM  "}, {"blank:cdr", "VIRTUAL CD-R    "},
        {"blank:cdrw", "VIRTUAL CD-RW   "}, {"used:cdrw", "VIRTUAL CD-RW   "},
        {"dvd", "VIRTUAL DVD-ROM "},       {"empty", "VIRTUAL CD-RW   "},
    };
    for (const auto& [entry, product] : kinds) {
        auto d = make_drive(entry);
        ASSERT_NE(d, nullptr) << entry;
        Reply r = run(*d, {0x12, 0, 0, 0, 0x24, 0}, 36);
        // Only bytes 16-31, the product field, are compared, so the vendor and revision do not
        // matter here.
        EXPECT_EQ(std::string(r.data.begin() + 16, r.data.begin() + 32), product) << entry;
    }
}

}  // namespace
}  // namespace quillon::vdrive::test
