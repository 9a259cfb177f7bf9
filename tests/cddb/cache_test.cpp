// The CDDB folder: server records, custom records and the index CDDB.ini.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cddb/answers.h"
#include "cddb/cache.h"
#include "platform/profile/profile.h"
#include "rip/genres.h"
#include "tests/support/fifo.h"
#include "tests/support/temp_home.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

const std::string kQuery = "cddb query 1502ce03 3 150 18780 39387 720 ";
const std::string kRecord = "210 rock 1502ce03 CD database entry follows\r\nDTITLE=A / B\r\nTTITLE0=x\r\n.\r\n";

// Every file below `dir`, relative to it.
// The files of a cache folder, without the lock file the settings code keeps
// beside CDDB.ini (".CDDB.ini.lock").
std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file() || e.path().filename() == ".CDDB.ini.lock") continue;
        out.push_back(fs::relative(e.path(), dir).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(CddbCache, ServerRecordIsStoredAndIndexed) {
    const std::string folder = test::make_temp_dir("cddb");
    const StoreResult r = cddb_store_answer(folder, kQuery, "Rock", "1502CE03", kRecord);
    ASSERT_EQ(r.status, StoreStatus::stored);
    EXPECT_EQ(r.path, folder + "/rock/1502ce03.txt");
    EXPECT_EQ(cddb_read_file(r.path), kRecord);  // byte for byte
    EXPECT_EQ(cddb_cache_lookup(folder, kQuery), r.path);
    EXPECT_EQ(cddb_cache_lookup(folder, "cddb query 0200b201 1 150 180 "), std::nullopt);
    EXPECT_EQ(cddb_cache_lookup(folder, ""), std::nullopt);
    EXPECT_EQ(files_in(folder), (std::vector<std::string>{"CDDB.ini", "rock/1502ce03.txt"}));
}

TEST(CddbCache, ServerNamesThatAreNoSafeFileNamesStoreNothing) {
    const std::string folder = test::make_temp_dir("cddb");
    const std::pair<const char*, const char*> bad_category[] = {
        {"../rock", "1502ce03"}, {"Custom", "1502ce03"}, {"", "1502ce03"}, {"rock/..", "1502ce03"},
        {"classical ", "1502ce03"}, {"pop", "1502ce03"}};
    for (auto [cat, id] : bad_category)
        EXPECT_EQ(cddb_store_answer(folder, kQuery, cat, id, kRecord).status, StoreStatus::bad_category) << cat;
    const char* bad_id[] = {"1502ce0", "1502ce033", "../../x1", "1502ce0g", ""};
    for (const char* id : bad_id)
        EXPECT_EQ(cddb_store_answer(folder, kQuery, "rock", id, kRecord).status, StoreStatus::bad_disc_id) << id;
    // An answer that is no record (an error status) is no record file either.
    EXPECT_EQ(cddb_store_answer(folder, kQuery, "rock", "1502ce03", "401 rock 1502ce03 No such CD entry.\r\n").status,
              StoreStatus::not_a_record);
    // Nor is a record without its disc title, which reads as no record.
    EXPECT_EQ(cddb_store_answer(folder, kQuery, "rock", "1502ce03", "210 rock 1502ce03\r\nTTITLE0=x\r\n.\r\n").status,
              StoreStatus::not_a_record);
    EXPECT_TRUE(files_in(folder).empty());
    EXPECT_EQ(cddb_cache_lookup(folder, kQuery), std::nullopt);
}

TEST(CddbCache, CustomRecordLayout) {
    DiscFields f{"Artist", "Album", "1999", "Rock", {"One", "Two"}};
    EXPECT_EQ(cddb_custom_record_text("1502ce03", f),
              "210 :::::::::::     Quillon  ::::::::::::::::::::::::::::\r\n" + std::string(67, '*') +
                  "\r\n\r\nDISCID=1502ce03\r\nDTITLE=Artist / Album\r\nDYEAR=1999\r\nDGENRE=Rock\r\n"
                  "TTITLE0=One\r\nTTITLE1=Two\r\n");
    // No genre selected, line breaks inside values, twenty tracks.
    DiscFields g{"A\r\nDTITLE=evil", "B", "", std::nullopt, std::vector<std::string>(20, "t")};
    const std::string text = cddb_custom_record_text("0200b201", g);
    EXPECT_NE(text.find("DTITLE=A  DTITLE=evil / B\r\nDYEAR=\r\nDGENRE=\r\n"), std::string::npos);
    EXPECT_NE(text.find("TTITLE19=t\r\n"), std::string::npos);
    EXPECT_EQ(text.find("TTITLE20="), std::string::npos);
}

TEST(CddbCache, CustomRecordRoundTripForEveryGenre) {
    const std::string folder = test::make_temp_dir("cddb");
    for (int g = 0; g < kGenreCount; ++g) {
        const DiscFields f{"Art Ist", "Al \xc3\xa9 Bum", "2004", std::string(kGenreNames[static_cast<size_t>(g)]),
                           {"T\xc3\xa9tre", "Second", ""}};
        ASSERT_TRUE(cddb_write_custom_record(folder, kQuery, "1502ce03", f));
        const std::optional<std::string> path = cddb_cache_lookup(folder, kQuery);
        ASSERT_EQ(path, folder + "/Custom/1502ce03.txt");
        const std::optional<DiscRecord> r = cddb_parse_record(cddb_read_file(*path).value_or(""));
        ASSERT_TRUE(r) << g;
        EXPECT_EQ(r->artist, f.artist);
        EXPECT_EQ(r->album, f.album);
        EXPECT_EQ(r->year, f.year);
        EXPECT_EQ(r->genre_index, g) << kGenreNames[static_cast<size_t>(g)];
        EXPECT_EQ(r->titles, (std::vector<std::optional<std::string>>{"T\xc3\xa9tre", "Second", ""}));
    }
    // No genre and a genre of the record's own stay what they were: an empty
    // genre never becomes the first name the search tries.
    for (const std::optional<std::string>& genre : {std::optional<std::string>(), std::optional<std::string>("Zydeco")}) {
        // A backslash is written escaped and read back as itself.
        const DiscFields f{"A", "B", "", genre, {"T\\n"}};
        ASSERT_TRUE(cddb_write_custom_record(folder, kQuery, "1502ce03", f));
        const std::optional<DiscRecord> r =
            cddb_parse_record(cddb_read_file(folder + "/Custom/1502ce03.txt").value_or(""));
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->has_genre);
        EXPECT_FALSE(r->genre_index);
        EXPECT_EQ(r->genre_text, genre.value_or(""));
        EXPECT_EQ(r->titles, (std::vector<std::optional<std::string>>{"T\\n"}));
    }
    // The last writer wins: a server record points the entry back.
    ASSERT_EQ(cddb_store_answer(folder, kQuery, "rock", "1502ce03", kRecord).status, StoreStatus::stored);
    EXPECT_EQ(cddb_cache_lookup(folder, kQuery), folder + "/rock/1502ce03.txt");
    EXPECT_TRUE(fs::exists(folder + "/Custom/1502ce03.txt"));
}

