/*
 * Tests the registry emulation, which stores backslash-separated key paths as sections of a
 * registry.ini file in the program's per-user folder under XDG_CONFIG_HOME. The fixture points
 * that variable at a fresh temporary folder, so every test starts with no file; the last test
 * unsets both HOME and XDG_CONFIG_HOME to check what happens when no such folder can be found.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/platform/test_files.h"
#include "tests/support/temp_home.h"

namespace quillon {
namespace {

// Each test gets its own per-user folder.
class Registry : public ::testing::Test {
protected:
    // config_ is declared before env_, so it is built first and its text exists when env_ is set
    // from it.
    Registry() : config_(test::make_temp_dir("cfg")), env_("XDG_CONFIG_HOME", config_.c_str()) {}
    std::string config_;
    test::ScopedEnv env_;
};

TEST_F(Registry, FileLivesInTheProgramsPerUserFolder) {
    EXPECT_EQ(registry::file_path(), config_ + "/Quillon/registry.ini");
    // file_path only computes the name; the Quillon folder appears only once something is written.
    EXPECT_FALSE(std::filesystem::exists(config_ + "/Quillon")) << "nothing is created by asking";
}

TEST_F(Registry, FirstStartHasNoKeyThenKeysAndValuesAppear) {
    EXPECT_FALSE(registry::key_exists("SOFTWARE\\Quillon\\"));
    EXPECT_EQ(registry::read_value("SOFTWARE\\Quillon\\", "Langue"), std::nullopt);

    ASSERT_TRUE(registry::create_key("SOFTWARE\\"));
    ASSERT_TRUE(registry::create_key("SOFTWARE\\Quillon\\"));
    ASSERT_TRUE(registry::create_key("software\\quillon"));  // the same key: harmless
    // Each key becomes a section named without its closing backslash, a blank line separates
    // sections, and the repeated key in other case added nothing.
    EXPECT_EQ(test::read_file(registry::file_path()), "[SOFTWARE]\n\n[SOFTWARE\\Quillon]\n");

    struct Case {
        const char* path;
        bool exists;
    };
    // Lookups ignore case and the closing backslash; a prefix such as "Quill" is no match, a sub
    // key that was never created is absent, and the empty path is no key.
    for (const Case& c : {Case{"SOFTWARE\\Quillon\\", true}, Case{"software\\QUILLON", true},
                          Case{"SOFTWARE", true}, Case{"SOFTWARE\\Quill", false},
                          Case{"SOFTWARE\\Quillon\\Sub", false}, Case{"", false}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(registry::key_exists(c.path), c.exists);
    }
    EXPECT_EQ(registry::read_value("SOFTWARE\\Quillon\\", "Langue"), std::nullopt);

    ASSERT_TRUE(registry::write_value("SOFTWARE\\Quillon\\", "Langue", "3"));
    ASSERT_TRUE(registry::write_value("SOFTWARE\\Quillon\\", "FirstLaunch", "1"));
    // Value names ignore case too, so "langue" overwrites "Langue" instead of adding a second
    // value.
    ASSERT_TRUE(registry::write_value("SOFTWARE\\Quillon\\", "langue", "5"));
    EXPECT_EQ(registry::read_value("software\\quillon\\", "LANGUE"), "5");
    EXPECT_EQ(registry::read_value("SOFTWARE\\Quillon\\", "FirstLaunch"), "1");
    // A value belongs to one key only and is not seen from its parent.
    EXPECT_EQ(registry::read_value("SOFTWARE\\", "Langue"), std::nullopt);
}

TEST_F(Registry, WritingCreatesKeyAndEmptyValueIsPresent) {
    ASSERT_TRUE(registry::write_value("SOFTWARE\\Quillon\\", "Empty", ""));
    EXPECT_TRUE(registry::key_exists("SOFTWARE\\Quillon\\"));
    // "SOFTWARE" reports present even though only its sub key was written.
    EXPECT_TRUE(registry::key_exists("SOFTWARE\\"));
    // An empty value is present and reads as "", not as nullopt.
    EXPECT_EQ(registry::read_value("SOFTWARE\\Quillon\\", "Empty"), "");
}

TEST_F(Registry, GarbageFileStillWorksAndIsKept) {
    std::filesystem::create_directories(config_ + "/Quillon");
    std::string garbage(3000, '\0');
    // Wrapping multiplication gives bytes of all kinds, NULs included.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 37);
    test::write_file(registry::file_path(), garbage);
    EXPECT_FALSE(registry::key_exists("SOFTWARE\\Quillon\\"));
    ASSERT_TRUE(registry::write_value("SOFTWARE\\Quillon\\", "Langue", "2"));
    EXPECT_EQ(registry::read_value("SOFTWARE\\Quillon\\", "Langue"), "2");
    // The garbage is kept as the file's first bytes; the new key's section follows it.
    EXPECT_EQ(test::read_file(registry::file_path()).substr(0, garbage.size()), garbage);
}

TEST_F(Registry, KeyPathsTrimTheProfilesBlanks) {
    // Every blank the profile trims around a section name is trimmed from a
    // key path too, before its closing separators, so both name one key.
    ASSERT_TRUE(registry::write_value("\fSOFTWARE\\Quillon\\\v\r", "Langue", "2"));
    // The path written with a leading form feed and closing vertical tab and carriage return names
    // the same key as the plain path.
    EXPECT_EQ(registry::read_value("SOFTWARE\\Quillon", "Langue"), "2");
    EXPECT_EQ(registry::read_value("SOFTWARE\\Quillon\\ \f", "Langue"), "2");
    EXPECT_TRUE(registry::key_exists("SOFTWARE\\Quillon\\\v"));
}

TEST(RegistryNoHome, NothingWorksWithoutAPerUserFolder) {
    test::ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    test::ScopedEnv home("HOME", nullptr);
    // With no per-user folder the file name is empty, every change fails and every read finds
    // nothing.
    EXPECT_EQ(registry::file_path(), "");
    EXPECT_FALSE(registry::create_key("SOFTWARE\\Quillon\\"));
    EXPECT_FALSE(registry::write_value("SOFTWARE\\Quillon\\", "Langue", "1"));
    EXPECT_EQ(registry::read_value("SOFTWARE\\Quillon\\", "Langue"), std::nullopt);
}

}  // namespace
}  // namespace quillon
