/*
 * Checks how a Quillon header is written and read back, where the samples lie behind it, and which
 * files are refused. A header of pixels, lines, sample bits and channels is turned into its 512
 * bytes, which the tests compare, parse or first alter. Sizes and positions follow from the header
 * fields alone, so the body checks get the file size as a plain number and need no file. Their
 * tables give the expected reason per row, or none, and some rows fix which check comes first.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "formats/quillon.h"
#include "support/support.h"

namespace {

// Copies the fixed-size array into a Bytes vector, so that a test can overwrite or shorten the
// header.
Bytes headerBytes(const formats::QuillonHeader& h) {
    auto a = formats::makeQuillonHeader(h);
    return Bytes(a.begin(), a.end());
}

TEST(QuillonHeader, WritesEveryFixedAndVariableByte) {
    Bytes b = headerBytes({640, 480, 8, 3});
    ASSERT_EQ(b.size(), 512u);
    // Starting from zeros makes the comparison cover the gaps too: a stray byte written between
    // the listed places fails the test.
    Bytes expected(512, 0);
    auto put = [&](size_t at, const std::string& h) {
        Bytes v = hex(h);
        std::copy(v.begin(), v.end(), expected.begin() + static_cast<long>(at));
    };
    put(0, "4B 4F 52 56 45 4C 49 4E 20 20 20 20");  // KORVELIN and four blanks
    // Numbers are stored high byte first: 640 is 0x0280 and 480 is 0x01E0.
    put(12, "02 80 01 E0");
    put(24, "08 08");
    put(64, "00 01 00 01");
    put(80, "00 01 00 01 00 00 00 03");
    put(132, "42 49 4C 00");
    EXPECT_EQ(toHex(b), toHex(expected));
}

// A byte order swapped in both writer and reader would cancel out here; the exact bytes of the
// test above catch that. The parser gets a pointer without a length, so the buffer must already
// hold all the fields.
TEST(QuillonHeader, FieldsReadBackFromTheirOffsets) {
    struct Case {
        const char* name;
        formats::QuillonHeader header;
    } cases[] = {
        {"typical", {640, 480, 8, 3}},
        {"largest", {65535, 65535, 32, 65535}},
        {"empty image", {0, 0, 16, 1}},
        {"high and low bytes differ", {0x1234, 0xABCD, 16, 0x0102}},
    };
    for (const auto& c : cases) {
        Bytes b = headerBytes(c.header);
        formats::QuillonHeader back = formats::parseQuillonFields(b.data());
        EXPECT_EQ(back.pixelCount, c.header.pixelCount) << c.name;
        EXPECT_EQ(back.lineCount, c.header.lineCount) << c.name;
        EXPECT_EQ(back.sampleBits, c.header.sampleBits) << c.name;
        EXPECT_EQ(back.channelCount, c.header.channelCount) << c.name;
    }
}

TEST(QuillonHeader, ReaderIgnoresTheSignatureAndNeedsOnlyTheFields) {
    TempDir dir;
    Bytes b = headerBytes({5, 2, 16, 3});
    std::fill(b.begin(), b.begin() + 8, 'X');
    // The last field block starts at byte 80 and is 8 bytes long, so 88 bytes are the least the
    // reader accepts and 87 cut its last byte.
    b.resize(88);
    writeFile(dir / "a.qln", b);
    auto in = formats::InputFile::open(dir / "a.qln");
    ASSERT_TRUE(in);
    auto h = formats::readQuillonHeader(*in);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->pixelCount, 5u);
    EXPECT_EQ(h->channelCount, 3u);

    b.resize(87);
    writeFile(dir / "short.qln", b);
    auto shortFile = formats::InputFile::open(dir / "short.qln");
    ASSERT_TRUE(shortFile);
    auto refused = formats::readQuillonHeader(*shortFile);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.reason(), formats::Reason::QuillonTooShort);
}

TEST(QuillonBody, PositionsAndSizes) {
    formats::QuillonHeader rgb{640, 480, 8, 3};
    EXPECT_EQ(formats::quillonFileSize(rgb), 512u + 640u * 480u * 3u);
    formats::QuillonHeader one{1, 1, 8, 1};
    EXPECT_EQ(formats::quillonFileSize(one), 513u);
    formats::QuillonHeader twoBy16{3, 2, 16, 2};
    EXPECT_EQ(formats::quillonBodyOffset(twoBy16, 0, 1), 512u + 2u * 3u);
    EXPECT_EQ(formats::quillonBodyOffset(twoBy16, 1, 1), 530u);
    // Beyond 4 GiB the arithmetic stays exact.
    formats::QuillonHeader huge{65535, 65535, 32, 12};
    EXPECT_EQ(formats::quillonFileSize(huge), 512ull + 65535ull * 65535ull * 12ull * 4ull);
}

TEST(QuillonBody, CheckRefusesOddSampleBitsAndShortFiles) {
    struct Case {
        const char* name;
        formats::QuillonHeader header;
        uint64_t fileSize;
        // No value means the file is accepted. {5, 2, 8, 3} needs 512 + 5 * 2 * 3 = 542 bytes; the
        // sample-bits rows get 100000 bytes so that length cannot be the reason.
        std::optional<formats::Reason> refusal;
    } cases[] = {
        {"exact", {5, 2, 8, 3}, 542, std::nullopt},
        {"longer than needed", {5, 2, 8, 3}, 600, std::nullopt},
        {"one byte short", {5, 2, 8, 3}, 541, formats::Reason::QuillonTruncated},
        {"header alone, no lines", {5, 0, 8, 3}, 512, std::nullopt},
        {"header cut", {5, 0, 8, 3}, 100, formats::Reason::QuillonTruncated},
        {"sample bits 24", {5, 2, 24, 3}, 100000, formats::Reason::QuillonSampleBits},
        {"sample bits 0", {5, 2, 0, 3}, 100000, formats::Reason::QuillonSampleBits},
        {"16-bit exact", {3, 2, 16, 2}, 536, std::nullopt},
    };
    for (const auto& c : cases) {
        formats::Status s = formats::checkQuillonBody(c.header, c.fileSize);
        if (c.refusal) {
            ASSERT_FALSE(s) << c.name;
            EXPECT_EQ(s.reason(), *c.refusal) << c.name;
        } else {
            EXPECT_TRUE(s) << c.name;
        }
    }
}

// A reader that maps the body as a raster (the GDAL driver) also needs samples and the BIL tag;
// the conversions take such files as they are.
TEST(QuillonBody, RasterCheckRefusesEmptyFilesAndOtherInterleaves) {
    const formats::QuillonHeader good{5, 2, 8, 3};
    const auto bytes = formats::makeQuillonHeader(good);
    // Copies exactly four bytes, so a three-letter tag brings its terminating zero along, while
    // "BILx" replaces that zero. The tag must have at least three characters, or the copy would
    // read past the literal.
    auto tagged = [&](const char* tag) {
        auto b = bytes;
        std::memcpy(&b[formats::kInterleaveTagOffset], tag, 4);
        return b;
    };
    struct Case {
        const char* name;
        formats::QuillonHeader header;
        std::array<uint8_t, formats::kQuillonHeaderSize> bytes;
        // How many header bytes the caller has in memory, apart from the file size. With 100 the
        // tag at byte 132 is out of reach and counts as a wrong interleave, though the full array
        // behind the pointer holds a good one.
        size_t bytesAtHand;
        uint64_t fileSize;
        std::optional<formats::Reason> refusal;
    } cases[] = {
        {"whole", good, bytes, 512, 542, std::nullopt},
        {"short body first", good, tagged("BSQ"), 512, 541, formats::Reason::QuillonTruncated},
        {"sample bits first", {5, 2, 12, 3}, bytes, 512, 542, formats::Reason::QuillonSampleBits},
        {"no pixels", {0, 2, 8, 3}, bytes, 512, 512, formats::Reason::QuillonNoSamples},
        {"no lines", {5, 0, 8, 3}, bytes, 512, 512, formats::Reason::QuillonNoSamples},
        {"no channels", {5, 2, 8, 0}, bytes, 512, 512, formats::Reason::QuillonNoSamples},
        {"band-sequential", good, tagged("BSQ"), 512, 542, formats::Reason::QuillonInterleave},
        {"tag without its zero byte", good, tagged("BILx"), 512, 542, formats::Reason::QuillonInterleave},
        {"lower case", good, tagged("bil"), 512, 542, formats::Reason::QuillonInterleave},
        {"tag not at hand", good, bytes, 100, 542, formats::Reason::QuillonInterleave},
    };
    for (const auto& c : cases) {
        formats::Status s = formats::checkQuillonRaster(c.header, c.bytes.data(), c.bytesAtHand, c.fileSize);
        if (c.refusal) {
            ASSERT_FALSE(s) << c.name;
            EXPECT_EQ(s.reason(), *c.refusal) << c.name;
        } else {
            EXPECT_TRUE(s) << c.name;
        }
    }
}

}  // namespace
