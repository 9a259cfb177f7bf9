// The reader/encoder overlap: blocks reach the wrapped output on another
// thread, whole and in read order, in batches; every other call waits for
// the queue to run dry; the queue is bounded; a failure of the wrapped
// output shows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "rip/pipelined_output.h"

namespace quillon {
namespace {

// Records calls; consume() is slow and may start failing.
class RecordingOutput : public TrackOutput {
public:
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::vector<uint8_t>> blocks;
    std::thread::id consumer;
    std::atomic<int> in_consume{0};
    std::atomic<bool> failed{false};
    int fail_after = -1;
    std::chrono::milliseconds delay{2};

    std::string extension() const override { return "x"; }
    OpenResult open(const RipTrack&) override { return log("open"), OpenResult::ok; }
    void consume(const uint8_t* data, size_t size) override {
        ++in_consume;
        std::this_thread::sleep_for(delay);
        std::lock_guard lock(mutex);
        consumer = std::this_thread::get_id();
        blocks.emplace_back(data, data + size);
        calls.push_back("consume");
        if (fail_after >= 0 && static_cast<int>(blocks.size()) > fail_after) failed = true;
        --in_consume;
    }
    bool ok() const override { return !failed; }
    void fail() override { log("fail"); }
    void finish(const MarkDone&) override { log("finish " + std::to_string(blocks.size())); }
    void stop(const MarkDone&) override { log("stop " + std::to_string(blocks.size())); }
    void read_error() override { log("read_error " + std::to_string(blocks.size())); }

private:
    void log(const std::string& call) {
        EXPECT_EQ(in_consume.load(), 0) << call << " while a block is encoded";
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }
};

std::vector<uint8_t> block_of(int n, size_t size) {
    std::vector<uint8_t> b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(n * 31 + static_cast<int>(i));
    return b;
}

TEST(PipelinedOutput, BlocksArriveWholeInOrderOnTheEncoderThreadBeforeTheEnd) {
    for (const char* end : {"finish", "stop", "read_error"}) {
        SCOPED_TRACE(end);
        RecordingOutput inner;
        PipelinedOutput piped(inner, 3);
        ASSERT_EQ(piped.open(RipTrack{}), OpenResult::ok);
        for (int n = 0; n < 20; ++n) {
            const size_t size = n % 3 ? 23520 : 2352;
            const auto b = block_of(n, size);
            if (n % 2) {
                uint8_t* at = piped.block_buffer(size).data;  // read straight into a slot
                std::memcpy(at, b.data(), size);
                piped.consume(at, size);
            } else {
                piped.consume(b.data(), size);
            }
        }
        const MarkDone none = [] {};
        if (std::string(end) == "finish") piped.finish(none);
        if (std::string(end) == "stop") piped.stop(none);
        if (std::string(end) == "read_error") piped.read_error();
        ASSERT_EQ(inner.blocks.size(), 20u);
        for (int n = 0; n < 20; ++n)
            EXPECT_EQ(inner.blocks[static_cast<size_t>(n)], block_of(n, n % 3 ? 23520 : 2352)) << n;
        EXPECT_NE(inner.consumer, std::this_thread::get_id());
        EXPECT_EQ(inner.calls.front(), "open");
        EXPECT_EQ(inner.calls.back(), std::string(end) + " 20");
    }
}

// The encoder is woken for a batch (a quarter of the queue), not for every
// block; the end of the track hands it whatever is left.
TEST(PipelinedOutput, TheEncoderTakesBlocksInBatchesAndTheEndDrainsTheRest) {
    RecordingOutput inner;
    inner.delay = std::chrono::milliseconds(0);
    PipelinedOutput piped(inner, 8);  // batches of 2
    auto count = [&] {
        std::lock_guard lock(inner.mutex);
        return inner.blocks.size();
    };
    const auto b = block_of(3, 2352);
    piped.consume(b.data(), b.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(count(), 0u) << "one block does not wake the encoder";
    piped.consume(b.data(), b.size());
    for (int i = 0; i < 200 && count() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(count(), 2u);
    piped.consume(b.data(), b.size());
    piped.finish([] {});
    EXPECT_EQ(count(), 3u);
    EXPECT_EQ(inner.calls.back(), "finish 3");
}

// A slot's memory goes to the drive as shared memory; when a read given up
// by the transport still holds it, the next read gets fresh memory.
TEST(PipelinedOutput, ASlotHeldByAGivenUpReadIsNotReused) {
    RecordingOutput inner;
    inner.delay = std::chrono::milliseconds(0);
    PipelinedOutput piped(inner, 1);
    const ReadTarget first = piped.block_buffer(2352);
    ASSERT_TRUE(first.owner);
    BufferOwner held = first.owner;  // the given-up read
    const ReadTarget second = piped.block_buffer(2352);
    EXPECT_NE(second.data, first.data);
    const auto b = block_of(7, 2352);
    std::memcpy(second.data, b.data(), b.size());
    piped.consume(second.data, b.size());
    piped.finish([] {});
    ASSERT_EQ(inner.blocks.size(), 1u);
    EXPECT_EQ(inner.blocks[0], b);
}

TEST(PipelinedOutput, TheQueueIsBoundedAndAFailureShows) {
    RecordingOutput inner;
    inner.delay = std::chrono::milliseconds(20);
    inner.fail_after = 2;
    PipelinedOutput piped(inner, 2);
    const auto b = block_of(1, 2352);
    const auto start = std::chrono::steady_clock::now();
    int sent = 0;
    while (piped.ok() && sent < 50) {
        piped.consume(b.data(), b.size());
        ++sent;
    }
    // The reader cannot run more than the queue's depth (plus the block in
    // the encoder) ahead of a slow encoder.
    EXPECT_LE(sent, 2 + 3 + 2);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    piped.fail();
    EXPECT_EQ(inner.calls.back(), "fail");
}

}  // namespace
}  // namespace quillon
