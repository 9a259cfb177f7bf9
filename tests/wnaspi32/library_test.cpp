// libwnaspi32.so as the program and the drive-command library load it: only
// the two entry points exported, set up once from the environment, kept loaded
// across dlclose; and the test-only managers answering as they promise.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/temp_home.h"
#include "tests/wnaspi32/aspi_blocks.h"
#include "vdrive/disc_image.h"

// The block layout aspi.h promises to callers outside this program.
static_assert(sizeof(AspiHostAdapterInquiry) == 60 && sizeof(AspiDeviceTypeQuery) == 12);
// Fixes the layout that outside callers rely on: the buffer pointer at byte 16, the timeout at 28,
// the completion event at 32, the CDB at 64 and the sense data at 80, in 96 bytes. Any layout
// change fails to compile.
static_assert(sizeof(AspiExecuteCommand) == 96 && offsetof(AspiExecuteCommand, buffer) == 16 &&
              offsetof(AspiExecuteCommand, timeout_ms) == 28 && offsetof(AspiExecuteCommand, completion_event) == 32 &&
              offsetof(AspiExecuteCommand, cdb) == 64 && offsetof(AspiExecuteCommand, sense) == 80);

namespace quillon {
namespace {

namespace fs = std::filesystem;

const std::string kManager = std::string(QUILLON_APP_DIR) + "/libwnaspi32.so";

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Collects output in 512-byte pieces and ignores the exit status; when popen fails, the result is
// empty.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, pipe)) out += line;
        ::pclose(pipe);
    }
    return out;
}

// nm lists the dynamic symbols the library defines. The kept type letters are code, weak, data,
// bss, weak object and indirect function, so any such symbol besides the two entry points fails
// the check. Sorting makes nm's order irrelevant.
TEST(Library, ExportsOnlyTheEntryPoints) {
    std::istringstream symbols(run("nm -D --defined-only '" + kManager + "'"));
    std::vector<std::string> exported;
    for (std::string line; std::getline(symbols, line);) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        if (type == "T" || type == "W" || type == "D" || type == "B" || type == "V" || type == "i")
            exported.push_back(name);
    }
    std::sort(exported.begin(), exported.end());
    EXPECT_EQ(exported, (std::vector<std::string>{"GetASPI32SupportInfo", "SendASPI32Command"}));
}

