/*
 * Feeds blocks to a wrapped output from a second thread, with slot indices moving under one mutex
 * between a free list and a first-in-first-out queue. The reader takes a free slot, or the slot
 * block_buffer reserved so the drive can read straight into it, fills it and queues it. The
 * encoder thread passes each queued block to the inner output with the lock released and then
 * returns the slot to the free list. Every other call first waits for the queue to empty, so the
 * inner output sees its calls in order.
 */
#include "rip/pipelined_output.h"

#include <cstring>

namespace quillon {

PipelinedOutput::PipelinedOutput(TrackOutput& inner, size_t depth)
    : inner_(inner),
      slots_(depth > 0 ? depth : 1),
      batch_(slots_.size() >= 4 ? slots_.size() / 4 : 1),
      room_(batch_) {
    for (size_t i = 0; i < slots_.size(); ++i) free_.push_back(i);
    encoder_ = std::thread([this] { run_encoder(); });
}

PipelinedOutput::~PipelinedOutput() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    work_.notify_all();
    encoder_.join();
}

void PipelinedOutput::run_encoder() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Asleep until a batch is waiting, the job thread waits for the rest,
        // or the output ends.
        work_.wait(lock, [this] { return quit_ || (!queued_.empty() && (draining_ || queued_.size() >= batch_)); });
        // On quit, any blocks still queued are encoded in the loop below first; the next wait then
        // returns at once with an empty queue and the thread leaves.
        if (queued_.empty()) return;  // quit with nothing left
        // Then every block there is, until the queue runs dry.
        while (!queued_.empty()) {
            const size_t i = queued_.front();
            queued_.pop_front();
            busy_ = true;
            // The lock is released during the encode so the reader can keep queuing; busy_ tells
            // wait_idle that a block is still in work even though the queue is already empty.
            lock.unlock();
            try {
                inner_.consume(slots_[i].data.data(), slots_[i].size);
            } catch (...) {
                // Nothing may escape the encoder thread; the block is lost.
            }
            lock.lock();
            busy_ = false;
            free_.push_back(i);
            // The test is == rather than >=, so the reader is notified once, as the free count
            // reaches room_, not after every later slot.
            if (free_.size() == room_) space_.notify_one();
        }
        idle_.notify_all();
    }
}

void PipelinedOutput::wait_idle() {
    std::unique_lock lock(mutex_);
    // draining_ wakes the encoder even below a batch, for example the last 5 blocks of a track
    // when batch_ is 16.
    draining_ = true;
    work_.notify_one();
    idle_.wait(lock, [this] { return queued_.empty() && !busy_; });
    draining_ = false;
}

size_t PipelinedOutput::take_free_slot(size_t size, std::unique_lock<std::mutex>& lock) {
    if (free_.empty()) {
        // The hooks run unlocked: the encoder keeps freeing slots meanwhile.
        if (waiting_) {
            lock.unlock();
            waiting_();
            lock.lock();
        }
        space_.wait(lock, [this] { return free_.size() >= room_; });
        if (resumed_) {
            lock.unlock();
            resumed_();
            lock.lock();
        }
    }
    const size_t i = free_.back();
    free_.pop_back();
    slots_[i].data.renew(size);
    return i;
}

ReadTarget PipelinedOutput::block_buffer(size_t size) {
    std::unique_lock lock(mutex_);
    // The reservation lasts until consume takes it, so a second call before then reuses the same
    // slot instead of taking another.
    if (reserved_ < 0) reserved_ = static_cast<long>(take_free_slot(size, lock));
    // A slot whose read was given up while pending gets fresh memory.
    PinnedBuffer& memory = slots_[static_cast<size_t>(reserved_)].data;
    memory.renew(size);
    return {memory.data(), memory.owner()};
}

void PipelinedOutput::consume(const uint8_t* data, size_t size) {
    std::unique_lock lock(mutex_);
    size_t i;
    // A pointer into the reserved slot means the drive already read into it, so the block needs no
    // copy; any other pointer is copied into a free slot and the reservation stays.
    if (reserved_ >= 0 && slots_[static_cast<size_t>(reserved_)].data.data() == data) {
        i = static_cast<size_t>(reserved_);
        reserved_ = -1;
    } else {
        i = take_free_slot(size, lock);
        std::memcpy(slots_[i].data.data(), data, size);
    }
    slots_[i].size = size;
    queued_.push_back(i);
    // The encoder is notified once, as the queue reaches a batch; past that it is either working
    // already or has already been woken.
    if (queued_.size() == batch_) work_.notify_one();
}

void PipelinedOutput::begin_job() {
    wait_idle();
    inner_.begin_job();
}

OpenResult PipelinedOutput::prepare(const RipTrack& track) {
    wait_idle();
    return inner_.prepare(track);
}

void PipelinedOutput::abandon() {
    wait_idle();
    inner_.abandon();
}

OpenResult PipelinedOutput::open(const RipTrack& track) {
    wait_idle();
    return inner_.open(track);
}

void PipelinedOutput::fail() {
    wait_idle();
    inner_.fail();
}

void PipelinedOutput::finish(const MarkDone& mark_done) {
    wait_idle();
    inner_.finish(mark_done);
}

void PipelinedOutput::stop(const MarkDone& mark_done) {
    wait_idle();
    inner_.stop(mark_done);
}

void PipelinedOutput::read_error() {
    wait_idle();
    inner_.read_error();
}

}  // namespace quillon
