// Stepping over a range of sectors: block sizes with the tail mode, the data
// handed on in order, and the two failure rules.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>

#include "drive/audio_reader.h"
#include "tests/drive/drive_fakes.h"

namespace quillon {
namespace {

using test::install_recording_transport;

constexpr DriveAddress kDrive{0, 1, 0};

// Reads the big-endian 32-bit LBA from CDB bytes 2 to 5, where READ CD carries it, so bytes 01 02
// 03 04 give 0x01020304. The vector must hold at least six bytes.
uint32_t lba_of(const std::vector<uint8_t>& cdb) {
    return uint32_t{cdb[2]} << 24 | uint32_t{cdb[3]} << 16 | uint32_t{cdb[4]} << 8 | cdb[5];
}

// A drive whose sector at LBA n holds bytes (n + i) & 0xFF; the LBAs in
// `unreadable` fail `failures` times before they read.
struct FakeDisc {
    std::set<uint32_t> unreadable;
    // The failure budget is shared by all LBAs in `unreadable` and drops by one per refused
    // request. With the default budget those LBAs never read; FakeDisc{{20}, 1} refuses once and
    // then reads.
    int failures = 1 << 30;

    // Takes the sector count from CDB byte 8. If any sector in the request is unreadable while
    // budget remains, it refuses the whole request and writes nothing into the buffer.
    uint8_t operator()(ScsiRequest& r) {
        const uint32_t lba = lba_of({r.cdb.begin(), r.cdb.end()});
        const uint32_t count = r.cdb[8];
        for (uint32_t s = 0; s < count; ++s) {
            if (unreadable.count(lba + s) && failures > 0) {
                --failures;
                return kScsiStatusError;
            }
        }
        // Byte i of a block starting at LBA n is n + i / frame size + i, cut to eight bits. The
        // block's first byte is therefore the start LBA's low byte (1000 gives 0xE8), which is
        // what the consumers check.
        for (uint32_t i = 0; i < count * kBytesPerFrame; ++i)
            r.buffer[i] = static_cast<uint8_t>(lba + i / kBytesPerFrame + i);
        return kScsiStatusOk;
    }
};

// Each row pairs a range length with the block sizes expected: 10-sector blocks while ten or more
// remain, then single sectors. So 25 gives 10, 10 and five 1s, 9 gives nine 1s, and an empty range
// sends nothing.
TEST(ReadSectorRange, BlockSizesFollowTheTailRule) {
    struct Row {
        int count;
        std::vector<int> blocks;
    } rows[] = {
        {25, {10, 10, 1, 1, 1, 1, 1}},
        {20, {10, 10}},
        {9, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {10, {10}},
        {1, {1}},
        {0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        auto transport = install_recording_transport();
        transport->answer = FakeDisc{};
        std::vector<int> handed;
        // Starts at the range start passed below; each handed block must begin where the previous
        // one ended.
        int expected_lba = 1000;
        RangeReadCallbacks callbacks;
        callbacks.consume = [&](std::span<const uint8_t> audio, int lba, int sectors) {
            EXPECT_EQ(lba, expected_lba);
            EXPECT_EQ(audio.size(), static_cast<size_t>(sectors) * kBytesPerFrame);
            EXPECT_EQ(audio[0], static_cast<uint8_t>(lba));
            // By FakeDisc's pattern the last byte is the start LBA plus the last sector index plus
            // the last byte index. For one sector at LBA 1000 that is 1000 + 0 + frame size - 1,
            // cut to eight bits.
            EXPECT_EQ(audio.back(), static_cast<uint8_t>(lba + sectors - 1 + audio.size() - 1));
            expected_lba += sectors;
            handed.push_back(sectors);
            return true;
        };
        const auto result = read_sector_range(kDrive, 1000, row.count, ReadFailureRule::end, callbacks);
        EXPECT_EQ(result.outcome, ReadOutcome::done);
        // An empty range still finishes as done, with nothing read.
        EXPECT_EQ(result.sectors_done, row.count > 0 ? row.count : 0);
        EXPECT_EQ(handed, row.blocks);
        std::vector<int> requested;
        // CDB byte 8 is the count the drive was asked for, so the requests must match the handed
        // blocks one for one.
        for (const auto& r : transport->snapshot()) requested.push_back(r.cdb[8]);
        EXPECT_EQ(requested, row.blocks);
        // block_sectors_at predicts each block from the range length and the sectors already done,
        // and must agree with what the loop sent; for example 25 with 20 done gives 1.
        for (int done = 0, i = 0; i < static_cast<int>(row.blocks.size()); done += row.blocks[static_cast<size_t>(i)], ++i)
            EXPECT_EQ(block_sectors_at(row.count, done), row.blocks[static_cast<size_t>(i)]);
    }
    // Every row installs its own recording transport; the drive layer is reset once after all
    // rows.
    reset_drive_layer();
}

// LBA 15 lies in the second block (10 to 19). Under the end rule the first block is handed, the
// second fails, and no third request is sent.
TEST(ReadSectorRange, RipRuleEndsAtTheFirstUnreadableBlock) {
    auto transport = install_recording_transport();
    transport->answer = FakeDisc{{15}};
    int handed = 0;
    std::vector<int> failed;
    RangeReadCallbacks callbacks;
    callbacks.consume = [&](std::span<const uint8_t>, int, int sectors) {
        handed += sectors;
        return true;
    };
    callbacks.read_failed = [&](int lba, const ScsiResult&) { failed.push_back(lba); };
    const auto result = read_sector_range(kDrive, 0, 25, ReadFailureRule::end, callbacks);
    EXPECT_EQ(result.outcome, ReadOutcome::failed);
    // The failure is reported at the start of the failed block, not at the unreadable sector 15.
    EXPECT_EQ(result.failed_lba, 10);
    EXPECT_EQ(result.failure.status, kScsiStatusError);
    EXPECT_EQ(handed, 10);
    EXPECT_EQ(failed, std::vector<int>{10});
    EXPECT_EQ(transport->snapshot().size(), 2u);
    reset_drive_layer();
}

TEST(ReadSectorRange, ImageRuleRepeatsTheSameBlockUntilItReads) {
    auto transport = install_recording_transport();
    FakeDisc disc{{21}};
    // Three refusals of the single-sector request for 21, then the fourth attempt reads.
    disc.failures = 3;
    transport->answer = disc;
    int handed = 0;
    RangeReadCallbacks callbacks;
    callbacks.consume = [&](std::span<const uint8_t>, int, int sectors) {
        handed += sectors;
        return true;
    };
    const auto result = read_sector_range(kDrive, 0, 25, ReadFailureRule::retry, callbacks);
    EXPECT_EQ(result.outcome, ReadOutcome::done);
    EXPECT_EQ(handed, 25);
    // 10, 10, then the tail: 20, 21 (three failures, then read), 22, 23, 24.
    std::vector<std::pair<uint32_t, int>> sent;
    for (const auto& r : transport->snapshot()) sent.emplace_back(lba_of(r.cdb), r.cdb[8]);
    const std::vector<std::pair<uint32_t, int>> expected = {{0, 10},  {10, 10}, {20, 1}, {21, 1}, {21, 1},
                                                            {21, 1},  {21, 1},  {22, 1}, {23, 1}, {24, 1}};
    EXPECT_EQ(sent, expected);
    reset_drive_layer();
}

// LBA 5 sits in the first block, so under the retry rule that block is refused again and again.
// The fourth refusal sets the flag, and only four requests may reach the transport, so stop must
// be checked before the fifth attempt.
TEST(ReadSectorRange, StopComesBeforeEveryRequestIncludingRepeats) {
    auto transport = install_recording_transport();
    transport->answer = FakeDisc{{5}};
    std::atomic<bool> stop{false};
    int asked = 0;
    RangeReadCallbacks callbacks;
    callbacks.read_failed = [&](int, const ScsiResult&) {
        if (++asked == 4) stop = true;
    };
    callbacks.stop_requested = stop_when(stop);
    const auto result = read_sector_range(kDrive, 0, 30, ReadFailureRule::retry, callbacks);
    EXPECT_EQ(result.outcome, ReadOutcome::stopped);
    // No block was ever handed.
    EXPECT_EQ(result.sectors_done, 0);
    EXPECT_EQ(transport->snapshot().size(), 4u);

    // A consumer that cannot take a block stops the read too.
    transport->answer = FakeDisc{};
    // Clearing the flag and the failure callback leaves only the consumer's refusal to end the
    // read; stop_requested still watches the same flag.
    stop = false;
    callbacks.read_failed = nullptr;
    // Accepts the block at 0 and refuses the one at 10.
    callbacks.consume = [](std::span<const uint8_t>, int lba, int) { return lba < 10; };
    const auto second = read_sector_range(kDrive, 0, 30, ReadFailureRule::end, callbacks);
    EXPECT_EQ(second.outcome, ReadOutcome::stopped);
    // The refused block still counts, so the count stops at 20 rather than 30 and the read ends
    // there.
    EXPECT_EQ(second.sectors_done, 20);
    reset_drive_layer();
}

// A consumer that offers room gets the drive's data there, without a copy;
// where it offers none the loop reads into its own buffer. A block that
// failed is not handed on.
TEST(ReadSectorRange, ReadsIntoTheConsumersMemoryWhenItOffersRoom) {
    auto transport = install_recording_transport();
    // Sector 20 fails once. A range of 22 gives blocks 10 and 10, then single sectors at 20 and
    // 21.
    transport->answer = FakeDisc{{20}, 1};
    std::vector<uint8_t> gathered(3 * kBlockBytes);
    size_t used = 0;
    std::vector<const uint8_t*> offered, handed;
    RangeReadCallbacks callbacks;
    // Only full-block sizes get room in `gathered`, at the slot after the last one used. Returning
    // nullptr makes the loop read into its own buffer.
    callbacks.block_buffer = [&](size_t bytes) -> uint8_t* {
        if (bytes != static_cast<size_t>(kBlockBytes)) return nullptr;  // the tail goes to the loop's buffer
        offered.push_back(gathered.data() + used);
        return gathered.data() + used;
    };
    callbacks.consume = [&](std::span<const uint8_t> audio, int lba, int) {
        EXPECT_EQ(audio[0], static_cast<uint8_t>(lba));
        handed.push_back(audio.data());
        // Advances the slot only when the data arrived in the consumer's memory, so an offer the
        // loop ignored would break the checks below.
        if (audio.data() == gathered.data() + used) used += audio.size();
        return true;
    };
    const auto result = read_sector_range(kDrive, 0, 22, ReadFailureRule::retry, callbacks);
    EXPECT_EQ(result.outcome, ReadOutcome::done);
    EXPECT_EQ(used, 2u * kBlockBytes);
    ASSERT_EQ(handed.size(), 4u);  // 10, 10, then 20 (after one failure) and 21 alone
    EXPECT_EQ(handed[0], gathered.data());
    EXPECT_EQ(handed[1], gathered.data() + kBlockBytes);
    // Both single sectors, including 20 after its retry, come from the loop's one buffer.
    EXPECT_EQ(handed[2], handed[3]);
    // Only accepted offers are recorded; the two full blocks took one each.
    EXPECT_EQ(offered.size(), 2u);
    reset_drive_layer();
}

// The loop's own buffer is handed to the transport as shared memory; a read
// the transport gave up while still holding that memory makes the retry go
// to fresh memory, so a late completion cannot overwrite the next block.
TEST(ReadSectorRange, OwnBufferIsSharedAndRenewedAfterAGivenUpRead) {
    auto transport = install_recording_transport();
    // Holding the owner keeps the first request's memory alive, as a request the transport gave up
    // might still be written into.
    BufferOwner held;  // what a given-up request keeps
    std::vector<const uint8_t*> targets;
    transport->answer = [&](ScsiRequest& r) {
        EXPECT_TRUE(r.buffer_owner) << "the drive may fill the loop's buffer directly";
        targets.push_back(r.buffer);
        // Only the first request times out, and its buffer owner is kept; later requests read
        // normally through FakeDisc.
        if (!held) {
            held = r.buffer_owner;
            return kScsiStatusTimeout;
        }
        return FakeDisc{}(r);
    };
    std::vector<int> handed;
    RangeReadCallbacks callbacks;
    callbacks.consume = [&](std::span<const uint8_t> audio, int lba, int) {
        EXPECT_EQ(audio[0], static_cast<uint8_t>(lba));
        handed.push_back(lba);
        return true;
    };
    const auto result = read_sector_range(kDrive, 0, 20, ReadFailureRule::retry, callbacks);
    EXPECT_EQ(result.outcome, ReadOutcome::done);
    // The timed-out block at 0 is retried and handed once, followed by the block at 10.
    EXPECT_EQ(handed, (std::vector<int>{0, 10}));
    // Three requests: the given-up first, its retry, and the second block.
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_NE(targets[1], targets[0]) << "memory a given-up read holds is not reused";
    EXPECT_EQ(targets[2], targets[1]) << "otherwise one buffer serves the whole range";
    reset_drive_layer();
}

}  // namespace
}  // namespace quillon
