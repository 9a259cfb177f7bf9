/*
 * Tests the INI-style profile reader and writer against real files: table-driven reads covering
 * case-insensitive names, line endings, quotes, duplicates, garbage and length limits;
 * table-driven writes checked byte for byte; round trips, refused input, failures, links and
 * modes; key and section listing; concurrent writers in threads and in processes; and cleanup of
 * stale temporaries. Each test has its own temporary folder, and each table removes and rewrites
 * the same Ripper.ini before every case so nothing carries over.
 */
#include "platform/profile/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "tests/platform/test_files.h"
#include "tests/support/temp_home.h"

namespace quillon {
namespace {

using test::read_file;
using test::write_file;

// Passed as the default, so a missing key reads as this text; a file may store the same text, so
// equality alone does not prove absence.
constexpr const char* kMissing = "023Error";

// Bytes that are not text: NULs, high bytes, stray brackets and equals signs,
// lone carriage returns.
std::string garbage() {
    // Because 131 is odd, i * 131 modulo 256 meets every byte value once in each run of 256, so
    // the 4096 bytes hold each value 16 times, NUL and newlines included.
    std::string g;
    for (int i = 0; i < 4096; ++i) g += static_cast<char>((i * 131 + 7) % 256);
    g += "\r[\0=]\r\r==[[]\xff\xfe";
    return g;
}

// One read case: the file content, the names asked for and what read must return.
struct ReadCase {
    const char* name;
    std::string file;  // content; "<none>" for no file at all
    const char* section;
    const char* key;
    std::string expected;
};

TEST(ProfileRead, TableOfCases) {
    const std::string long_line(100000, 'x');
    const std::string cut_utf8 = std::string(1022, 'a') + "\xc3\xa9";  // "é" would cross byte 1023
    // Values longer than 1023 bytes are cut to 1023; 1022 bytes plus the two-byte "é" would reach
    // 1024, so the whole character goes and 1022 remain. Blanks around names and values are
    // trimmed, one pair of matching quotes is dropped, the first duplicate key or section wins and
    // keys of a later same-named section are not seen.
    const ReadCase cases[] = {
        {"plain", "[Output]\nNom=%N - %T\n", "Output", "Nom", "%N - %T"},
        {"names without case", "[Flac]\nCompression=Level 5\n", "FLAC", "COMPRESSION", "Level 5"},
        {"value keeps its case", "[Output]\nRep=TRUE\n", "output", "rep", "TRUE"},
        {"crlf", "[A]\r\nk=v\r\nj=w\r\n", "A", "j", "w"},
        {"no final newline", "[A]\nk=v", "A", "k", "v"},
        {"no final newline crlf", "[A]\r\nk=v\r", "A", "k", "v"},
        {"empty value is a text", "[A]\nk=\n", "A", "k", ""},
        {"blanks around names and values", "  [ A ]  \n\t k \t=  v w \t\n", "A", "k", "v w"},
        {"blanks in the request", "[A]\nk=v\n", " A ", " k ", "v"},
        {"equals sign inside the value", "[A]\nk=a=b\n", "A", "k", "a=b"},
        {"sentinel stored literally", "[A]\nk=023Error\n", "A", "k", "023Error"},
        {"missing file", "<none>", "A", "k", kMissing},
        {"empty file", "", "A", "k", kMissing},
        {"missing section", "[B]\nk=v\n", "A", "k", kMissing},
        {"missing key", "[A]\nj=v\n", "A", "k", kMissing},
        {"key of the next section", "[A]\n[B]\nk=v\n", "A", "k", kMissing},
        {"key before any section", "k=v\n[A]\n", "A", "k", kMissing},
        {"comment is no key", "[A]\n;k=v\n", "A", "k", kMissing},
        {"line without equals is no key", "[A]\nk\n", "A", "k", kMissing},
        {"header without bracket is no header", "[A\nk=v\n", "A", "k", kMissing},
        {"duplicate key: first wins", "[A]\nk=1\nK=2\n", "A", "k", "1"},
        {"duplicate section: first wins", "[A]\nk=1\n[B]\n[a]\nk=2\nj=3\n", "A", "k", "1"},
        {"duplicate section: later keys unseen", "[A]\nk=1\n[a]\nj=3\n", "A", "j", kMissing},
        {"garbage before", garbage() + "\n[A]\nk=v\n", "A", "k", "v"},
        {"garbage only", garbage(), "A", "k", kMissing},
        {"garbage after", "[A]\nk=v\n" + garbage(), "A", "k", "v"},
        {"long line before", long_line + "\n[A]\nk=v\n", "A", "k", "v"},
        {"long value cut to 1023", "[A]\nk=" + long_line + "\n", "A", "k", std::string(1023, 'x')},
        {"cut keeps utf-8 whole", "[A]\nk=" + cut_utf8 + "\n", "A", "k", std::string(1022, 'a')},
        {"value cut at NUL", std::string("[A]\nk=ab\0cd\n", 12), "A", "k", "ab"},
        // Hand-edited files.
        {"byte-order mark before the first section", "\xEF\xBB\xBF[Output]\nNom=%N\n", "Output", "Nom", "%N"},
        {"byte-order mark, crlf", "\xEF\xBB\xBF[Output]\r\nNom=%N\r\n", "Output", "Nom", "%N"},
        {"double quotes dropped", "[A]\nk=\"/home/me/My Music\"\n", "A", "k", "/home/me/My Music"},
        {"single quotes dropped", "[A]\nk='v w'\n", "A", "k", "v w"},
        {"one pair only", "[A]\nk=\"\"v\"\"\n", "A", "k", "\"v\""},
        {"quoted empty text", "[A]\nk=\"\"\n", "A", "k", ""},
        {"lone quote kept", "[A]\nk=\"v\n", "A", "k", "\"v"},
        {"different quotes kept", "[A]\nk=\"v'\n", "A", "k", "\"v'"},
        {"quotes inside kept", "[A]\nk=a \"b\" c\n", "A", "k", "a \"b\" c"},
    };
    const std::string dir = test::make_temp_dir("read");
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/Ripper.ini";
        std::filesystem::remove(path);
        if (c.file != "<none>") write_file(path, c.file);
        EXPECT_EQ(profile::read(c.section, c.key, kMissing, path), c.expected);
    }
}

// The default is capped to 1023 bytes as a stored value is, so no read returns more.
TEST(ProfileRead, LongDefaultIsCutToo) {
    EXPECT_EQ(profile::read("A", "k", std::string(5000, 'd'), "/nonexistent/x.ini"), std::string(1023, 'd'));
}

// One write case: the file before, the names and value written, and the exact file content
// expected after.
struct WriteCase {
    const char* name;
    std::string before;  // "<none>" for no file
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

TEST(ProfileWrite, TableOfCases) {
    const std::string g = garbage();
    const std::string long_line(100000, 'y');
    // Names are trimmed; a value with edge blanks or starting with a quote gets one pair of double
    // quotes so read gives it back; an existing key is replaced in place with its stored spelling
    // and the file's line ending; a new key goes after the last line of its section; a new section
    // is preceded by a blank line; every other byte stays.
    const WriteCase cases[] = {
        {"creates file, section and key", "<none>", "S", "k", "v", "[S]\nk=v\n"},
        {"names trimmed, blanks around the value kept in quotes", "<none>", " S ", " k ", "  v w  ",
         "[S]\nk=\"  v w  \"\n"},
        {"a quoted value gets one more pair", "<none>", "S", "k", "\"%N - %T\"", "[S]\nk=\"\"%N - %T\"\"\n"},
        {"quotes inside stay as they are", "<none>", "S", "k", "a \"b\" c", "[S]\nk=a \"b\" c\n"},
        {"empty value", "<none>", "S", "k", "", "[S]\nk=\n"},
        {"replaces in place", "; top\n[S]\na=1\nk=old\nz=2\n\n[T]\nk=t\n", "s", "K", "new",
         "; top\n[S]\na=1\nk=new\nz=2\n\n[T]\nk=t\n"},
        {"keeps the stored key spelling", "[S]\n  MyKey = old  \n", "S", "mykey", "new", "[S]\nMyKey=new\n"},
        {"crlf kept on replace", "[S]\r\nk=old\r\nj=1\r\n", "S", "k", "new", "[S]\r\nk=new\r\nj=1\r\n"},
        {"new key after the last line of its section", "[S]\na=1\n\n[T]\nb=2\n", "S", "k", "v",
         "[S]\na=1\nk=v\n\n[T]\nb=2\n"},
        {"new key uses the file's crlf", "[S]\r\na=1\r\n\r\n[T]\r\n", "S", "k", "v",
         "[S]\r\na=1\r\nk=v\r\n\r\n[T]\r\n"},
        {"new key when the file has no final newline", "[S]\na=1", "S", "k", "v", "[S]\na=1\nk=v"},
        {"new section after a missing final newline", "[S]\na=1", "T", "k", "v", "[S]\na=1\n\n[T]\nk=v\n"},
        {"new section after a blank line", "[S]\na=1\n\n", "T", "k", "v", "[S]\na=1\n\n[T]\nk=v\n"},
        {"new section in crlf", "[S]\r\na=1\r\n", "T", "k", "v", "[S]\r\na=1\r\n\r\n[T]\r\nk=v\r\n"},
        {"duplicate section and key: first changed", "[S]\nk=1\nk=2\n[s]\nk=3\n", "S", "k", "9",
         "[S]\nk=9\nk=2\n[s]\nk=3\n"},
        {"garbage kept byte for byte", g + "\n[S]\nk=1\n" + g, "S", "k", "2", g + "\n[S]\nk=2\n" + g},
        {"long lines kept", long_line + "\n[S]\nk=" + long_line + "\n", "S", "k", "short",
         long_line + "\n[S]\nk=short\n"},
        {"empty file", "", "S", "k", "v", "[S]\nk=v\n"},
    };
    const std::string dir = test::make_temp_dir("write");
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/Ripper.ini";
        std::filesystem::remove(path);
        if (c.before != "<none>") write_file(path, c.before);
        ASSERT_TRUE(profile::write(c.section, c.key, c.value, path));
        EXPECT_EQ(read_file(path), c.after);
        // Reading with two different defaults tells presence apart even if the stored value equals
        // kMissing: a present key gives the same value both times.
        EXPECT_EQ(profile::read(c.section, c.key, kMissing, path), profile::read(c.section, c.key, "x", path))
            << "the written key must read back as present";
    }
}

TEST(ProfileWrite, EveryValueReadsBackUnchanged) {
    const std::string path = test::make_temp_dir("round") + "/Ripper.ini";
    // Each value is written over the same key, so after the first round the replace path is used;
    // the last value is exactly 1023 bytes, 1021 plus its two quotes.
    const std::string values[] = {
        "plain", "", "\"%N - %T\"", "'%N'", "\"\"", "''", "\"", "'", "\"a'", "\"\"\"x\"\"\"", " lead",
        "trail\t", " \"both\" ", "\v", "\"quoted\" tail", "C:\\My Music\\", std::string(1023, 'q'),
        "'" + std::string(1021, 'q') + "'",
    };
    for (const std::string& v : values) {
        SCOPED_TRACE(v);
        ASSERT_TRUE(profile::write("S", "k", v, path));
        EXPECT_EQ(profile::read("S", "k", kMissing, path), v);
    }
}

// Such a file gets one pair of quotes dropped and edge blanks trimmed, so "  v w  " reads as "v
// w"; this is why the writer quotes values with edge blanks.
TEST(ProfileRead, ValuesWrittenUnquotedByOlderVersionsReadAsBefore) {
    const std::string path = test::make_temp_dir("old") + "/Ripper.ini";
    write_file(path, "[S]\na=\"%N - %T\"\nb=  v w  \nc=%N - %T\n");
    EXPECT_EQ(profile::read("S", "a", kMissing, path), "%N - %T");
    EXPECT_EQ(profile::read("S", "b", kMissing, path), "v w");
    EXPECT_EQ(profile::read("S", "c", kMissing, path), "%N - %T");
}

TEST(ProfileWrite, RefusesWhatCannotBeStoredAndLeavesTheFile) {
    const std::string path = test::make_temp_dir("refuse") + "/Ripper.ini";
    const std::string before = "[S]\nk=v\n";
    write_file(path, before);
    struct Bad {
        const char* section;
        const char* key;
        const char* value;
    };
    // Refused: an empty section or key, a key holding '=' or starting with '[' or ';', and a line
    // break in a section or value; each would break the file's lines or be read back differently.
    for (const Bad& b : {Bad{"S", "", "v"}, Bad{"S", "a=b", "v"}, Bad{"S", "k", "two\nlines"},
                         Bad{"S", "k", "cr\rhere"}, Bad{"", "k", "v"}, Bad{"S\n", "k", "v"},
                         Bad{"S", "[k]", "v"}, Bad{"S", ";k", "v"}}) {
        SCOPED_TRACE(std::string(b.section) + "/" + b.key + "/" + b.value);
        EXPECT_FALSE(profile::write(b.section, b.key, b.value, path));
    }
    // No refused write touched the file.
    EXPECT_EQ(read_file(path), before);
}

TEST(ProfileWrite, FailureLeavesOldFileAndNoTemporaryFiles) {
    const std::string dir = test::make_temp_dir("atomic");
    EXPECT_FALSE(profile::write("S", "k", "v", dir + "/no/such/folder/Ripper.ini"));
    // A folder in place of the profile file is refused as well.
    EXPECT_FALSE(profile::write("S", "k", "v", dir)) << "a folder is no profile file";

    const std::string path = dir + "/Ripper.ini";
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(profile::write("S", "k" + std::to_string(i), "v", path));
    std::vector<std::string> entries;
    // After 20 writes only the lock file and the profile remain, so each write's temporary file
    // was renamed away or removed.
    for (const auto& e : std::filesystem::directory_iterator(dir)) entries.push_back(e.path().filename());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{".Ripper.ini.lock", "Ripper.ini"}))
        << "the lock file stays, no temporary file is left behind";

    if (geteuid() != 0) {  // permissions do not stop root
        const std::string before = read_file(path);
        // With the folder read-only, no temporary can be created or renamed, so the write fails
        // and the file keeps its old bytes.
        ASSERT_EQ(chmod(dir.c_str(), 0500), 0);
        EXPECT_FALSE(profile::write("S", "k1", "changed", path));
        chmod(dir.c_str(), 0700);
        EXPECT_EQ(read_file(path), before);
    }
}

