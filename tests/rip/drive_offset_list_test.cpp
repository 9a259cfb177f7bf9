// The AccurateRip drive offset list: records read from the documented
// layout, bad answers (empty, truncated, a web page, out-of-range offsets,
// unprintable names, too big), and the lookup that downloads the list once
// from a server on 127.0.0.1 and keeps it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "rip/drive_offset_list.h"
#include "tests/support/fifo.h"
#include "tests/support/temp_home.h"

namespace quillon {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds one list record: the offset as a 16-bit little-endian two's-complement value (-472 gives
// bytes 0x28, 0xFE), then 32 name bytes filled out with `pad`, then filler up to
// kOffsetRecordBytes.
Bytes record(int offset, const std::string& name, uint8_t pad = 0) {
    Bytes r(kOffsetRecordBytes, 0);
    r[0] = static_cast<uint8_t>(offset & 0xFF);
    r[1] = static_cast<uint8_t>((offset >> 8) & 0xFF);
    for (size_t i = 0; i < 32; ++i) r[2 + i] = i < name.size() ? static_cast<uint8_t>(name[i]) : pad;
    // Nonzero filler from byte 34 on, so a parse that took these bytes into the name or the offset
    // would fail the checks below.
    for (size_t i = 34; i < kOffsetRecordBytes; ++i) r[i] = static_cast<uint8_t>(i * 7);  // submitter data
    return r;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Four records: the first name is padded with blanks, the others with zeros, and the third has an
// empty vendor before " - ".
const Bytes kList = join({record(667, "PIONEER - BD-RW   BDR-X13U", ' '), record(6, "PLEXTOR - DVDR   PX-716A"),
                          record(-472, "- CD-ROM DRIVE 52X"), record(48, "HL-DT-ST - DVDRAM GH24NSD1")});

TEST(DriveOffsetList, RecordsOfTheDocumentedLayout) {
    const auto records = parse_drive_offsets(kList);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].name, "PIONEER - BD-RW   BDR-X13U");
    EXPECT_EQ(records[0].offset, 667);
    EXPECT_EQ(records[2].offset, -472);
    // INQUIRY's padded fields match, whatever the case and runs of blanks.
    EXPECT_EQ(find_drive_offset(records, "PIONEER ", "BD-RW   BDR-X13U"), 667);
    // Lower-case vendor, single blanks where the record has three, and trailing blanks still
    // match.
    EXPECT_EQ(find_drive_offset(records, "plextor", "DVDR PX-716A    "), 6);
    EXPECT_EQ(find_drive_offset(records, "        ", "CD-ROM DRIVE 52X"), -472);
    // A model that is only a prefix of the listed one does not match.
    EXPECT_EQ(find_drive_offset(records, "PLEXTOR", "DVDR   PX-716"), std::nullopt);
}

TEST(DriveOffsetList, BadAnswersGiveNoRecordsOrOnlyTheWholeGoodOnes) {
    const Bytes html = [] {
        const std::string page = "  <!DOCTYPE html><html><body>Not here</body></html>" + std::string(200, ' ');
        return Bytes(page.begin(), page.end());
    }();
    struct Case {
        const char* what;
        Bytes bytes;
        size_t records;
    };
    // Only whole records are kept: 2 * kOffsetRecordBytes + 30 bytes keeps two, and one byte short
    // of a record keeps none. Offsets of 2941 and -2941 are dropped while 2940 is kept. A control
    // byte, an empty name or bytes above ASCII drop the record.
    const Case cases[] = {
        {"empty", {}, 0},
        {"one byte short of a record", Bytes(kList.begin(), kList.begin() + kOffsetRecordBytes - 1), 0},
        {"truncated in the third record", Bytes(kList.begin(), kList.begin() + 2 * kOffsetRecordBytes + 30), 2},
        {"a web page", html, 0},
        {"offsets out of range", join({record(2941, "A - B"), record(-2941, "C - D"), record(2940, "E - F")}), 1},
        {"unprintable or empty names", join({record(1, "A\x01 - B"), record(2, ""), record(3, "\xC3\xA9 - X")}), 0},
    };
    // Each case's description goes into the failure message.
    for (const Case& c : cases) EXPECT_EQ(parse_drive_offsets(c.bytes).size(), c.records) << c.what;
}

