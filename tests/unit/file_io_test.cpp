#include <gtest/gtest.h>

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

}  // namespace
