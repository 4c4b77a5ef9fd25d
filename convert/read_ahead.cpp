/*
 * Runs a reading thread that fills two buffers in turn while the caller works on the block it was
 * last given. The two sides meet in handedOut_ and readCount_, guarded by mutex_ and signalled
 * through changed_. A failed read ends the thread, and next() reports it once the blocks read
 * before it are handed out.
 */
#include "convert/read_ahead.h"

#include <algorithm>
#include <new>

#include "convert/conversion.h"

namespace conv {

ReadAhead::ReadAhead(uint64_t lineBytes, uint32_t lineCount, LineOrder order, Read read)
    : read_(std::move(read)), lineCount_(lineCount), order_(order),
      linesPerBlock_(linesPerBlock(lineBytes, lineCount)),
      blockCount_((uint64_t(lineCount) + linesPerBlock_ - 1) / linesPerBlock_) {
    // Without blocks no thread starts, so the destructor tests joinable().
    if (blockCount_ == 0) return;
    const uint64_t bytes = std::max<uint64_t>(uint64_t(linesPerBlock_) * lineBytes, 1);
    buffers_[0].reset(new uint8_t[bytes]);
    if (blockCount_ > 1) buffers_[1].reset(new uint8_t[bytes]);
    // Started last, since work() uses the buffers at once.
    thread_ = std::thread([this] { work(); });
}

ReadAhead::~ReadAhead() {
    {
        // Set under the lock, so the thread cannot miss it between testing its condition and
        // falling asleep.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

ReadAhead::Block ReadAhead::blockAt(uint64_t index) const {
    const auto done = static_cast<uint32_t>(index * linesPerBlock_);
    const uint32_t lines = std::min(linesPerBlock_, lineCount_ - done);
    const uint32_t first = order_ == LineOrder::TopDown ? done : lineCount_ - done - lines;
    return {first, lines, buffers_[index % 2].get()};
}

void ReadAhead::work() {
    for (uint64_t i = 0; i < blockCount_; ++i) {
        {
            // Block i takes the buffer of block i - 2, free once the caller has moved on to i - 1.
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || i < 2 || i <= handedOut_; });
            if (stopping_) return;
        }
        const Block b = blockAt(i);
        formats::Status status;
        // An exception leaving the thread's function would end the program.
        try {
            status = read_(b.firstLine, b.lines, b.data);
        } catch (const std::bad_alloc&) {
            status = formats::Reason::OutOfMemory;
        } catch (...) {
            status = formats::Reason::ReadFailed;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (status.ok()) {
                readCount_ = i + 1;
            } else {
                failed_ = true;
                failure_ = status;
            }
        }
        changed_.notify_all();
        if (!status.ok()) return;
    }
}

// Call only while more() is true: past the last block, the wait would have nothing to end it.
formats::Status ReadAhead::next(Block& block) {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t i = handedOut_++;  // the caller is done with block i - 1
    changed_.notify_all();
    changed_.wait(lock, [&] { return readCount_ > i || failed_; });
    if (readCount_ <= i) return failure_;
    block = blockAt(i);
    return {};
}

}  // namespace conv
