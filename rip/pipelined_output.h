// Reading and encoding at the same time: an output that hands every block to
// another output on an encoder thread through a small bounded queue, so the
// drive reads the next blocks while the encoder works on the previous ones.
//
// Everything but consume() runs on the reading side (the job thread, or the
// thread reading the track) after the queue has run dry, so the wrapped
// output sees its calls in the job's order: open, every
// block in read order, then finish, stop, read_error or fail. The stop
// question and a read error take effect as soon as the blocks already read
// are encoded.
//
// Both threads work in batches: the encoder, once the queue has run dry,
// sleeps until a quarter of the queue is waiting (or the job thread waits for
// it), and the reader, once the queue is full, until a quarter is free. With
// a paced drive whose read takes about as long as the encode, a thread woken
// for every block spends much of its time waiting to be scheduled again on a
// busy machine, time the rip cannot make up; in batches it is woken a few
// times per second.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "rip/track_output.h"

namespace quillon {

class PipelinedOutput : public TrackOutput {
public:
    // `depth` blocks may wait between the reader and the encoder: 64 blocks
    // (1.5 MB) are about 8.5 seconds of audio, which smooths out an encoder
    // slowed for a moment while a stop still waits only for a fraction of a
    // second.
    explicit PipelinedOutput(TrackOutput& inner, size_t depth = 64);
    ~PipelinedOutput() override;
    PipelinedOutput(const PipelinedOutput&) = delete;
    PipelinedOutput& operator=(const PipelinedOutput&) = delete;

    // Called on the reading thread when the queue is full and it must wait
    // for the encoder (`waiting`), and when it may go on (`resumed`); a job
    // that reads several tracks lets another track read meanwhile. The
    // reader then goes on only once half the queue is free: a drive reading
    // two tracks by turns moves between them half as often (the encoder,
    // still a half queue ahead, loses nothing). Set before the first block.
    void set_full_queue_hooks(std::function<void()> waiting, std::function<void()> resumed) {
        waiting_ = std::move(waiting);
        resumed_ = std::move(resumed);
        room_ = std::max(batch_, slots_.size() / 2);
    }

    std::string extension() const override { return inner_.extension(); }
    void begin_job() override;
    OpenResult prepare(const RipTrack& track) override;
    void abandon() override;
    OpenResult open(const RipTrack& track) override;
    ReadTarget block_buffer(size_t size) override;
    void consume(const uint8_t* data, size_t size) override;
    bool ok() const override { return inner_.ok(); }
    void fail() override;
    void finish(const MarkDone& mark_done) override;
    void stop(const MarkDone& mark_done) override;
    void read_error() override;

private:
    struct Slot {
        PinnedBuffer data;  // the drive reads straight into it
        size_t size = 0;
    };

    // Waits until the encoder has taken every queued block.
    void wait_idle();
    // A free slot of at least `size` bytes (waits while all are queued).
    size_t take_free_slot(size_t size, std::unique_lock<std::mutex>& lock);
    void run_encoder();

    TrackOutput& inner_;
    std::vector<Slot> slots_;
    const size_t batch_;  // blocks a sleeping encoder waits for
    size_t room_;         // free slots a sleeping reader waits for
    std::mutex mutex_;
    std::condition_variable work_;   // the encoder waits for blocks
    std::condition_variable space_;  // the reader waits for free slots
    std::condition_variable idle_;   // the job thread waits for the queue to run dry
    std::vector<size_t> free_;
    std::deque<size_t> queued_;
    bool busy_ = false;      // the encoder is working on a block
    bool draining_ = false;  // the job thread waits for the queue to run dry
    bool quit_ = false;
    long reserved_ = -1;         // the slot block_buffer handed out
    std::function<void()> waiting_, resumed_;
    std::thread encoder_;
};

}  // namespace quillon
