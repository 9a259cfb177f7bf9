/*
 * Tests the dynlib layer, which turns Windows library names into Linux shared object file names
 * and loads them: name mapping, the program folder, absolute-only overrides, loading from the
 * program folder, and refusing to search the current directory. Each load goes through a probe
 * library from QUILLON_TESTLIB_DIR whose quillon_probe_value is expected to return 42. The last
 * test forks, re-executes this binary in a planted directory with a changed LD_LIBRARY_PATH, and
 * runs only the child-only test there; the child's exit status carries the result.
 */
#include "platform/dynlib/dynlib.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/temp_home.h"

namespace quillon {
namespace {

const std::string kProbe = std::string(QUILLON_TESTLIB_DIR) + "/libplatformprobe.so";

using ProbeFn = int (*)();

// Returns -1 when the symbol is absent, so a failed lookup fails the comparison with 42 instead of
// calling through a null pointer.
int call_probe(const dynlib::Library& lib) {
    auto fn = reinterpret_cast<ProbeFn>(lib.symbol("quillon_probe_value"));
    return fn ? fn() : -1;
}

TEST(Dynlib, WindowsNamesMapToLinuxFileNames) {
    struct Case {
        const char* windows;
        const char* linux_name;
    };
    // Matching ignores case, an optional ".dll" is dropped, and "lib" plus ".so" are added; for
    // example, "WnAsPi32" gives "libwnaspi32.so". A name already in libX.so form passes unchanged.
    // Empty names, a bare extension, "..", any separator, a drive prefix or an absolute path all
    // give "".
    for (const Case& c : {Case{"WNASPI32.DLL", "libwnaspi32.so"}, Case{"wnaspi32.dll", "libwnaspi32.so"},
                          Case{"WnAsPi32", "libwnaspi32.so"}, Case{"lame_enc.dll", "liblame_enc.so"},
                          Case{"LAME_ENC.DLL", "liblame_enc.so"}, Case{"foo.dll", "libfoo.so"},
                          Case{"libbar.so", "libbar.so"}, Case{"", ""}, Case{".dll", ""}, Case{"..", ""},
                          Case{"../evil.dll", ""}, Case{"sub/x.dll", ""}, Case{"C:\\x.dll", ""},
                          Case{"/usr/lib/x.so", ""}}) {
        SCOPED_TRACE(c.windows);
        EXPECT_EQ(dynlib::linux_file_name(c.windows), c.linux_name);
    }
}

TEST(Dynlib, ProgramFolderIsTheExecutablesFolder) {
    EXPECT_EQ(dynlib::program_folder(), std::filesystem::canonical("/proc/self/exe").parent_path().string());
}

TEST(Dynlib, OverrideLoadsAndRelativeOverrideIsIgnored) {
    auto lib = dynlib::Library::load("probe.dll");
    EXPECT_EQ(lib, nullptr);

    // The override key is matched regardless of case, as the later load of "probe.dll" shows. A
    // relative target makes the load fail with error text rather than search for the file.
    dynlib::set_override("PROBE.DLL", "libplatformprobe.so");  // not absolute: ignored
    std::string error;
    EXPECT_EQ(dynlib::Library::load("probe.dll", &error), nullptr);
    EXPECT_FALSE(error.empty());

    dynlib::set_override("PROBE.DLL", kProbe);
    lib = dynlib::Library::load("probe.dll", &error);
    ASSERT_NE(lib, nullptr) << error;
    EXPECT_EQ(lib->file_path(), kProbe);
    EXPECT_EQ(call_probe(*lib), 42);
    EXPECT_EQ(lib->symbol("no_such_symbol"), nullptr);

    // Clearing the overrides brings back the plain lookup, which finds nothing for this name, and
    // keeps the override away from later tests.
    dynlib::clear_overrides();
    EXPECT_EQ(dynlib::Library::load("probe.dll"), nullptr);
}

TEST(Dynlib, LoadsFromTheProgramFolder) {
    const std::string name = "libplatformprobe_pf.so";
    const std::string copy = dynlib::program_folder() + "/" + name;
    // The upper-case name below maps to this copy's file name. Overwriting covers a copy left by
    // an earlier run, and the copy is removed before the asserts so a failure cannot leave it
    // behind.
    std::filesystem::copy_file(kProbe, copy, std::filesystem::copy_options::overwrite_existing);
    std::string error;
    auto lib = dynlib::Library::load("PLATFORMPROBE_PF.DLL", &error);
    std::filesystem::remove(copy);
    ASSERT_NE(lib, nullptr) << error;
    EXPECT_EQ(lib->file_path(), copy);
    EXPECT_EQ(call_probe(*lib), 42);
}

// A library planted in the current directory is never loaded.
TEST(Dynlib, CurrentDirectoryIsNotSearched) {
    const std::string dir = test::make_temp_dir("cwd");
    std::filesystem::copy_file(kProbe, dir + "/libplanted.so");
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::string error;
    auto lib = dynlib::Library::load("planted.dll", &error);
    std::filesystem::current_path(old);
    EXPECT_EQ(lib, nullptr);
    EXPECT_FALSE(error.empty());
}

// Runs in a child started by CurrentDirectoryIsNotSearchedEvenWithEmptyPathElement.
TEST(DynlibChild, PlantedLibraryInCurrentDirectory) {
    if (!std::getenv("QUILLON_DYNLIB_CHILD")) GTEST_SKIP() << "runs only as a child process";
    // The loader itself would take the planted library by its bare name ...
    void* raw = dlopen("libplanted.so", RTLD_NOW | RTLD_LOCAL);
    // Shows that dlopen really reaches the planted file by its bare name here; without that, the
    // check below would prove nothing.
    ASSERT_NE(raw, nullptr) << "the empty LD_LIBRARY_PATH element must make the plain loader look here";
    dlclose(raw);
    // ... the program's loader does not.
    EXPECT_EQ(dynlib::Library::load("planted.dll"), nullptr);
}

TEST(Dynlib, CurrentDirectoryIsNotSearchedEvenWithEmptyPathElement) {
    const std::string dir = test::make_temp_dir("cwdenv");
    std::filesystem::copy_file(kProbe, dir + "/libplanted.so");
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    // The child's exec makes the new loader start up with the changed LD_LIBRARY_PATH. Exit codes
    // 3 and 4 mark a failed chdir and a failed exec, and the child's own gtest run exits 0 only if
    // its tests pass.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(3);
        setenv("QUILLON_DYNLIB_CHILD", "1", 1);
        setenv("LD_LIBRARY_PATH", "/nonexistent::", 1);  // empty elements mean the current directory
        execl(self.c_str(), self.c_str(), "--gtest_filter=DynlibChild.*", static_cast<char*>(nullptr));
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quillon
