#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include "formats/file_io.h"
#include "support/support.h"

namespace {

TEST(AtomicFile, AppearsOnlyWhenCommitted) {
    TempDir dir;
    const std::string target = dir / "out.qln";
    {
        auto out = fmt::AtomicFile::create(target);
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->write("abc", 3));
        EXPECT_FALSE(fileExists(target));
        ASSERT_TRUE(out->commit());
    }
    EXPECT_EQ(readFile(target), Bytes({'a', 'b', 'c'}));
    EXPECT_EQ(dir.list(), std::vector<std::string>{"out.qln"});
}

TEST(AtomicFile, AnUncommittedFileLeavesTheOldOneAndNoTemporary) {
    TempDir dir;
    const std::string target = dir / "out.qln";
    writeText(target, "old");
    {
        auto out = fmt::AtomicFile::create(target);
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->write("new contents", 12));
    }
    EXPECT_EQ(readFile(target), Bytes({'o', 'l', 'd'}));
    EXPECT_EQ(dir.list(), std::vector<std::string>{"out.qln"});
}

TEST(AtomicFile, AFullDiskFailsTheCommitAndKeepsTheOldFile) {
    TempDir dir;
    const std::string target = dir / "out.qln";
    writeText(target, "old");
    Bytes big(3 << 20, 7);  // larger than the write buffer
    fmt::fault::writeBudget = 1 << 20;
    {
        auto out = fmt::AtomicFile::create(target);
        ASSERT_TRUE(out);
        fmt::Status s = out->write(big.data(), big.size());
        if (s) s = out->commit();
        ASSERT_FALSE(s);
        EXPECT_EQ(s.reason(), fmt::Reason::OutputWrite);
    }
    fmt::fault::writeBudget = -1;
    EXPECT_EQ(readFile(target), Bytes({'o', 'l', 'd'}));
    EXPECT_EQ(dir.list(), std::vector<std::string>{"out.qln"});
}

TEST(AtomicFile, RefusesFoldersAndUnwritableFolders) {
    TempDir dir;
    ::mkdir((dir / "sub").c_str(), 0755);
    auto intoFolder = fmt::AtomicFile::create(dir / "sub");
    ASSERT_FALSE(intoFolder);
    EXPECT_EQ(intoFolder.reason(), fmt::Reason::OutputCreate);
    EXPECT_FALSE(fmt::AtomicFile::create(dir / "missing/out.qln"));
    if (::geteuid() != 0) {  // root writes anywhere
        ::chmod((dir / "sub").c_str(), 0555);
        EXPECT_FALSE(fmt::AtomicFile::create(dir / "sub/out.qln"));
    }
}

TEST(AtomicFile, KeepsTheModeOfTheFileItReplaces) {
    TempDir dir;
    const std::string target = dir / "out.qln";
    writeText(target, "old");
    ::chmod(target.c_str(), 0640);
    auto out = fmt::AtomicFile::create(target);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->commit());
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(InputFile, ShortReadsAreErrors) {
    TempDir dir;
    writeText(dir / "in", "0123456789");
    auto in = fmt::InputFile::open(dir / "in");
    ASSERT_TRUE(in);
    char buf[8];
    EXPECT_TRUE(in->readAt(2, buf, 8));
    EXPECT_EQ(std::string(buf, 8), "23456789");
    fmt::Status s = in->readAt(3, buf, 8);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.reason(), fmt::Reason::ReadFailed);
    EXPECT_TRUE(in->isSameFileAs(dir / "in"));
    EXPECT_FALSE(fmt::InputFile::open(dir / "missing"));
    EXPECT_FALSE(fmt::InputFile::open(dir.path()));
}

// Bytes that differ from their neighbours and from one run of 256 to the next, so a piece read
// from or written to the wrong place shows.
Bytes patterned(size_t n) {
    Bytes b(n);
    for (size_t k = 0; k < n; ++k) b[k] = static_cast<uint8_t>(k * 7 + k / 251);
    return b;
}

struct PiecesCase {
    const char* name;
    size_t pieceBytes;
    size_t count;
    ptrdiff_t stride;  // from one piece to the next in memory; negative: backwards
    size_t fill;       // zeros after each written piece; bytes skipped between pieces read
};

const std::vector<PiecesCase>& piecesCases() {
    static const std::vector<PiecesCase> cases = {
        {"one piece", 5, 1, 5, 0},
        {"contiguous", 4, 6, 4, 0},
        {"gaps between pieces", 3, 5, 8, 1},
        {"backwards", 6, 7, -9, 2},
        {"odd widths with the most fill", 13, 11, 16, 3},
        {"more pieces than one call takes", 3, 3000, 5, 1},
        {"backwards, more pieces than one call takes", 2, 2600, -3, 2},
        {"large pieces, written past the buffer", 40000, 9, 40001, 3},
        {"many pieces written straight to the file", 100, 1500, -103, 3},
        {"no pieces", 7, 0, 7, 0},
        {"empty pieces", 0, 4, 3, 0},
    };
    return cases;
}

