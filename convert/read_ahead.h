#pragma once
// Reading a conversion's lines one block ahead of the work on them.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "formats/error.h"

namespace conv {

enum class LineOrder { TopDown, BottomUp };

// Lines 0 .. lineCount - 1, in blocks of whole lines (linesPerBlock(lineBytes, lineCount) each),
// the blocks taken from the top or from the bottom. Each block is read by
// read(firstLine, lines, buffer) on a thread of its own, one block ahead of the caller: while
// the caller transforms and writes one block, the next is read into a second buffer. Copying
// out of the page cache and copying into it then run on two cores at once instead of taking
// turns on one.
//
// read gets a buffer of at least lines * lineBytes bytes (never less than 1) and may touch only
// that buffer and the files it reads, which must outlive this object. A throw from read is its
// failure: OutOfMemory for std::bad_alloc, ReadFailed for anything else.
class ReadAhead {
public:
    using Read = std::function<formats::Status(uint32_t firstLine, uint32_t lines, uint8_t* buffer)>;
    struct Block {
        uint32_t firstLine = 0;
        uint32_t lines = 0;
        uint8_t* data = nullptr;  // the caller's to change until the next call of next()
    };

    ReadAhead(uint64_t lineBytes, uint32_t lineCount, LineOrder order, Read read);
    ~ReadAhead();  // stops reading and waits for the thread
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Whether next() has a block to hand out.
    bool more() const { return handedOut_ < blockCount_; }
    // The next block in order, or the failure its read returned; after a failure nothing
    // further is read.
    formats::Status next(Block& block);

private:
    Block blockAt(uint64_t index) const;
    void work();

    Read read_;
    uint32_t lineCount_;
    LineOrder order_;
    uint32_t linesPerBlock_;
    uint64_t blockCount_;
    std::unique_ptr<uint8_t[]> buffers_[2];  // block i is read into buffers_[i % 2]; uninitialised

    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t handedOut_ = 0;  // blocks handed out; the caller works on the last of them
    uint64_t readCount_ = 0;  // blocks read successfully
    bool failed_ = false;     // the read of block readCount_ failed, with failure_
    formats::Status failure_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace conv
