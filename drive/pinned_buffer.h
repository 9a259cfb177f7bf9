// Memory a drive may read into directly, without a copy through the
// transport's own buffer. The memory is shared: a read the transport gives up
// while the manager still holds it keeps a reference until the manager is
// done, so a late completion writes into memory that is still alive. Until
// then the memory must not be reused for anything else; renew() hands the
// owner fresh memory in that case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "drive/scsi.h"

namespace quillon {

class PinnedBuffer {
public:
    PinnedBuffer() = default;
    explicit PinnedBuffer(size_t size) : memory_(std::make_shared_for_overwrite<uint8_t[]>(size)), size_(size) {}

    uint8_t* data() const { return memory_.get(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // What a read into this memory hands the transport with its buffer.
    BufferOwner owner() const { return memory_; }

    // True while a read given up by the transport may still write here.
    bool held_by_request() const { return memory_ && memory_.use_count() > 1; }

    // Makes sure the buffer holds at least `size` bytes and may be written:
    // fresh memory when it is too small or held by a given-up read, with the
    // first `keep` bytes carried over.
    void renew(size_t size, size_t keep = 0) {
        if (size <= size_ && !held_by_request()) return;
        PinnedBuffer fresh(size > size_ ? size : size_);
        if (keep > 0) std::memcpy(fresh.data(), data(), keep < size_ ? keep : size_);
        *this = std::move(fresh);
    }

private:
    std::shared_ptr<uint8_t[]> memory_;
    size_t size_ = 0;
};

// Where one read lands: the memory, and its owner when the memory is shared
// (a PinnedBuffer's). No memory (nullptr): the reader's own buffer.
struct ReadTarget {
    uint8_t* data = nullptr;
    BufferOwner owner;

    ReadTarget() = default;
    ReadTarget(uint8_t* memory, BufferOwner memory_owner = {}) : data(memory), owner(std::move(memory_owner)) {}
    ReadTarget(std::nullptr_t) {}
};

}  // namespace quillon