// Memory large enough for the case's pieces, and where piece 0 goes in it.
size_t spanOf(const PiecesCase& c) { return c.count * size_t(c.stride < 0 ? -c.stride : c.stride) + c.pieceBytes + 1; }
size_t firstAt(const PiecesCase& c) { return c.stride < 0 ? spanOf(c) - c.pieceBytes - 1 : 0; }

// Bytes a file holds for readPieces: the pieces, with the case's fill between one piece and the
// next (skipped by the read) and none after the last.
size_t filePiecesBytes(const PiecesCase& c) { return c.count == 0 ? 0 : c.count * c.pieceBytes + (c.count - 1) * c.fill; }

TEST(InputFile, ReadPiecesPutsEachPieceAtItsPlace) {
    for (const PiecesCase& c : piecesCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const size_t offset = 3;
        const Bytes file = patterned(offset + filePiecesBytes(c) + 2);
        writeFile(dir / "in", file);
        auto in = fmt::InputFile::open(dir / "in");
        ASSERT_TRUE(in);
        Bytes memory(spanOf(c), 0xEE);
        ASSERT_TRUE(in->readPieces(offset, memory.data() + firstAt(c), c.stride, c.pieceBytes, c.count, c.fill));
        Bytes expected(spanOf(c), 0xEE);
        for (size_t i = 0; i < c.count; ++i)
            std::copy_n(file.begin() + ptrdiff_t(offset + i * (c.pieceBytes + c.fill)), c.pieceBytes,
                        expected.begin() + ptrdiff_t(firstAt(c)) + ptrdiff_t(i) * c.stride);
        EXPECT_TRUE(memory == expected);
    }
}

TEST(InputFile, ReadPiecesPastTheEndIsAnError) {
    for (const PiecesCase& c : piecesCases()) {
        if (filePiecesBytes(c) == 0) continue;  // nothing to read cannot fail
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "in", patterned(filePiecesBytes(c) - 1));  // the last byte missing
        auto in = fmt::InputFile::open(dir / "in");
        ASSERT_TRUE(in);
        Bytes memory(spanOf(c));
        fmt::Status s = in->readPieces(0, memory.data() + firstAt(c), c.stride, c.pieceBytes, c.count, c.fill);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.reason(), fmt::Reason::ReadFailed);
    }
}

// What writePieces must add to a file: each piece in turn, each followed by its zeros.
Bytes expectedPieces(const PiecesCase& c, const Bytes& memory) {
    Bytes out;
    for (size_t i = 0; i < c.count; ++i) {
        auto from = memory.begin() + ptrdiff_t(firstAt(c)) + ptrdiff_t(i) * c.stride;
        out.insert(out.end(), from, from + ptrdiff_t(c.pieceBytes));
        out.insert(out.end(), c.fill, 0);
    }
    return out;
}

TEST(AtomicFile, WritePiecesGathersThePiecesInOrderAfterEarlierWrites) {
    for (const PiecesCase& c : piecesCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Bytes memory = patterned(spanOf(c));
        auto out = fmt::AtomicFile::create(dir / "out");
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->write("head", 4));
        ASSERT_TRUE(out->writePieces(memory.data() + firstAt(c), c.stride, c.pieceBytes, c.count, c.fill));
        ASSERT_TRUE(out->write("tail", 4));
        ASSERT_TRUE(out->commit());
        Bytes expected = {'h', 'e', 'a', 'd'};
        const Bytes pieces = expectedPieces(c, memory);
        expected.insert(expected.end(), pieces.begin(), pieces.end());
        expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
        EXPECT_TRUE(readFile(dir / "out") == expected);
    }
}

TEST(AtomicFile, WritePiecesOnAFullDiskFailsAndKeepsTheOldFile) {
    for (const PiecesCase& c : piecesCases()) {
        const Bytes memory = patterned(spanOf(c));
        const size_t size = expectedPieces(c, memory).size();
        if (size == 0) continue;  // nothing to write cannot fail
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeText(dir / "out", "old");
        fmt::fault::writeBudget = static_cast<long long>(size / 2);
        {
            auto out = fmt::AtomicFile::create(dir / "out");
            ASSERT_TRUE(out);
            fmt::Status s = out->writePieces(memory.data() + firstAt(c), c.stride, c.pieceBytes, c.count, c.fill);
            if (s) s = out->commit();
            ASSERT_FALSE(s);
            EXPECT_EQ(s.reason(), fmt::Reason::OutputWrite);
        }
        fmt::fault::writeBudget = -1;
        EXPECT_EQ(readFile(dir / "out"), Bytes({'o', 'l', 'd'}));
        EXPECT_EQ(dir.list(), std::vector<std::string>{"out"});
    }
}

}  // namespace
