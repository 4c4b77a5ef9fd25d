// A Quillon file's description from its first bytes, as the GDAL driver opens it: the body
// against its header, and which readers take it (the conversions, and a raster reader besides).
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "formats/describe.h"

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
