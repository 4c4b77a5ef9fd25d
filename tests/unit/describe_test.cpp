// A Quillon file's description from its first bytes, as the GDAL driver opens it: the body
// against its header, and which readers take it (the conversions, and a raster reader besides).
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "formats/describe.h"
#include "support/export_fixture.h"
#include "support/support.h"

namespace {

using formats::Reason;
using formats::SizeState;

TEST(QuillonDescription, BodyAndVerdictsFromTheFirstBytes) {
    struct Case {
        const char* name;
        formats::QuillonHeader header;  // pixels, lines, sample bits, channels
        size_t bytesAtHand;             // of the file's start
        uint64_t fileSize;
        const char* tag;                // at offset 132
        SizeState body;
        uint64_t expected, found;
        std::optional<Reason> conversions, raster;  // nullopt: taken
    } cases[] = {
        {"whole", {3, 2, 16, 2}, 1024, 512 + 24, "BIL", SizeState::Whole, 24, 24, {}, {}},
        {"short body", {3, 2, 16, 2}, 1024, 512 + 20, "BIL", SizeState::Short, 24, 20, Reason::QuillonTruncated,
         Reason::QuillonTruncated},
        {"bytes beyond", {3, 2, 8, 1}, 1024, 512 + 9, "BIL", SizeState::Beyond, 6, 9, {}, {}},
        {"unknown sample bits", {3, 2, 12, 1}, 1024, 512 + 9, "BIL", SizeState::Unknown, 0, 9,
         Reason::QuillonSampleBits, Reason::QuillonSampleBits},
        {"ends inside the header", {3, 2, 8, 1}, 200, 200, "BIL", SizeState::Short, 6, 0, Reason::QuillonTruncated,
         Reason::QuillonTruncated},
        {"no samples: the conversions take it, a raster reader does not", {0, 2, 8, 1}, 1024, 512, "BIL",
         SizeState::Whole, 0, 0, {}, Reason::QuillonNoSamples},
        {"another interleave tag", {3, 2, 8, 1}, 1024, 512 + 6, "BSQ", SizeState::Whole, 6, 6, {},
         Reason::QuillonInterleave},
        {"the tag not at hand", {3, 2, 8, 1}, 100, 512 + 6, "BIL", SizeState::Whole, 6, 6, {},
         Reason::QuillonInterleave},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto made = formats::makeQuillonHeader(c.header);
        std::vector<uint8_t> start(made.begin(), made.end());
        std::memcpy(&start[formats::kInterleaveTagOffset], c.tag, 4);
        start.resize(c.bytesAtHand);
        const auto d = formats::describeQuillon(start.data(), start.size(), c.fileSize);
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->marked);
        EXPECT_EQ(d->header.sampleBits, c.header.sampleBits);
        EXPECT_EQ(d->body.state, c.body);
        EXPECT_EQ(d->body.expected, c.expected);
        EXPECT_EQ(d->body.found, c.found);
        EXPECT_EQ(d->conversions.ok(), !c.conversions);
        if (c.conversions && !d->conversions.ok()) {
            EXPECT_EQ(d->conversions.reason(), *c.conversions);
        }
        EXPECT_EQ(d->raster.ok(), !c.raster);
        if (c.raster && !d->raster.ok()) {
            EXPECT_EQ(d->raster.reason(), *c.raster);
        }
    }
    // Too few bytes for the fields: nothing to describe.
    const auto made = formats::makeQuillonHeader({3, 2, 8, 1});
    const auto tooShort = formats::describeQuillon(made.data(), formats::kQuillonFieldsSize - 1, 512 + 6);
    ASSERT_FALSE(tooShort);
    EXPECT_EQ(tooShort.reason(), Reason::QuillonTooShort);
}

}  // namespace

namespace {

// Any file: its kind from its first bytes and the RAW header file beside it, and the verdict of
// the conversion that reads that kind, a bitmap's from the import its bit count is meant for.
TEST(FileDescription, EachKindWithTheVerdictOfItsConversion) {
    const Bytes grey = makeBitmap({.width = 3, .height = 1, .bitCount = 8, .storedRows = {hex("01 02 03")}});
    const Bytes colour = makeBitmap({.width = 1, .height = 1, .bitCount = 24, .storedRows = {hex("01 02 03")}});
    Bytes greyCut = grey;
    greyCut.resize(greyCut.size() - 2);  // into the last row's pixels, not only its fill
    const Bytes qln = quillonFile({2, 1, 16, 1});
    struct Case {
        const char* name;
        Bytes bytes;
        const char* hd1;  // written beside it when not null
        formats::FileKind kind;
        std::optional<Reason> verdict;  // nullopt: taken
    } cases[] = {
        {"Quillon file", qln, nullptr, formats::FileKind::Quillon, {}},
        {"Quillon file cut short", Bytes(qln.begin(), qln.end() - 1), nullptr, formats::FileKind::Quillon,
         Reason::QuillonTruncated},
        {"anything else is read as a Quillon file", hex("00 01"), nullptr, formats::FileKind::Quillon,
         Reason::QuillonTooShort},
        {"a mark wins over a header file beside it", qln, "2 width\n1 height\n2 data_type\n",
         formats::FileKind::Quillon, {}},
        {"8-bit bitmap", grey, nullptr, formats::FileKind::Bitmap, {}},
        {"24-bit bitmap", colour, nullptr, formats::FileKind::Bitmap, {}},
        {"8-bit bitmap cut short: the 8-bit import's refusal", greyCut, nullptr, formats::FileKind::Bitmap,
         Reason::BitmapTruncated},
        {"RAW data file", hex("01 02 03 04"), "2 width\n1 height\n2 data_type\n", formats::FileKind::Raw, {}},
        {"RAW data file cut short", hex("01 02 03"), "2 width\n1 height\n2 data_type\n", formats::FileKind::Raw,
         Reason::RawDataTruncated},
        {"RAW data file of one-byte samples", hex("01 02"), "2 width\n1 height\n1 data_type\n", formats::FileKind::Raw,
         Reason::RawOneByte},
        {"RAW data file of four-byte longs", hex("01 02 03 04 05 06 07 08"), "2 width\n1 height\n3 data_type\n",
         formats::FileKind::Raw, Reason::RawFourByteLong},
        {"RAW size out of range", hex("01 02"), "70000 width\n1 height\n2 data_type\n", formats::FileKind::Raw,
         Reason::RawSizeRange},
        {"RAW header file out of form", hex("01 02"), "2 width\n", formats::FileKind::Raw, Reason::RawHeaderUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "in";
        writeFile(path, c.bytes);
        if (c.hd1) writeText(path + ".hd1", c.hd1);
        auto file = formats::InputFile::open(path);
        ASSERT_TRUE(file);
        const formats::Description d = formats::describe(path, *file);
        EXPECT_EQ(d.kind, c.kind);
        const formats::Status verdict = d.verdict();
        EXPECT_EQ(verdict.ok(), !c.verdict);
        if (c.verdict && !verdict.ok()) {
            EXPECT_EQ(verdict.reason(), *c.verdict);
        }
        // An unreadable header file says where it leaves its form.
        if (c.verdict == Reason::RawHeaderUnreadable) {
            EXPECT_TRUE(d.raw.formFault.has_value());
        }
    }
}

}  // namespace
