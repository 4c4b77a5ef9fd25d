// The export's reader of channel lines, at positions beyond 4 GiB (sparse files: only the
// lines read are written, so the tests stay small on disk and quick).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "convert/export_lines.h"
#include "support/support.h"

namespace {

struct Row {
    uint32_t line, channel;
    Bytes samples;
};

// A sparse file of the given size, with the header for h and some bytes placed at offsets.
void writeSparse(const std::string& path, const formats::QuillonHeader& h,
                 const std::vector<std::pair<uint64_t, Bytes>>& pieces) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    auto header = formats::makeQuillonHeader(h);
    ASSERT_EQ(::pwrite(fd, header.data(), header.size(), 0), static_cast<ssize_t>(header.size()));
    for (const auto& [offset, bytes] : pieces)
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(formats::quillonFileSize(h))), 0);
    ::close(fd);
}

// The first `wanted` rows the reader hands out, as the export takes them from its blocks: the
// lines in the order asked and, within a line, the group's channels in turn.
std::vector<Row> firstRows(const std::string& path, const formats::QuillonHeader& h, uint32_t first, uint32_t count,
                           conv::LineOrder order, size_t wanted) {
    auto file = formats::InputFile::open(path);
    EXPECT_TRUE(file);
    conv::ChannelLineReader reader(*file, h, first, count, order);
    const uint64_t lineBytes = h.lineBytes();
    std::vector<Row> rows;
    struct Enough {};
    try {
        formats::Status s = reader.forEachBlock([&](uint32_t firstLine, uint32_t lines, const uint8_t* block) {
            for (uint32_t i = 0; i < lines; ++i) {
                const uint32_t inBlock = order == conv::LineOrder::TopDown ? i : lines - 1 - i;
                const uint8_t* line = block + inBlock * reader.groupLineBytes();
                for (uint32_t c = 0; c < count; ++c) {
                    rows.push_back({firstLine + inBlock, c, Bytes(line + c * lineBytes, line + (c + 1) * lineBytes)});
                    if (rows.size() == wanted) throw Enough{};
                }
            }
        });
        EXPECT_TRUE(s.ok());
    } catch (const Enough&) {
    }
    return rows;
}

Bytes marker(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
    return b;
}

TEST(ChannelLineReader, BottomUpStartsWithTheLastLineOfAFileOver4GiB) {
    TempDir dir;
    const formats::QuillonHeader h{65535, 65535, 8, 2};  // 8 GiB of body
    const uint64_t size = formats::quillonFileSize(h);
    ASSERT_GT(size - 2 * 65535, uint64_t(1) << 32);
    const Bytes channel1 = marker(65535, 1), channel2 = marker(65535, 2), above = marker(65535, 5);
    writeSparse(dir / "big.qln", h,
                {{size - 2 * 65535, channel1}, {size - 65535, channel2}, {size - 3 * 65535, above}});

    std::vector<Row> rows = firstRows(dir / "big.qln", h, 0, 2, conv::LineOrder::BottomUp, 4);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].line, 65534u);
    EXPECT_EQ(rows[0].channel, 0u);
    EXPECT_TRUE(rows[0].samples == channel1);
    EXPECT_EQ(rows[1].channel, 1u);
    EXPECT_TRUE(rows[1].samples == channel2);
    EXPECT_EQ(rows[3].line, 65533u);
    EXPECT_TRUE(rows[3].samples == above);
}

TEST(ChannelLineReader, AGroupOfChannelsFarIntoTheFileReadsItsOwnLines) {
    TempDir dir;
    // 20000 channels of 65535 16-bit samples: channel 19990 of line 0 already starts past 2 GiB.
    const formats::QuillonHeader h{65535, 2, 16, 20000};
    const uint64_t lineBytes = h.lineBytes();
    const uint64_t at0 = 512 + 19995 * lineBytes;            // line 0, channel 19995
    const uint64_t at1 = 512 + (20000 + 19990) * lineBytes;  // line 1, channel 19990
    ASSERT_GT(at0, uint64_t(1) << 31);
    const Bytes a = marker(lineBytes, 3), b = marker(lineBytes, 4);
    writeSparse(dir / "wide.qln", h, {{at0, a}, {at1, b}});

    std::vector<Row> rows = firstRows(dir / "wide.qln", h, 19990, 10, conv::LineOrder::TopDown, 20);
    ASSERT_EQ(rows.size(), 20u);
    const Bytes zeros(lineBytes, 0);
    for (size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r].line, r / 10) << r;
        EXPECT_EQ(rows[r].channel, r % 10) << r;
        const Bytes& want = r == 5 ? a : r == 10 ? b : zeros;
        EXPECT_TRUE(rows[r].samples == want) << "row " << r;
    }
}

TEST(ChannelLineReader, AFileThatShrinksAfterTheCheckIsAReadFailure) {
    TempDir dir;
    const formats::QuillonHeader h{4, 3, 8, 2};
    writeSparse(dir / "in.qln", h, {});
    auto file = formats::InputFile::open(dir / "in.qln");
    ASSERT_TRUE(file);
    ASSERT_EQ(::truncate((dir / "in.qln").c_str(), 512 + 8), 0);
    conv::ChannelLineReader reader(*file, h, 0, 2, conv::LineOrder::TopDown);
    formats::Status s = reader.forEachBlock([](uint32_t, uint32_t, const uint8_t*) {});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.reason(), formats::Reason::ReadFailed);
}

}  // namespace
