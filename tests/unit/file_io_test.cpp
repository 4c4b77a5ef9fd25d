/*
 * Tests how files are written and read: an OutputTransaction creates outputs that get their names
 * at commit, and an InputFile reads at given offsets. Tests of failure switch on faults that make
 * system calls fail, then check both the reason returned and what is left in the folder. Those
 * switches are shared by the whole process, so they are reset before results are checked or the
 * folder is read back, or end with a WriteBudget's scope. The piece tests at the end share one
 * table of memory layouts, used for reading, writing, and the failures of both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>

#include <sys/stat.h>
#include <unistd.h>

#include "formats/file_io.h"
#include "support/faults.h"
#include "support/support.h"

namespace {

// A transaction of one output holding text, committed.
formats::Status writeOne(const std::string& target, const std::string& text) {
    // The shortest full path through a transaction: create, write, commit. On an early return t is
    // destroyed without a commit, which drops the output and leaves an older file at target as it
    // was.
    formats::OutputTransaction t;
    auto out = t.create(target);
    if (!out) return out.reason();
    if (formats::Status s = (*out)->write(text.data(), text.size()); !s) return s;
    return t.commit();
}

TEST(OutputTransaction, AnOutputAppearsOnlyWhenCommitted) {
    TempDir dir;
    const std::string target = dir / "out.qln";
    {
        // The inner block matters: the transaction is destroyed at its end, so the checks after it
        // see the folder as the transaction leaves it. Calling finish() before commit() is
        // optional; other tests commit straight after their writes.
        formats::OutputTransaction t;
        auto out = t.create(target);
        ASSERT_TRUE(out);
        ASSERT_TRUE((*out)->write("abc", 3));
        ASSERT_TRUE((*out)->finish());
        EXPECT_EQ(dir.list(), std::vector<std::string>{}) << "a temporary has no name";
        ASSERT_TRUE(t.commit());
    }
    EXPECT_EQ(readFile(target), Bytes({'a', 'b', 'c'}));
    EXPECT_EQ(dir.list(), std::vector<std::string>{"out.qln"});
}

TEST(OutputTransaction, NeverCommittedLeavesEveryOlderFileAndNothingElse) {
    TempDir dir;
    writeText(dir / "a", "old a");
    {
        // One name with an older file and one without, since the two are put in place differently
        // at commit. Leaving the block without commit() must drop both.
        formats::OutputTransaction t;
        for (const char* name : {"a", "b"}) {
            auto out = t.create(dir / name);
            ASSERT_TRUE(out);
            ASSERT_TRUE((*out)->write("new contents", 12));
        }
    }
    EXPECT_EQ(readFile(dir / "a"), Bytes({'o', 'l', 'd', ' ', 'a'}));
    EXPECT_EQ(dir.list(), std::vector<std::string>{"a"});
}

// Outputs a, b and c, where a and c have older files: a rename failing at each step in turn.
TEST(OutputTransaction, ARenameFailingPartWayGivesEveryNameItsOlderFileBack) {
    // a and c replace older files (a rename each); b is new (its nameless file linked to it).
    struct Step {
        const char* name;
        // Which rename fails, counted from 1; 0 when the step fails a link instead. c is rename 2,
        // not 3, because b is new and gets its name by a link.
        int failingRename;
        // Appended to the folder's path to name the link that fails with EIO; null when a rename
        // fails.
        const char* failingLink;
    } steps[] = {{"the rename of a fails", 1, nullptr}, {"the link of b fails", 0, "/b"}, {"the rename of c fails", 2, nullptr}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        TempDir dir;
        writeText(dir / "a", "old a");
        writeText(dir / "c", "old c");
        faults::reset();
        faults::failRenameNumber = step.failingRename;
        if (step.failingLink) faults::inject("linkat", dir.path() + step.failingLink, EIO);
        // Declared outside the block so that the result outlives the transaction, whose
        // destruction is part of what the folder checks below cover. In the second and third steps
        // a has already been replaced when the failure comes, so putting it back takes more than
        // dropping the new files.
        formats::Status s;
        {
            formats::OutputTransaction t;
            for (const char* name : {"a", "b", "c"}) {
                auto out = t.create(dir / name);
                ASSERT_TRUE(out);
                ASSERT_TRUE((*out)->write("new", 3));
            }
            s = t.commit();
        }
        faults::reset();
        ASSERT_FALSE(s);
        // A failure to give an output its name is reported as OutputCreate, although all its bytes
        // were written; OutputWrite stands for failed writes.
        EXPECT_EQ(s.reason(), formats::Reason::OutputCreate);
        EXPECT_EQ(readFile(dir / "a"), Bytes({'o', 'l', 'd', ' ', 'a'}));
        EXPECT_EQ(readFile(dir / "c"), Bytes({'o', 'l', 'd', ' ', 'c'}));
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"a", "c"}));
    }
}

TEST(OutputTransaction, EveryOutputIsOnTheDiskBeforeItsNameChangesAndTheFolderAfter) {
    TempDir dir;
    writeText(dir / "a", "old");
    faults::reset();
    {
        formats::OutputTransaction t;
        for (const char* name : {"a", "b"}) {
            auto out = t.create(dir / name);
            ASSERT_TRUE(out);
            ASSERT_TRUE((*out)->write("new", 3));
        }
        ASSERT_TRUE(t.commit());
    }
    // Copied before the reset, and before the checks below do anything more with the folder.
    const std::vector<faults::Event> events = faults::events();
    faults::reset();
    struct stat folder {};
    ASSERT_EQ(::stat(dir.path().c_str(), &folder), 0);
    // The returned list names the outputs that the events cover, so an output whose name change
    // went unrecorded fails the comparison too.
    EXPECT_EQ(faults::expectSyncedBeforeRenamed(events), (std::vector<std::string>{dir / "a", dir / "b"}));
    ASSERT_FALSE(events.empty());
    // A new name is an entry in the folder, and on POSIX systems it may be lost in a crash until
    // the folder itself is synced. That sync therefore has to come last, after both names, and the
    // inode shows that it was this folder.
    EXPECT_EQ(events.back().kind, faults::Event::FolderSynced);
    EXPECT_EQ(events.back().inode, static_cast<unsigned long long>(folder.st_ino));
}

TEST(OutputTransaction, ALinkIsWrittenThroughAndStays) {
    TempDir dir;
    ::mkdir((dir / "real").c_str(), 0755);
    writeText(dir / "real/data", "old");
    // The link's text is relative, so it counts from the folder that holds the link, not from the
    // working directory of the test. The transaction has to resolve it the same way.
    ASSERT_EQ(::symlink("real/data", (dir / "link").c_str()), 0);
    ASSERT_TRUE(writeOne(dir / "link", "new"));
    EXPECT_EQ(readFile(dir / "real/data"), Bytes({'n', 'e', 'w'}));
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report the regular file behind it,
    // even if the link had been replaced by a file.
    ASSERT_EQ(::lstat((dir / "link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // A link to a file not there yet makes it.
    ASSERT_EQ(::symlink("real/new", (dir / "dangling").c_str()), 0);
    ASSERT_TRUE(writeOne(dir / "dangling", "made"));
    EXPECT_EQ(readFile(dir / "real/new"), Bytes({'m', 'a', 'd', 'e'}));
}

TEST(OutputTransaction, NamesUpToTheSystemsLimitWork) {
    TempDir dir;
    // 83 three-byte characters and a dot and "qln": 253 bytes, within the 255 a name may have.
    std::string name;
    for (int i = 0; i < 83; ++i) name += "変";
    name += ".ql";
    ASSERT_EQ(name.size(), 252u);
    // The names have 252, 253 and 254 bytes. Each has an older file, so it goes through a
    // replacing rename, and a temporary name made by adding a few characters to the target would
    // exceed the limit of 255.
    for (const std::string& n : {name, name + "n", name + "nX"}) {
        SCOPED_TRACE(n.size());
        writeText(dir / n, "old");
        ASSERT_TRUE(writeOne(dir / n, "new"));
        EXPECT_EQ(readFile(dir / n), Bytes({'n', 'e', 'w'}));
    }
}

TEST(OutputTransaction, OneFileNamedTwiceIsRefused) {
    TempDir dir;
    writeText(dir / "a", "old");
    ASSERT_EQ(::symlink("a", (dir / "link").c_str()), 0);
    ASSERT_EQ(::link((dir / "a").c_str(), (dir / "hard").c_str()), 0);
    // Four ways to name the file a: the same path, another spelling, a symbolic link and a hard
    // link. The hard link has a path of its own that resolves to nothing else, so comparing
    // resolved paths would not find it; the identity of the file has to be compared.
    for (const char* second : {"a", "./a", "link", "hard"}) {
        SCOPED_TRACE(second);
        formats::OutputTransaction t;
        ASSERT_TRUE(t.create(dir / "a"));
        auto again = t.create(dir / second);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.reason(), formats::Reason::OutputNamedTwice);
    }
    EXPECT_EQ(readFile(dir / "a"), Bytes({'o', 'l', 'd'}));
}

TEST(OutputTransaction, AFullDiskFailsTheCommitAndKeepsTheOldFile) {
    TempDir dir;
    const std::string target = dir / "out.qln";
    writeText(target, "old");
    Bytes big(3 << 20, 7);  // larger than the write buffer
    faults::WriteBudget budget(1 << 20);
    {
        formats::OutputTransaction t;
        auto out = t.create(target);
        ASSERT_TRUE(out);
        formats::Status s = (*out)->write(big.data(), big.size());
        // Part of the data may still be in the buffer when write returns, so the full disk may
        // show in write or not until commit. Either is accepted, as long as the reason is
        // OutputWrite.
        if (s) s = t.commit();
        ASSERT_FALSE(s);
        EXPECT_EQ(s.reason(), formats::Reason::OutputWrite);
    }
    EXPECT_EQ(readFile(target), Bytes({'o', 'l', 'd'}));
    EXPECT_EQ(dir.list(), std::vector<std::string>{"out.qln"});
}

// A write that returns 0 sets no error, so a loop that tries again until all bytes are out would
// spin for ever. It has to be taken as a failure.
TEST(OutputTransaction, AWriteThatMakesNoProgressIsAnError) {
    TempDir dir;
    faults::writesReturnZero = true;
    formats::Status s = writeOne(dir / "out", std::string(1 << 20, 'x'));
    faults::reset();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.reason(), formats::Reason::OutputWrite);
    EXPECT_EQ(dir.list(), std::vector<std::string>{});
}

TEST(OutputTransaction, RefusesFoldersAndUnwritableFolders) {
    TempDir dir;
    ::mkdir((dir / "sub").c_str(), 0755);
    formats::OutputTransaction t;
    auto intoFolder = t.create(dir / "sub");
    ASSERT_FALSE(intoFolder);
    EXPECT_EQ(intoFolder.reason(), formats::Reason::OutputCreate);
    EXPECT_FALSE(t.create(dir / "missing/out.qln"));
    EXPECT_FALSE(t.create(""));
    ::chmod((dir / "sub").c_str(), 0555);
    // Mode 0555 denies writing to the folder, but root is not held to it. Without the change of
    // user this check would fail when the tests run as root.
    unprivileged([&] { EXPECT_FALSE(t.create(dir / "sub/out.qln")); });
}

TEST(OutputTransaction, KeepsTheModeOfTheFileItReplacesAndGivesNewFilesTheUmasks) {
    TempDir dir;
    const std::string target = dir / "out.qln";
    writeText(target, "old");
    ::chmod(target.c_str(), 0640);
    ASSERT_TRUE(writeOne(target, "new"));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // umask returns the mask it replaces, which is put back right after the write because it holds
    // for the whole process. A new file asks for 0666, and 0666 without the bits of 027 is 0640.
    const mode_t umask = ::umask(027);
    ASSERT_TRUE(writeOne(dir / "fresh", "new"));
    ::umask(umask);
    ASSERT_EQ(::stat((dir / "fresh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(InputFile, RefusesWhatIsNotARegularFileWithoutWaitingOnIt) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    for (const std::string& path : {dir / "fifo", dir.path(), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        // Opening a FIFO for reading normally blocks until a writer appears, and none does here.
        // The open runs on another thread so that the test can notice the wait and report it.
        auto opening = std::async(std::launch::async, [&] { return formats::InputFile::open(path); });
        ASSERT_EQ(opening.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "waited on it";
        auto in = opening.get();
        ASSERT_FALSE(in);
        EXPECT_EQ(in.reason(), formats::Reason::NotRegularFile);
    }
}

TEST(InputFile, AnIOErrorIsAnErrorNotTheEndOfTheFile) {
    TempDir dir;
    writeText(dir / "in", "0123456789");
    auto in = formats::InputFile::open(dir / "in");
    ASSERT_TRUE(in);
    faults::readsFail = true;
    char buf[4];
    // The same fault goes through both calls. For readSome the difference matters most: it may
    // return fewer bytes than asked for, so a failed read reported as 0 bytes would pass for the
    // end of the file.
    auto some = in->readSome(0, buf, 4);
    formats::Status all = in->readAt(0, buf, 4);
    faults::reset();
    ASSERT_FALSE(some);
    EXPECT_EQ(some.reason(), formats::Reason::ReadFailed);
    ASSERT_FALSE(all);
    EXPECT_EQ(all.reason(), formats::Reason::ReadFailed);
    // At the end of the file, readSome reads what there is.
    auto tail = in->readSome(8, buf, 4);
    ASSERT_TRUE(tail);
    // The file has 10 bytes, so from offset 8 there are 2 of the 4 asked for.
    EXPECT_EQ(*tail, 2u);
}

TEST(InputFile, ShortReadsAreErrors) {
    TempDir dir;
    writeText(dir / "in", "0123456789");
    auto in = formats::InputFile::open(dir / "in");
    ASSERT_TRUE(in);
    char buf[8];
    // readAt gives all the bytes or an error. From offset 2, 8 bytes end exactly at the file's
    // 10th; from offset 3 they would need an 11th.
    EXPECT_TRUE(in->readAt(2, buf, 8));
    EXPECT_EQ(std::string(buf, 8), "23456789");
    formats::Status s = in->readAt(3, buf, 8);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.reason(), formats::Reason::ReadFailed);
    EXPECT_TRUE(in->isSameFileAs(dir / "in"));
    EXPECT_FALSE(formats::InputFile::open(dir / "missing"));
}

// Bytes that differ from their neighbours and from one run of 256 to the next, so a piece read
// from or written to the wrong place shows.
Bytes patterned(size_t n) {
    Bytes b(n);
    // k * 7 alone repeats after 256 bytes; k / 251 shifts it from one run to the next. Byte 0 is
    // 0, and byte 256 is 1792 + 1, which is 1 as a byte.
    for (size_t k = 0; k < n; ++k) b[k] = static_cast<uint8_t>(k * 7 + k / 251);
    return b;
}

// A layout of equal pieces in memory and in a file. In memory they lie stride apart and may run
// backwards; in the file they follow one another in order, with fill bytes between them.
struct PiecesCase {
    const char* name;
    size_t pieceBytes;
    size_t count;
    ptrdiff_t stride;  // from one piece to the next in memory; negative: backwards
    size_t fill;       // zeros after each written piece; bytes skipped between pieces read
};

const std::vector<PiecesCase>& piecesCases() {
    // Built once and shared by the four piece tests, so a layout added here is tested for reading,
    // writing and both failures. Without a sign, stride is at least pieceBytes, so pieces do not
    // overlap.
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
// Backward pieces start near the end of the memory. For 7 pieces of 6 bytes at stride -9, spanOf
// is 7 * 9 + 6 + 1 = 70 and piece 0 starts at 63; the last one starts at 63 - 6 * 9 = 9, still
// inside.
size_t firstAt(const PiecesCase& c) { return c.stride < 0 ? spanOf(c) - c.pieceBytes - 1 : 0; }

// Bytes a file holds for readPieces: the pieces, with the case's fill between one piece and the
// next (skipped by the read) and none after the last.
size_t filePiecesBytes(const PiecesCase& c) { return c.count == 0 ? 0 : c.count * c.pieceBytes + (c.count - 1) * c.fill; }

TEST(InputFile, ReadPiecesPutsEachPieceAtItsPlace) {
    for (const PiecesCase& c : piecesCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Starting at 3, with 2 more bytes after the last piece, shows that the read honours its
        // offset and stops by count, not at the end of the file.
        const size_t offset = 3;
        const Bytes file = patterned(offset + filePiecesBytes(c) + 2);
        writeFile(dir / "in", file);
        auto in = formats::InputFile::open(dir / "in");
        ASSERT_TRUE(in);
        // Both buffers start with the same filler, so a byte stored between the pieces, or before
        // or after them, makes the comparison fail.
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
        // Also keeps the size below from wrapping, as it subtracts 1. The case of empty pieces is
        // not skipped: its fill comes to 3 * 3 = 9 bytes, and a file of 8 must be refused although
        // no byte would be stored.
        if (filePiecesBytes(c) == 0) continue;  // nothing to read cannot fail
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "in", patterned(filePiecesBytes(c) - 1));  // the last byte missing
        auto in = formats::InputFile::open(dir / "in");
        ASSERT_TRUE(in);
        Bytes memory(spanOf(c));
        formats::Status s = in->readPieces(0, memory.data() + firstAt(c), c.stride, c.pieceBytes, c.count, c.fill);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.reason(), formats::Reason::ReadFailed);
    }
}

// What writePieces must add to a file: each piece in turn, each followed by its zeros.
Bytes expectedPieces(const PiecesCase& c, const Bytes& memory) {
    Bytes out;
    for (size_t i = 0; i < c.count; ++i) {
        auto from = memory.begin() + ptrdiff_t(firstAt(c)) + ptrdiff_t(i) * c.stride;
        out.insert(out.end(), from, from + ptrdiff_t(c.pieceBytes));
        // Written pieces have their zeros after the last one too, unlike the files made for
        // readPieces. Five pieces of 3 bytes with fill 1 make 20 bytes here and 19 there.
        out.insert(out.end(), c.fill, 0);
    }
    return out;
}

TEST(OutputTransaction, WritePiecesGathersThePiecesInOrderAfterEarlierWrites) {
    for (const PiecesCase& c : piecesCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Bytes memory = patterned(spanOf(c));
        {
            formats::OutputTransaction t;
            auto out = t.create(dir / "out");
            ASSERT_TRUE(out);
            // The short writes on both sides check the order: head may still be buffered when the
            // pieces arrive and must come out before them, even when they go straight to the file,
            // and tail must follow the last zeros. With no pieces the file is just the two words.
            ASSERT_TRUE((*out)->write("head", 4));
            ASSERT_TRUE((*out)->writePieces(memory.data() + firstAt(c), c.stride, c.pieceBytes, c.count, c.fill));
            ASSERT_TRUE((*out)->write("tail", 4));
            ASSERT_TRUE(t.commit());
        }
        Bytes expected = {'h', 'e', 'a', 'd'};
        const Bytes pieces = expectedPieces(c, memory);
        expected.insert(expected.end(), pieces.begin(), pieces.end());
        expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
        EXPECT_TRUE(readFile(dir / "out") == expected);
    }
}

TEST(OutputTransaction, WritePiecesOnAFullDiskFailsAndKeepsTheOldFile) {
    for (const PiecesCase& c : piecesCases()) {
        const Bytes memory = patterned(spanOf(c));
        const size_t size = expectedPieces(c, memory).size();
        if (size == 0) continue;  // nothing to write cannot fail
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeText(dir / "out", "old");
        {
            // Half the size makes sure the data cannot fit, whatever the layout. The budget is
            // declared before the transaction and so outlives it, and has ended by the time the
            // old file is read back.
            faults::WriteBudget budget(static_cast<long long>(size / 2));
            formats::OutputTransaction t;
            auto out = t.create(dir / "out");
            ASSERT_TRUE(out);
            formats::Status s = (*out)->writePieces(memory.data() + firstAt(c), c.stride, c.pieceBytes, c.count, c.fill);
            if (s) s = t.commit();
            ASSERT_FALSE(s);
            EXPECT_EQ(s.reason(), formats::Reason::OutputWrite);
        }
        EXPECT_EQ(readFile(dir / "out"), Bytes({'o', 'l', 'd'}));
        EXPECT_EQ(dir.list(), std::vector<std::string>{"out"});
    }
}

}  // namespace