// Writing through a symbolic link changes the target, leaves the link a link and keeps the
// target's 0600 mode.
TEST(ProfileWrite, KeepsModeAndSymbolicLink) {
    const std::string dir = test::make_temp_dir("link");
    const std::string target = dir + "/real.ini";
    write_file(target, "[S]\nk=1\n");
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    const std::string link = dir + "/Ripper.ini";
    std::filesystem::create_symlink(target, link);

    ASSERT_TRUE(profile::write("S", "k", "2", link));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_file(target), "[S]\nk=2\n");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ProfileKeys, DeleteAndList) {
    const std::string path = test::make_temp_dir("keys") + "/CDDB.ini";
    // Duplicate names are listed once in their first spelling, the line without '=' is no key, and
    // the key holding blanks is listed with its trailing blank trimmed.
    write_file(path, "[CDDBID]\r\ncddb query a 1 150 100 =p1\r\nB=p2\r\nb=dup\r\njunk\r\nc=p3\r\n[Other]\r\nx=1\r\n");
    EXPECT_EQ(profile::keys("cddbid", path),
              (std::vector<std::string>{"cddb query a 1 150 100", "B", "c"}));
    EXPECT_TRUE(profile::keys("none", path).empty());
    EXPECT_TRUE(profile::keys("CDDBID", path + ".missing").empty());

    // Names compare without case, so "b" removes the first match, "B=p2", and the later "b=dup"
    // stays.
    ASSERT_TRUE(profile::delete_key("CDDBID", "b", path));
    EXPECT_EQ(read_file(path), "[CDDBID]\r\ncddb query a 1 150 100 =p1\r\nb=dup\r\njunk\r\nc=p3\r\n[Other]\r\nx=1\r\n")
        << "only the first match goes";
    // Deleting a missing key, or from a missing file, counts as success and creates no file.
    EXPECT_TRUE(profile::delete_key("CDDBID", "nothing", path));
    EXPECT_TRUE(profile::delete_key("CDDBID", "k", path + ".missing"));
    EXPECT_FALSE(std::filesystem::exists(path + ".missing"));

    EXPECT_EQ(profile::sections(path), (std::vector<std::string>{"CDDBID", "Other"}));
    // "other" matches the existing "Other", so nothing is added; "New" is appended after the last
    // section.
    ASSERT_TRUE(profile::create_section("other", path));
    ASSERT_TRUE(profile::create_section("New", path));
    EXPECT_EQ(profile::sections(path), (std::vector<std::string>{"CDDBID", "Other", "New"}));
}

