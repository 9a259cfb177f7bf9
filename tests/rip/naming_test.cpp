#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "rip/naming.h"
#include "rip_fakes.h"
#include "tests/support/temp_home.h"

namespace quillon {
namespace {

bool is_dir(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(MakeNameFileSafe, ReplacesTheNineCharacters) {
    std::string s = "a/b\\c:d*e?f<g>h|i.j k-l";
    make_name_file_safe(s);
    EXPECT_EQ(s, "a_b_c_d_e_f_g_h_i_j k-l");
    std::string dots = "..";
    make_name_file_safe(dots);
    EXPECT_EQ(dots, "__");
}

std::string repeat(const std::string& unit, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// Long titles: a name may hold 255 bytes with its extension, and a cut never
// splits a character ("日" is three bytes in UTF-8).
const std::string kLongTitle(300, 'L');
const std::string kLongTitleName = "05 - " + std::string(246, 'L') + ".mp3";
const std::string kLongWideTitle = repeat("日", 100);
const std::string kLongWideTitleName = repeat("日", 83) + ".mp3";
// With the number after the title, the title is cut and the number kept
// (85 CJK characters are 255 bytes).
const std::string kWideTitle85 = repeat("日", 85);
const std::string kWideTitleThenNumber = repeat("日", 82) + " 07.mp3";

struct NamingCase {
    const char* pattern;
    int number;
    const char* title;
    const char* artist;
    const char* album;
    const char* year;
    bool subfolders;
    const char* expected;  // relative to the output folder
};

class BuildOutputPath : public ::testing::TestWithParam<NamingCase> {};

TEST_P(BuildOutputPath, GivesTheExpectedPath) {
    const NamingCase& c = GetParam();
    const std::string folder = test::make_temp_dir("naming");
    test::FakeRipWindow window;
    window.artist_text = c.artist;
    window.album_text = c.album;
    window.year_text = c.year;
    const std::string path =
        build_output_path(c.number, c.title, "mp3", folder, {c.pattern, c.subfolders}, window);
    EXPECT_EQ(path, folder + "/" + c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BuildOutputPath,
    ::testing::Values(
        NamingCase{"%N - %T", 3, "Intro", "AC/DC", "Live. 1991", "1991", false, "03 - Intro.mp3"},
        NamingCase{"%N - %T", 3, "Intro", "AC/DC", "Live. 1991", "1991", true,
                   "AC_DC/Live_ 1991/03 - Intro.mp3"},
        NamingCase{"%N", 12, "x", "", "", "", false, "12.mp3"},
        NamingCase{"%N", 7, "x", "", "", "", false, "07.mp3"},
        NamingCase{"%N", 100, "x", "", "", "", false, "100.mp3"},
        // The letters after one "%" are tried in the order N T A C Y.
        NamingCase{"%NT", 3, "Intro", "", "", "", false, "03Intro.mp3"},
        NamingCase{"%TN", 3, "Intro", "", "", "", false, "IntroN.mp3"},
        NamingCase{"%NTACY", 3, "Intro", "Art", "Alb", "1999", false, "03IntroAlbArt1999.mp3"},
        NamingCase{"%YN", 3, "t", "", "", "2001", false, "2001N.mp3"},
        NamingCase{"%C - %A (%Y)", 1, "t", "Art", "Alb", "1999", false, "Art - Alb (1999).mp3"},
        // A "%" that matches no letter produces nothing.
        NamingCase{"%X%N", 4, "t", "", "", "", false, "X04.mp3"},
        NamingCase{"%N%", 4, "t", "", "", "", false, "04.mp3"},
        NamingCase{"%%N", 4, "t", "", "", "", false, "04.mp3"},
        NamingCase{"%n %t", 4, "t", "", "", "", false, "n t.mp3"},
        NamingCase{"", 4, "t", "", "", "", false, ".mp3"},
        // Values are made file-safe where they become a name (the pattern's
        // own text is the user's); they cannot add folders.
        NamingCase{"%N %T?", 2, "What: now*", "", "", "", false, "02 What_ now_?.mp3"},
        NamingCase{"%C - %T", 2, "A\\B <live> | x", "Who?", "", "", false, "Who_ - A_B _live_ _ x.mp3"},
        NamingCase{"%C - %T", 3, "Intro", "AC/DC", "", "", false, "AC_DC - Intro.mp3"},
        NamingCase{"%T", 1, "../../etc/passwd", "", "", "", false, ".._.._etc_passwd.mp3"},
        NamingCase{"%T/%N", 1, "..", "", "", "", false, "__/01.mp3"},
        NamingCase{"%N - %T", 2, "..", "", "", "", false, "02 - ...mp3"},
        NamingCase{"%T", 2, ".", "", "", "", false, "..mp3"},
        NamingCase{"%N - %T", 3, "Ünïcødé 日本語 — ½", "", "", "", false, "03 - Ünïcødé 日本語 — ½.mp3"},
        // Names too long for the file system are cut to fit.
        NamingCase{"%N - %T", 5, kLongTitle.c_str(), "", "", "", false, kLongTitleName.c_str()},
        NamingCase{"%T", 5, kLongWideTitle.c_str(), "", "", "", false, kLongWideTitleName.c_str()},
        NamingCase{"%T %N", 7, kWideTitle85.c_str(), "", "", "", false,
                   kWideTitleThenNumber.c_str()},
        // Pattern text cannot lead out of the output folder: empty, "." and
        // ".." names of the pattern are dropped.
        NamingCase{"../../%T", 1, "t", "", "", "", false, "t.mp3"},
        NamingCase{"/%T", 1, "t", "", "", "", false, "t.mp3"},
        NamingCase{"a//./b/%T", 1, "t", "", "", "", false, "a/b/t.mp3"},
        NamingCase{"%C/../%T", 1, "t", "Art", "", "", false, "Art/t.mp3"},
        // An empty artist or album still contributes its separator.
        NamingCase{"%N", 5, "t", "", "Alb", "", true, "/Alb/05.mp3"},
        NamingCase{"%N", 5, "t", "Art", "", "", true, "Art//05.mp3"}));

TEST(BuildOutputPathCompilation, PercentCIsTheTracksOwnArtistTheFolderTheAlbumArtists) {
    struct Window : test::FakeRipWindow {
        std::string track_artist(int index) override { return index == 1 ? "Guest: Star" : ""; }
    } window;
    window.artist_text = "Various Artists";
    window.album_text = "Hits";
    const std::string base = test::make_temp_dir("naming");
    EXPECT_EQ(build_output_path(2, "Song", "flac", base, {"%N - %C - %T", true}, window),
              base + "/Various Artists/Hits/02 - Guest_ Star - Song.flac");
    EXPECT_EQ(build_output_path(3, "Other", "flac", base, {"%C - %T", false}, window),
              base + "/Various Artists - Other.flac");
}

TEST(BuildOutputPathFolders, CreatesOneLevelPerStepAndKeepsFolderSeparator) {
    const std::string base = test::make_temp_dir("naming");
    test::FakeRipWindow window;
    window.artist_text = "AC/DC";
    window.album_text = "Live. 1991";

    // A folder that ends in "/" gets no second one.
    const std::string path = build_output_path(3, "Intro", "wav", base + "/", {}, window);
    EXPECT_EQ(path, base + "/AC_DC/Live_ 1991/03 - Intro.wav");
    EXPECT_TRUE(is_dir(base + "/AC_DC"));
    EXPECT_TRUE(is_dir(base + "/AC_DC/Live_ 1991"));

    // Only one level is made per step: below a missing output folder nothing
    // is created, and the path is returned all the same.
    const std::string missing = base + "/missing";
    EXPECT_EQ(build_output_path(1, "t", "wav", missing, {}, window),
              missing + "/AC_DC/Live_ 1991/01 - t.wav");
    EXPECT_FALSE(is_dir(missing));
}

TEST(BuildOutputPathFolders, NulBytesNeverReachSubFolderNames) {
    const std::string base = test::make_temp_dir("naming");
    test::FakeRipWindow window;
    window.artist_text = std::string("Art\0ist", 7);
    window.album_text = std::string("Al\0bum", 6);
    const std::string path = build_output_path(1, "t", "wav", base, {}, window);
    EXPECT_EQ(path, base + "/Artist/Album/01 - t.wav");
    EXPECT_TRUE(is_dir(base + "/Artist/Album"));
}

TEST(JobPaths, ANameWrittenEarlierInTheJobGetsANumber) {
    JobPaths paths;
    EXPECT_EQ(paths.claim("/m/Song.flac"), "/m/Song.flac");
    EXPECT_EQ(paths.claim("/m/Song.flac"), "/m/Song (2).flac");
    EXPECT_EQ(paths.claim("/m/Song.flac"), "/m/Song (3).flac");
    EXPECT_EQ(paths.claim("/m/Other.flac"), "/m/Other.flac");
    EXPECT_EQ(paths.claim("/m.d/noext"), "/m.d/noext");
    EXPECT_EQ(paths.claim("/m.d/noext"), "/m.d/noext (2)");
    // The numbered name still fits in 255 bytes, cut between characters.
    const std::string wide = "/m/" + repeat("日", 83) + ".mp3";
    paths.claim(wide);
    const std::string second = paths.claim(wide);
    EXPECT_EQ(second, "/m/" + repeat("日", 82) + " (2).mp3");
}

TEST(BuildOutputPathFolders, LongArtistAndTitleStillGiveAFile) {
    const std::string base = test::make_temp_dir("naming");
    test::FakeRipWindow window;
    window.artist_text = std::string(300, 'a');  // the field is read as 259 bytes
    window.album_text = repeat("é", 200);
    const std::string path = build_output_path(1, std::string(255, 't'), "wav", base, {}, window);
    const std::string artist(255, 'a'), album = repeat("é", 127);
    EXPECT_EQ(path, base + "/" + artist + "/" + album + "/01 - " + std::string(246, 't') + ".wav");
    EXPECT_TRUE(is_dir(base + "/" + artist + "/" + album));
    EXPECT_TRUE(std::ofstream(path).good()) << "the file can be made";
}

TEST(LogFileName, TheAlbumMadeFileSafeAsForItsFolder) {
    const struct {
        std::string album;
        std::string name;
    } cases[] = {
        {"Live: Vol. 2", "Live_ Vol_ 2.log"},
        {"../../etc/x", "______etc_x.log"},
        {std::string("A\0B", 3), "AB.log"},
        {"", "Unknown album.log"},
        {std::string(300, 'a'), std::string(251, 'a') + ".log"},
    };
    for (const auto& c : cases) EXPECT_EQ(log_file_name(c.album), c.name) << c.album;
}

}  // namespace
}  // namespace quillon
