// The drive-command library's three exports through a recording manager
// loaded by the test: the commands it sends, the page it writes back, and its
// results; and the result without any manager.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "drivecmd/caskwell.h"
#include "platform/dynlib/dynlib.h"
#include "tests/drivecmd/recording_manager.h"
#include "tests/support/temp_home.h"
#include "wnaspi32/aspi.h"

namespace quillon {
namespace {

using Bytes = std::vector<uint8_t>;

class Caskwell : public ::testing::Test {
protected:
    void SetUp() override {
        // The override points the name WNASPI32.DLL at the recording manager's path so that the
        // load below finds it; clearing the overrides right after keeps later loads, including the
        // library's own lookup of its manager, from being redirected.
        dynlib::set_override("WNASPI32.DLL", QUILLON_TESTLIB_DIR "/librecording_manager.so");
        manager = dynlib::Library::load("WNASPI32.DLL");
        dynlib::clear_overrides();
        // A fatal failure in SetUp makes gtest skip the test body, so the symbol casts below never
        // run on a null manager.
        ASSERT_NE(manager, nullptr);
        reset = reinterpret_cast<void (*)()>(manager->symbol("recording_reset"));
        answer = reinterpret_cast<void (*)(uint8_t, uint8_t, const uint8_t*, uint32_t)>(
            manager->symbol("recording_answer"));
        support = reinterpret_cast<void (*)(uint32_t)>(manager->symbol("recording_set_support_status"));
        count = reinterpret_cast<int (*)()>(manager->symbol("recording_count"));
        get = reinterpret_cast<const Record* (*)(int)>(manager->symbol("recording_get"));
        // The manager's records, scripted answers and support status are static, so each test
        // starts by clearing them to no records, no answers and a usable manager.
        reset();
    }
    void TearDown() override { manager.reset(); }

    // Copies only cdb_length bytes of record i; an index at or past recording_count gives an empty
    // vector, so a comparison fails instead of reading a null record.
    Bytes cdb(int i) const {
        const Record* r = get(i);
        return r ? Bytes(r->cdb, r->cdb + r->cdb_length) : Bytes{};
    }