TEST(ProfileConcurrency, TwoWritersAndAReaderLoseNothing) {
    const std::string path = test::make_temp_dir("threads") + "/Ripper.ini";
    constexpr int kPerThread = 150;
    auto writer = [&](const std::string& prefix) {
        for (int i = 0; i < kPerThread; ++i) {
            EXPECT_TRUE(profile::write("S", prefix + std::to_string(i), std::to_string(i), path));
        }
    };
    std::atomic<bool> done{false};
    std::atomic<int> bad_reads{0};
    // Keeps reading while the two writers run, so reads overlap writes that replace the file.
    std::thread reader([&] {
        while (!done) {
            // A value written once never disappears again.
            const std::string v = profile::read("S", "ui0", kMissing, path);
            // "0" is the only value ever written to "ui0", so any other present value is a bad
            // read.
            if (v != kMissing && v != "0") ++bad_reads;
        }
    });
    std::thread ui(writer, "ui");
    std::thread job(writer, "job");
    ui.join();
    job.join();
    done = true;
    reader.join();

    EXPECT_EQ(bad_reads, 0);
    // 150 keys from each thread, 300 in all: no write undid another.
    EXPECT_EQ(profile::keys("S", path).size(), 2u * kPerThread);
    for (int i = 0; i < kPerThread; ++i) {
        EXPECT_EQ(profile::read("S", "ui" + std::to_string(i), kMissing, path), std::to_string(i));
        EXPECT_EQ(profile::read("S", "job" + std::to_string(i), kMissing, path), std::to_string(i));
    }
}