// One process, one configuration: the manager reads the environment on its
// first use, prints its warnings once, and survives the drive-command
// library's load-call-free cycles.
TEST(Library, ReadsTheEnvironmentOnceAndStaysLoaded) {
    const std::string dir = test::make_temp_dir("disc");
    const std::string cue = vdrive::write_audio_disc(dir, "disc", {{120}, {80}});
    // Three drive specs separated by ";". The middle one is of no known kind, so the manager warns
    // about drive 1 and leaves that slot empty; the two valid drives keep targets 0 and 2, and
    // ",async=1" makes the second one complete asynchronously.
    const std::string drives = "cue:" + cue + ";what:ever;cue:" + cue + ",async=1";
    ASSERT_EQ(::setenv("QUILLON_VIRTUAL_DRIVES", drives.c_str(), 1), 0);
    ASSERT_EQ(::setenv("QUILLON_REAL_DRIVES", "0", 1), 0);

    // Catch standard error while the manager starts.
    const std::string err_path = dir + "/stderr.txt";
    // Flushing before fd 2 is redirected keeps earlier buffered output out of the file. The saved
    // descriptor is what restores standard error afterwards.
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 2);

    void* lib = ::dlopen(kManager.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto support = reinterpret_cast<GetASPI32SupportInfoFn>(::dlsym(lib, "GetASPI32SupportInfo"));
    auto send = reinterpret_cast<SendASPI32CommandFn>(::dlsym(lib, "SendASPI32Command"));
    ASSERT_NE(support, nullptr);
    ASSERT_NE(send, nullptr);
    // The value matches the one read again after the environment changes below, showing the first
    // configuration still holds.
    EXPECT_EQ(support(), 0x0101u);
    ::dlclose(lib);

    // Later changes of the environment change nothing.
    ::setenv("QUILLON_VIRTUAL_DRIVES", "empty", 1);
    lib = ::dlopen(kManager.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(reinterpret_cast<GetASPI32SupportInfoFn>(::dlsym(lib, "GetASPI32SupportInfo"))(), 0x0101u);
    ::dlclose(lib);

    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    // Exactly one warning: it starts at the file's first byte, and no other "quillon:" follows it.
    const std::string err = read_text(err_path);
    EXPECT_EQ(err.find("quillon: virtual drive 1: "), 0u) << err;
    EXPECT_EQ(err.find("quillon:", 1), std::string::npos) << err;

    // The entry points obtained before dlclose still work: the library stayed.
    AspiHostAdapterInquiry inquiry{};
    inquiry.command = ASPI_CMD_HOST_ADAPTER_INQUIRY;
    EXPECT_EQ(send(&inquiry), ASPI_STATUS_COMPLETE);
    EXPECT_EQ(inquiry.adapter_count, 1);
    EXPECT_EQ(std::string(inquiry.adapter_id, 7), "virtual");

    // Both drives read the bin's bytes, the second one asynchronously.
    const auto bin = test::file_bytes(dir + "/disc.bin", 0, 200 * 2352);
    // Target 1 is skipped because the invalid middle spec left that slot without a drive.
    for (uint8_t target : {0, 2}) {
        SCOPED_TRACE(int(target));
        std::vector<uint8_t> read, buffer(10 * 2352);
        for (int lba = 0; lba < 200; lba += 10) {
            auto block = test::read_cd_block(0, target, lba, 10, buffer.data());
            send(&block);
            // Waiting on each command's status lets the asynchronous drive finish filling the
            // buffer before it is copied and reused.
            ASSERT_EQ(test::wait_status(block), ASPI_STATUS_COMPLETE);
            read.insert(read.end(), buffer.begin(), buffer.end());
        }
        // Comparing with == inside EXPECT_TRUE keeps a failure from printing both 470400-byte
        // vectors.
        EXPECT_TRUE(read == bin);
    }
}

TEST(Library, NothingTestOnlyInTheApplicationFolder) {
    // The test managers must be built only into the test library folder, never next to the
    // program's own manager.
    for (const char* name : {"libaspi_no_send.so", "libaspi_no_support.so", "libaspi_status.so"}) {
        EXPECT_FALSE(fs::exists(fs::path(QUILLON_APP_DIR) / name)) << name;
        EXPECT_TRUE(fs::exists(fs::path(QUILLON_TESTLIB_DIR) / name)) << name;
    }
}

// Loads one test manager from the test library folder. lib is null when dlopen fails, which the
// tests check first, and support() or send() return null when the library lacks that symbol.
struct TestManager {
    explicit TestManager(const char* name)
        : lib(::dlopen((std::string(QUILLON_TESTLIB_DIR) + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~TestManager() {
        if (lib) ::dlclose(lib);
    }
    GetASPI32SupportInfoFn support() const {
        return reinterpret_cast<GetASPI32SupportInfoFn>(::dlsym(lib, "GetASPI32SupportInfo"));
    }
    SendASPI32CommandFn send() const {
        return reinterpret_cast<SendASPI32CommandFn>(::dlsym(lib, "SendASPI32Command"));
    }
    void* lib;
};

TEST(TestManagers, EachLacksWhatItsNameSays) {
    TestManager no_send("libaspi_no_send.so");
    ASSERT_NE(no_send.lib, nullptr) << ::dlerror();
    ASSERT_NE(no_send.support(), nullptr);
    EXPECT_EQ(no_send.send(), nullptr);
    // Bits 8 to 15 of the support value carry the status, here 1.
    EXPECT_EQ(no_send.support()() >> 8 & 0xFF, 1u);

    TestManager no_support("libaspi_no_support.so");
    ASSERT_NE(no_support.lib, nullptr) << ::dlerror();
    EXPECT_EQ(no_support.support(), nullptr);
    ASSERT_NE(no_support.send(), nullptr);
    // A zeroed inquiry for adapter 0 completes, writes the complete status into the block too, and
    // reports no adapters.
    AspiHostAdapterInquiry inquiry{};
    EXPECT_EQ(no_support.send()(&inquiry), ASPI_STATUS_COMPLETE);
    EXPECT_EQ(inquiry.status, ASPI_STATUS_COMPLETE);
    EXPECT_EQ(inquiry.adapter_count, 0);
}

TEST(TestManagers, StatusComesFromTheEnvironment) {
    TestManager status("libaspi_status.so");
    ASSERT_NE(status.lib, nullptr) << ::dlerror();
    ASSERT_NE(status.support(), nullptr);
    ASSERT_NE(status.send(), nullptr);
    struct Case {
        const char* value;
        uint32_t status;
    };
    // Status values are parsed as decimal or as 0x hex, so "0xE1" gives 225, while junk or an
    // unset variable gives 1. Each call reads the variable again, and the status lands in bits 8
    // to 15 with the low byte zero.
    for (Case c : {Case{"225", 225}, Case{"226", 226}, Case{"227", 227}, Case{"0", 0}, Case{"5", 5},
                   Case{"0xE1", 225}, Case{"1", 1}, Case{"junk", 1}, Case{nullptr, 1}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            ::setenv("QUILLON_TEST_ASPI_STATUS", c.value, 1);
        else
            ::unsetenv("QUILLON_TEST_ASPI_STATUS");
        EXPECT_EQ(status.support()(), c.status << 8);
    }
    // It knows no adapter beyond an empty adapter 0.
    AspiHostAdapterInquiry inquiry{};
    // Adapter 1 does not exist, so the inquiry gets the invalid-adapter status.
    inquiry.host_adapter = 1;
    EXPECT_EQ(status.send()(&inquiry), ASPI_STATUS_INVALID_ADAPTER);
    AspiDeviceTypeQuery query{};
    query.command = ASPI_CMD_GET_DEVICE_TYPE;
    // Even adapter 0, zeroed in this query, answers a device-type query with the invalid-adapter
    // status.
    EXPECT_EQ(status.send()(&query), ASPI_STATUS_INVALID_ADAPTER);
}

}  // namespace
}  // namespace quillon