    std::unique_ptr<dynlib::Library> manager;
    void (*reset)() = nullptr;
    void (*answer)(uint8_t, uint8_t, const uint8_t*, uint32_t) = nullptr;
    void (*support)(uint32_t) = nullptr;
    int (*count)() = nullptr;
    const Record* (*get)(int) = nullptr;
};

TEST_F(Caskwell, VerifDataReadsBlock16AndLooksForTheIsoIdentifier) {
    const struct {
        const char* name;
        uint8_t status;
        Bytes block;
        int expected;
    } cases[] = {
        {"audio disc: the read fails", ASPI_STATUS_ERROR, {}, CASKWELL_NO_DATA},
        {"ISO 9660 volume descriptor", ASPI_STATUS_COMPLETE, {0x01, 'C', 'D', '0', '0', '1', 0x01}, CASKWELL_DATA},
        {"another identifier", ASPI_STATUS_COMPLETE, {0x01, 'B', 'E', 'A', '0', '1'}, CASKWELL_NO_DATA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // For the audio case the block is empty, so recording_answer copies nothing and only the
        // error status is scripted.
        answer(0x28, c.status, c.block.data(), static_cast<uint32_t>(c.block.size()));
        EXPECT_EQ(VerifData(1, 2, 3), c.expected);
        ASSERT_EQ(count(), 1);
        // READ(10) of one block at logical block 0x10, which is 16, into a 2048-byte buffer.
        EXPECT_EQ(cdb(0), (Bytes{0x28, 0, 0, 0, 0, 0x10, 0, 0, 1, 0}));
        const Record* r = get(0);
        EXPECT_EQ(r->host_adapter, 1);
        EXPECT_EQ(r->target, 2);
        EXPECT_EQ(r->lun, 3);
        EXPECT_EQ(r->flags, ASPI_FLAG_DATA_IN);
        EXPECT_EQ(r->sense_length, ASPI_SENSE_LENGTH);
        EXPECT_EQ(r->length, 2048u);
    }
}

TEST_F(Caskwell, SetParameterRewritesTheWriteParametersPage) {
    Bytes sensed(60);
    // Fills the sensed page with 0x80 to 0xBB, so each byte copied into the MODE SELECT data is
    // told apart from a cleared one.
    std::iota(sensed.begin(), sensed.end(), uint8_t{0x80});
    for (uint8_t sense_status : {uint8_t{ASPI_STATUS_COMPLETE}, uint8_t{ASPI_STATUS_ERROR}}) {
        SCOPED_TRACE(int{sense_status});
        reset();
        answer(0x5A, sense_status, sensed.data(), 60);
        // A failed MODE SENSE gives 0 but the MODE SELECT is still sent.
        EXPECT_EQ(SetParameter(0, 1, 0, 0x52, 8, 8), sense_status == ASPI_STATUS_COMPLETE ? 1 : 0);
        ASSERT_EQ(count(), 2);
        // MODE SENSE for page 0x05 with an allocation length of 0x3C, the same 60 bytes the MODE
        // SELECT later sends.
        EXPECT_EQ(cdb(0), (Bytes{0x5A, 0, 0x05, 0, 0, 0, 0, 0, 0x3C, 0}));
        EXPECT_EQ(get(0)->flags, ASPI_FLAG_DATA_IN);
        EXPECT_EQ(cdb(1), (Bytes{0x55, 0x10, 0, 0, 0, 0, 0, 0, 0x3C, 0}));
        EXPECT_EQ(get(1)->flags, ASPI_FLAG_DATA_OUT);
        ASSERT_EQ(get(1)->length, 60u);
        // When the sense fails, the page written back is built from zeros instead of the sensed
        // bytes.
        Bytes expected = sense_status == ASPI_STATUS_COMPLETE ? sensed : Bytes(60, 0);
        // The first eight bytes are cleared whatever was sensed, and then only the bytes listed
        // below are set.
        std::fill(expected.begin(), expected.begin() + 8, 0);
        expected[2] = 0x20;
        expected[10] = 0x52;
        expected[11] = 0xC4;
        expected[12] = 0x08;
        expected[58] = 0x08;
        EXPECT_EQ(Bytes(get(1)->data, get(1)->data + 60), expected);
    }
    reset();
    // Only MODE SELECT is scripted to fail here; MODE SENSE falls back to the complete status with
    // its buffer untouched, so the 0 comes from the failed write.
    answer(0x55, ASPI_STATUS_ERROR, nullptr, 0);
    EXPECT_EQ(SetParameter(0, 1, 0, 0x41, 8, 8), 0);
}

TEST_F(Caskwell, SendCueSheetSendsTheSizeBytesAndTheSheet) {
    Bytes sheet(72);
    std::iota(sheet.begin(), sheet.end(), uint8_t{1});
    // The sheet's length, 0x48 = 72, is passed as three bytes and lands in CDB bytes 6 to 8.
    EXPECT_EQ(SendCueSheet(0, 0, 0, sheet.data(), 0x00, 0x00, 0x48, 72), 1);
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(cdb(0), (Bytes{0x5D, 0, 0, 0, 0, 0, 0x00, 0x00, 0x48, 0}));
    EXPECT_EQ(get(0)->flags, ASPI_FLAG_DATA_OUT);
    EXPECT_EQ(Bytes(get(0)->data, get(0)->data + get(0)->length), sheet);

    answer(0x5D, ASPI_STATUS_ERROR, nullptr, 0);
    EXPECT_EQ(SendCueSheet(0, 0, 0, sheet.data(), 0, 0, 0x48, 72), 0);
    // Arguments that cannot be sent are refused without a command.
    reset();
    EXPECT_EQ(SendCueSheet(0, 0, 0, nullptr, 0, 0, 0x48, 72), 0);
    EXPECT_EQ(SendCueSheet(0, 0, 0, sheet.data(), 0, 0, 0x48, -1), 0);
    // No record at all shows that both refusals happen before any command reaches the manager.
    EXPECT_EQ(count(), 0);
}

TEST_F(Caskwell, AManagerThatIsNotUsableSendsNothing) {
    // GetASPI32SupportInfo returns this status shifted left by 8, so the library sees an unusable
    // manager. SetParameter reports that as 0, not as CASKWELL_NO_MANAGER.
    support(ASPI_STATUS_NO_MANAGER);
    const uint8_t sheet[16] = {};
    EXPECT_EQ(VerifData(0, 0, 0), CASKWELL_NO_MANAGER);
    EXPECT_EQ(SetParameter(0, 0, 0, 0x41, 8, 8), 0);
    EXPECT_EQ(SendCueSheet(0, 0, 0, sheet, 0, 0, 16, 16), CASKWELL_NO_MANAGER);
    EXPECT_EQ(count(), 0);
}

// A copy of the library in a folder without a manager, loaded by a program
// whose own folder has none either: nothing is usable.
TEST(CaskwellWithoutManager, ResultsSayNoManager) {
    const std::string dir = test::make_temp_dir("lonely");
    // The copy has no manager in its own folder, so its lookup cannot find the recording manager.
    std::filesystem::copy_file(QUILLON_APP_DIR "/libcaskwell.so", dir + "/libcaskwell.so");
    void* copy = dlopen((dir + "/libcaskwell.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(copy, nullptr) << dlerror();
    // decltype keeps each pointer's type tied to the header's declaration of the export.
    auto verif = reinterpret_cast<decltype(&VerifData)>(dlsym(copy, "VerifData"));
    auto set = reinterpret_cast<decltype(&SetParameter)>(dlsym(copy, "SetParameter"));
    auto send = reinterpret_cast<decltype(&SendCueSheet)>(dlsym(copy, "SendCueSheet"));
    ASSERT_TRUE(verif && set && send);
    const uint8_t sheet[16] = {};
    EXPECT_EQ(verif(0, 0, 0), CASKWELL_NO_MANAGER);
    EXPECT_EQ(set(0, 0, 0, 0x41, 8, 8), 0);
    EXPECT_EQ(send(0, 0, 0, sheet, 0, 0, 16, 16), CASKWELL_NO_MANAGER);
    dlclose(copy);
}

}  // namespace
}  // namespace quillon