TEST(ProfileConcurrency, TwoProcessesLoseNothing) {
    // Two instances of the program write the same file: each write reads the
    // file, changes it and renames a new one over it, so without a lock
    // between the processes one of them replaces the other's new keys.
    const std::string path = test::make_temp_dir("processes") + "/Ripper.ini";
    constexpr int kPerProcess = 120;
    std::vector<pid_t> children;
    for (const char* prefix : {"first", "second"}) {
        // Each child runs its writes and leaves with _exit, which skips the exit handlers and
        // destructors of the copied test process.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            // The write comes first in the expression so a failed write does not stop the later
            // ones; ok still records the failure.
            for (int i = 0; i < kPerProcess; ++i) ok = profile::write("S", prefix + std::to_string(i), "v", path) && ok;
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // 120 keys from each process, 240 in all, so no process replaced the other's keys.
    EXPECT_EQ(profile::keys("S", path).size(), 2u * kPerProcess);
}

TEST(ProfileTemporaries, StaleOnesAreRemovedAndNothingElse) {
    const std::string dir = test::make_temp_dir("stale");
    const std::string path = dir + "/Ripper.ini";
    ASSERT_TRUE(profile::write("S", "k", "v", path));
    const auto age = [](const std::string& file, int seconds) {
        // Sets both the access and the modification time to the given number of seconds ago.
        const timespec old[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    };
    // Left by writes that were cut short an hour ago.
    for (const char* name : {".Ripper.ini.a1B2c3", ".Ripper.ini.ZZZZZZ"}) {
        // Named like this write's temporaries: a dot, the file name, a dot and six letters or
        // digits.
        write_file(dir + "/" + name, "[S]\nk=half");
        age(dir + "/" + name, 3600);
    }
    // Not ours, or not stale: a write that may still be under way, other
    // files' temporaries, other names.
    const std::vector<std::string> kept = {".Ripper.ini.young1", ".CDDB.ini.a1B2c3", ".Ripper.ini.a1B2c3d",
                                           ".Ripper.ini.a1-2c3", "Ripper.ini.a1B2c3"};
    for (const std::string& name : kept) {
        write_file(dir + "/" + name, "x");
        if (name != ".Ripper.ini.young1") age(dir + "/" + name, 3600);
    }
    // Exactly the two aged temporaries named like this file's own are removed.
    EXPECT_EQ(profile::remove_stale_temporaries(path), 2);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir)) left.push_back(e.path().filename());
    std::vector<std::string> expected = kept;
    // The lock file left by the first write stays as well.
    expected.insert(expected.end(), {".Ripper.ini.lock", "Ripper.ini"});
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    // The real profile is untouched and still reads.
    EXPECT_EQ(profile::read("S", "k", kMissing, path), "v");
}

}  // namespace
}  // namespace quillon