// Serves GET /DriveOffsets.bin with what the test sets, counting requests.
class OffsetListServer {
public:
    OffsetListServer() {
        // The handler reads `status` and `body` at request time, so a test can change them between
        // lookups. `requests` is atomic because the server thread increments it while the test
        // reads it.
        server_.Get("/DriveOffsets.bin", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.status = status;
            res.set_content(std::string(body.begin(), body.end()), "application/octet-stream");
        });
        // Binds a free port on loopback only; url() builds on this port.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // The constructor waits until the server runs, so no lookup reaches a port that is not yet
        // listening.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~OffsetListServer() {
        // stop() ends listen_after_bind() so that the join can return.
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/DriveOffsets.bin"; }

    Bytes body;
    int status = 200;
    std::atomic<int> requests{0};

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

TEST(DriveOffsetLookup, DownloadsTheListOnceAndKeepsIt) {
    OffsetListServer server;
    server.body = kList;
    const std::string cache = test::make_temp_dir("offsets") + "/DriveOffsets.bin";
    // Vendor and model carry trailing blanks as INQUIRY's fixed-width fields do.
    OffsetLookup found = look_up_drive_offset(server.url(), cache, "PLEXTOR ", "DVDR   PX-716A  ");
    EXPECT_EQ(found.status, OffsetLookupStatus::found);
    EXPECT_EQ(found.offset, 6);
    EXPECT_TRUE(std::filesystem::exists(cache));
    // The drive is absent from the kept list, so the answer is not_found rather than failed, and
    // no new download is made.
    EXPECT_EQ(look_up_drive_offset(server.url(), cache, "QUILLON", "VIRTUAL CD-ROM").status,
              OffsetLookupStatus::not_found);
    EXPECT_EQ(server.requests.load(), 1) << "the kept copy answers the second lookup";
}

TEST(DriveOffsetLookup, UnusableAnswersFailAndAreNotKept) {
    OffsetListServer server;
    const std::string dir = test::make_temp_dir("offsets");
    struct Case {
        const char* what;
        int status;
        Bytes body;
    };
    const std::string page = "<html><body>Not Found</body></html>";
    // A 404 whose body is a good list still fails, since the status is checked and not only the
    // bytes.
    const Case cases[] = {
        {"not found", 404, kList},
        {"empty", 200, {}},
        {"truncated to nothing whole", 200, Bytes(kList.begin(), kList.begin() + 40)},
        {"a web page", 200, Bytes(page.begin(), page.end())},
        {"10 MB", 200, Bytes(10 * 1024 * 1024, 0x41)},
    };
    for (const Case& c : cases) {
        server.status = c.status;
        server.body = c.body;
        // Each case gets its own cache path, so a file kept by one case cannot hide a failure in
        // another.
        const std::string cache = dir + "/" + c.what + ".bin";
        const OffsetLookup lookup = look_up_drive_offset(server.url(), cache, "PLEXTOR", "DVDR   PX-716A");
        EXPECT_EQ(lookup.status, OffsetLookupStatus::failed) << c.what;
        EXPECT_FALSE(lookup.detail.empty()) << c.what;
        EXPECT_FALSE(std::filesystem::exists(cache)) << c.what;
    }
    // A non-HTTP URL fails as well.
    EXPECT_EQ(look_up_drive_offset("file:///etc/passwd", dir + "/x.bin", "A", "B").status, OffsetLookupStatus::failed);
}

// A FIFO as the kept list is no list: it is asked for again, at once.
TEST(DriveOffsetLookup, FifoInPlaceOfTheKeptListIsNoList) {
    OffsetListServer server;
    server.body = kList;
    const std::string cache = test::make_temp_dir("offsets-fifo") + "/DriveOffsets.bin";
    // A FIFO sits where the kept list goes. Opening it for reading would block with no writer,
    // which returns_without_blocking detects.
    ASSERT_TRUE(test::make_fifo(cache));
    OffsetLookup found;
    EXPECT_TRUE(test::returns_without_blocking(
        cache, [&] { found = look_up_drive_offset(server.url(), cache, "PLEXTOR ", "DVDR   PX-716A  "); }));
    EXPECT_EQ(found.status, OffsetLookupStatus::found);
    // The FIFO is not read as a list, so exactly one download answers the lookup.
    EXPECT_EQ(server.requests.load(), 1);
}

}  // namespace
}  // namespace quillon