TEST(CddbCache, CustomRecordNeedsALoadedDisc) {
    const std::string folder = test::make_temp_dir("cddb");
    EXPECT_FALSE(cddb_write_custom_record(folder, "", "1502ce03", DiscFields{}));
    EXPECT_FALSE(cddb_write_custom_record(folder, kQuery, "", DiscFields{}));
    EXPECT_TRUE(files_in(folder).empty());
}

TEST(CddbCache, OversizedFilesAreNotRead) {
    const std::string dir = test::make_temp_dir("big");
    std::ofstream(dir + "/big.txt") << std::string(kMaxCddbFileBytes + 1, 'x');
    EXPECT_EQ(cddb_read_file(dir + "/big.txt"), std::nullopt);
    EXPECT_EQ(cddb_read_file(dir + "/missing.txt"), std::nullopt);
}

// A FIFO as a record, or named by the index, reads as no record at once.
TEST(CddbCache, FifoRecordIsNoRecordAndDoesNotBlock) {
    const std::string folder = test::make_temp_dir("cddb-fifo");
    const StoreResult r = cddb_store_answer(folder, kQuery, "rock", "1502ce03", kRecord);
    ASSERT_EQ(r.status, StoreStatus::stored);
    std::filesystem::remove(r.path);
    ASSERT_TRUE(test::make_fifo(r.path));
    std::optional<std::string> named, read;
    EXPECT_TRUE(test::returns_without_blocking(r.path, [&] {
        named = cddb_cache_lookup(folder, kQuery);
        if (named) read = cddb_read_file(*named);
    }));
    EXPECT_EQ(named, r.path);
    EXPECT_EQ(read, std::nullopt);
}

}  // namespace
}  // namespace quillon
