// Reading one block ahead on a second thread: every line once, in order, in a buffer nobody
// else writes while the caller holds it; failures where they happened; no hang when the caller
// stops early.
#include <gtest/gtest.h>

#include <new>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "convert/conversion.h"
#include "convert/read_ahead.h"
#include "formats/sys_file.h"

namespace {

using conv::LineOrder;
using conv::ReadAhead;

// Line y of every test is filled with the byte y % 251 + 1.
uint8_t lineByte(uint32_t line) { return static_cast<uint8_t>(line % 251 + 1); }

// Bytes per line that make blocks of `lines` lines.
uint64_t lineBytesFor(uint32_t lines) { return conv::kBlockBytes / lines; }

struct Delivered {
    uint32_t firstLine, lines;
};

TEST(ReadAhead, HandsOutEveryLineOnceInOrderInABufferNotBeingRead) {
    struct Case {
        const char* name;
        uint32_t lineCount;
        uint32_t linesPerBlock;
        LineOrder order;
        std::vector<Delivered> blocks;
    } cases[] = {
        {"one block", 3, 8, LineOrder::TopDown, {{0, 3}}},
        {"top-down, a short block at the end", 7, 3, LineOrder::TopDown, {{0, 3}, {3, 3}, {6, 1}}},
        {"bottom-up, a short block at the top", 7, 3, LineOrder::BottomUp, {{4, 3}, {1, 3}, {0, 1}}},
        {"bottom-up, whole blocks", 6, 2, LineOrder::BottomUp, {{4, 2}, {2, 2}, {0, 2}}},
        {"many blocks", 40, 1, LineOrder::TopDown, {}},
        {"no lines", 0, 4, LineOrder::TopDown, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t lineBytes = lineBytesFor(c.linesPerBlock);
        const uint32_t perBlock = conv::linesPerBlock(lineBytes, c.lineCount);
        const uint64_t blockCount = (uint64_t(c.lineCount) + perBlock - 1) / perBlock;
        // A latch on the reads done, so the test can hold a block while the next is read.
        std::mutex m;
        std::condition_variable readDone;
        uint64_t blocksRead = 0;
        ReadAhead blocks(lineBytes, c.lineCount, c.order, [&](uint32_t first, uint32_t lines, uint8_t* buffer) {
            for (uint32_t i = 0; i < lines; ++i) std::memset(buffer + i * lineBytes, lineByte(first + i), lineBytes);
            {
                std::lock_guard<std::mutex> lock(m);
                ++blocksRead;
            }
            readDone.notify_all();
            return formats::Status();
        });
        std::vector<Delivered> got;
        std::vector<uint32_t> lineSeen(c.lineCount, 0);
        while (blocks.more()) {
            ReadAhead::Block b;
            ASSERT_TRUE(blocks.next(b));
            got.push_back({b.firstLine, b.lines});
            // Still the block's own lines once the next block has been read (the deadline only
            // keeps a broken reader from hanging the suite).
            {
                std::unique_lock<std::mutex> lock(m);
                const uint64_t awaited = std::min<uint64_t>(got.size() + 1, blockCount);
                ASSERT_TRUE(readDone.wait_for(lock, std::chrono::seconds(30), [&] { return blocksRead >= awaited; }));
            }
            for (uint32_t i = 0; i < b.lines; ++i) {
                ++lineSeen[b.firstLine + i];
                const uint8_t* line = b.data + i * lineBytes;
                EXPECT_EQ(line[0], lineByte(b.firstLine + i));
                EXPECT_EQ(line[lineBytes - 1], lineByte(b.firstLine + i));
            }
            // The caller changes its block in place; the next read goes elsewhere.
            std::memset(b.data, 0, b.lines * lineBytes);
        }
        EXPECT_EQ(lineSeen, std::vector<uint32_t>(c.lineCount, 1));
        if (!c.blocks.empty()) {
            ASSERT_EQ(got.size(), c.blocks.size());
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].firstLine, c.blocks[i].firstLine) << "block " << i;
                EXPECT_EQ(got[i].lines, c.blocks[i].lines) << "block " << i;
            }
        }
    }
}

TEST(ReadAhead, AFailedReadIsHandedOutInItsPlaceAndNothingAfterItIsRead) {
    // A cause goes with the failed block to the caller's thread, whether the read gave it or
    // the system layer noted it in the worker's thread (the caller's own note is not it).
    struct Case {
        const char* name;
        enum { Returned, Noted, Thrown, OutOfMemory } how;
        formats::Reason reason;        // handed out
        formats::sys::Failure cause;   // given by the read, and handed out with it
    } cases[] = {{"returned", Case::Returned, formats::Reason::ReadFailed, {}},
                 {"returned with its cause", Case::Returned, formats::Reason::ReadFailed, {"in.raw", 5}},
                 {"noted in the worker", Case::Noted, formats::Reason::ReadFailed, {"in.raw", 5}},
                 {"thrown", Case::Thrown, formats::Reason::ReadFailed, {}},
                 {"out of memory", Case::OutOfMemory, formats::Reason::OutOfMemory, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        formats::sys::noteFailure("caller's own", 2);
        std::mutex m;
        std::vector<uint32_t> readLines;
        ReadAhead blocks(lineBytesFor(1), 10, LineOrder::TopDown, [&](uint32_t first, uint32_t, uint8_t*) {
            {
                std::lock_guard<std::mutex> lock(m);
                readLines.push_back(first);
            }
            if (first == 3) {
                if (c.how == Case::Thrown) throw std::runtime_error("cannot read");
                if (c.how == Case::OutOfMemory) throw std::bad_alloc();
                if (c.how == Case::Noted) {
                    formats::sys::noteFailure(c.cause.path, c.cause.code);
                    return formats::Status(formats::Reason::ReadFailed);
                }
                return formats::Status(formats::Reason::ReadFailed, c.cause);
            }
            return formats::Status();
        });
        for (uint32_t i = 0; i < 3; ++i) {
            ReadAhead::Block b;
            ASSERT_TRUE(blocks.next(b));
            EXPECT_EQ(b.firstLine, i);
        }
        ReadAhead::Block b;
        formats::Status s = blocks.next(b);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.reason(), c.reason);
        EXPECT_EQ(s.cause().path, c.cause.path);
        EXPECT_EQ(s.cause().code, c.cause.code);
        formats::sys::clearFailure();
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(readLines, (std::vector<uint32_t>{0, 1, 2, 3}));
    }
}

TEST(ReadAhead, ACallerThatStopsEarlyIsNotKeptWaiting) {
    for (uint32_t taken : {0u, 1u, 5u}) {
        SCOPED_TRACE(taken);
        std::atomic<uint32_t> reads{0};
        {
            ReadAhead blocks(lineBytesFor(1), 1000, LineOrder::BottomUp, [&](uint32_t, uint32_t, uint8_t*) {
                ++reads;
                return formats::Status();
            });
            for (uint32_t i = 0; i < taken; ++i) {
                ReadAhead::Block b;
                ASSERT_TRUE(blocks.next(b));
            }
        }  // the destructor stops the thread, which waits for a free buffer
        // Reading stays within the two buffers: one block beyond the caller's (two before the
        // first is handed out).
        EXPECT_LE(reads.load(), std::max(taken + 1, 2u));
    }
}

}  // namespace
