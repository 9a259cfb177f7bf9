/*
 * Tests the file helpers: reading only regular files without blocking on a FIFO, profile access
 * that treats a FIFO as a missing file, pending files that appear under their final name only on
 * commit, and the start-up sweep of stale temporaries. Each test builds its own temporary folder,
 * so the cases share no state.
 */
#include "platform/files/files.h"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <chrono>
#include <filesystem>

#include "platform/profile/profile.h"
#include "tests/platform/test_files.h"
#include "tests/support/fifo.h"
#include "tests/support/temp_home.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// Every path is read with a limit of 100 bytes inside returns_without_blocking, which is also
// handed the FIFO's path, so a read that opened the FIFO and waited would fail the case rather
// than hang.
TEST(RegularFiles, OnlyRegularFilesAreReadAndNothingBlocks) {
    const std::string dir = test::make_temp_dir("files");
    test::write_file(dir + "/plain", "abc");
    fs::create_symlink(dir + "/plain", dir + "/link");
    fs::create_directory(dir + "/folder");
    ASSERT_TRUE(test::make_fifo(dir + "/fifo"));
    fs::create_symlink(dir + "/fifo", dir + "/link-to-fifo");
    // 101 bytes is one more than the limit of 100, so this file is regular yet read_regular gives
    // nothing for it.
    test::write_file(dir + "/big", std::string(101, 'x'));
    struct Case {
        std::string path;
        std::optional<std::string> content;
    };
    // A content of nullopt means read_regular must refuse the path; only the file and the link
    // that leads to it are read.
    const Case cases[] = {{dir + "/plain", "abc"}, {dir + "/link", "abc"},        {dir + "/folder", std::nullopt},
                          {dir + "/fifo", std::nullopt}, {dir + "/link-to-fifo", std::nullopt},
                          {"/dev/null", std::nullopt},   {dir + "/missing", std::nullopt},
                          {dir + "/big", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::optional<std::string> got;
        EXPECT_TRUE(test::returns_without_blocking(dir + "/fifo", [&] { got = files::read_regular(c.path, 100); }));
        EXPECT_EQ(got, c.content);
        // is_regular is true for each readable path and for the oversized file, so it follows the
        // link to a file but not the link to the FIFO, and ignores size.
        EXPECT_EQ(files::is_regular(c.path), c.content.has_value() || c.path == dir + "/big");
    }
}

// Ripper.ini, registry.ini and CDDB.ini may be replaced by anything: a FIFO
// reads as a missing file and is not written over.
TEST(RegularFiles, ProfileFileThatIsAFifo) {
    const std::string dir = test::make_temp_dir("fifo-ini");
    const std::string path = dir + "/Ripper.ini";
    ASSERT_TRUE(test::make_fifo(path));
    std::string value;
    // Starts as true so that the false expected below shows write really returned false.
    bool written = true;
    EXPECT_TRUE(test::returns_without_blocking(path, [&] {
        value = profile::read("S", "k", "default", path);
        written = profile::write("S", "k", "v", path);
    }));
    EXPECT_EQ(value, "default");
    EXPECT_FALSE(written);
    // The FIFO must still be there, not replaced by a regular file.
    EXPECT_TRUE(fs::is_fifo(path));
}

TEST(PendingFiles, CommittedUnderTheFinalNameOrRemoved) {
    const std::string dir = test::make_temp_dir("pending");
    const std::string final_path = dir + "/01 - Song.flac";
    {
        files::PendingFile file;
        ASSERT_TRUE(file.create(final_path));
        // The temporary sits in the same folder as the final name, and final_path_of maps it back
        // to that name.
        EXPECT_EQ(fs::path(file.path()).parent_path(), fs::path(dir));
        EXPECT_EQ(files::final_path_of(file.path()), final_path);
        test::write_file(file.path(), "whole");
        // Until commit, nothing exists under the final name.
        EXPECT_FALSE(fs::exists(final_path));
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(test::read_file(final_path), "whole");
    {
        files::PendingFile file;
        ASSERT_TRUE(file.create(dir + "/02 - Other.flac"));
        test::write_file(file.path(), "half");
    }  // never committed
    // Only the committed song is left: the uncommitted PendingFile removed its temporary when it
    // went out of scope.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    // Names that are no temporary come back unchanged, including one whose suffix is shorter than
    // the six characters used by the temporaries in the next test.
    EXPECT_EQ(files::final_path_of(dir + "/plain.flac"), dir + "/plain.flac");
    EXPECT_EQ(files::final_path_of(dir + "/.x.quillon-tmp-ab"), dir + "/.x.quillon-tmp-ab");
}

// What a killed process left is removed; a writer's locked temporary, a
// young one and files that only look alike stay.
TEST(PendingFiles, StaleTemporariesAreRemovedAtStart) {
    const std::string dir = test::make_temp_dir("stale");
    fs::create_directories(dir + "/Artist/Album");
    // One hour in the past, used to make files look left over.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Two folders deep, so the sweep must descend into subfolders.
    const std::string left = dir + "/Artist/Album/.01 - A.flac.quillon-tmp-aB3dE6";
    const std::string top = dir + "/.disc.bin.quillon-tmp-Zz0000";
    const std::string young = dir + "/.02 - B.mp3.quillon-tmp-yy1111";
    // Seven characters after the marker, one more than the real temporaries, so it only looks
    // alike.
    const std::string alike = dir + "/.03 - C.ogg.quillon-tmp-toolong";
    const std::string plain = dir + "/04 - D.wav";
    for (const std::string& f : {left, top, young, alike, plain}) test::write_file(f, "x");
    for (const std::string& f : {left, top, alike, plain}) fs::last_write_time(f, old);

    files::PendingFile running;
    ASSERT_TRUE(running.create(dir + "/05 - E.wav"));
    // Aged like the leftovers, yet kept because a live PendingFile still holds it.
    fs::last_write_time(running.path(), old);

    // The count is 2: the nested leftover and the top-level one.
    EXPECT_EQ(files::remove_stale_temporaries(dir), 2);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_FALSE(fs::exists(top));
    for (const std::string& f : {young, alike, plain, running.path()}) EXPECT_TRUE(fs::exists(f)) << f;
}

}  // namespace
}  // namespace quillon
