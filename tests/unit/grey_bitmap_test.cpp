/*
 * Checks the header written before the pixel rows of an 8-bit grey BMP: 14 bytes of file header,
 * 40 of info header and a palette of 256 four-byte entries, 1078 in all. One small size is
 * compared byte for byte. The palette and the size fields are then read back on their own, the
 * latter over edge-case dimensions.
 */
#include <gtest/gtest.h>

#include "formats/bitmap.h"
#include "formats/bytes.h"
#include "support/support.h"

namespace {

Bytes greyHeader(uint32_t width, uint32_t height) {
    auto a = formats::makeGreyBitmapHeader(width, height);
    return Bytes(a.begin(), a.end());
}

TEST(GreyBitmapHeader, ThreeByTwoExampleByteForByte) {
    Bytes b = greyHeader(3, 2);
    ASSERT_EQ(b.size(), 1078u);
    EXPECT_EQ(toHex(slice(b, 0, 14)), "42 4D 3E 04 00 00 00 00 00 00 36 04 00 00");
    Bytes info = hex("28 00 00 00 03 00 00 00 02 00 00 00 01 00 08 00 00 00 00 00 08 00 00 00");
    // The rest of the info header must be zero, so the 24 bytes spelled out are zero-filled to 40.
    info.resize(40, 0);
    EXPECT_EQ(toHex(slice(b, 14, 40)), toHex(info));
    EXPECT_EQ(toHex(slice(b, 54, 4)), "00 00 00 00");
    EXPECT_EQ(toHex(slice(b, 58, 4)), "01 01 01 00");
    EXPECT_EQ(toHex(slice(b, 566, 4)), "80 80 80 00");
    EXPECT_EQ(toHex(slice(b, 1074, 4)), "FF FF FF 00");
}

TEST(GreyBitmapHeader, PaletteIsAGreyRamp) {
    Bytes b = greyHeader(1, 1);
    for (int i = 0; i < 256; ++i) {
        const uint8_t* e = &b[54 + 4 * static_cast<size_t>(i)];
        EXPECT_TRUE(e[0] == i && e[1] == i && e[2] == i && e[3] == 0) << "entry " << i;
    }
}

TEST(GreyBitmapHeader, SizesFollowTheRowStride) {
    struct Case {
        const char* name;
        uint32_t width, height;
        uint32_t imageSize;  // stride x height
    } cases[] = {
        {"odd width pads to 8", 5, 2, 16},
        {"multiple of four", 8, 3, 24},
        {"no lines", 5, 0, 0},
        {"no pixels", 0, 7, 0},
        {"640 x 480", 640, 480, 640 * 480},
        {"largest", 65535, 65535, 65536u * 65535u},
    };
    for (const auto& c : cases) {
        Bytes b = greyHeader(c.width, c.height);
        // Rows are padded to a multiple of four: 5 x 2 gives 8 * 2 = 16, and a file size of 1094.
        // The largest case gives 4294902838, which still fits in 32 bits.
        EXPECT_EQ(formats::loadLE32(&b[2]), c.imageSize + 1078u) << c.name;
        EXPECT_EQ(formats::loadLE32(&b[10]), 1078u) << c.name;
        EXPECT_EQ(formats::loadLE32(&b[18]), c.width) << c.name;
        EXPECT_EQ(formats::loadLE32s(&b[22]), static_cast<int32_t>(c.height)) << c.name;
        EXPECT_EQ(formats::loadLE32(&b[34]), c.imageSize) << c.name;
    }
}

}  // namespace
