// The header block of the 8-bit grey bitmaps the export writes.
//
//   offset size  field             value
//   0      2     bfType            "BM"
//   2      4     bfSize            1078 + stride x height (LE)
//   6      4     bfReserved1/2     0
//   10     4     bfOffBits         1078 (LE)
//   14     4     biSize            40 (LE)
//   18     4     biWidth           width (LE)
//   22     4     biHeight          height, positive: rows stored bottom-up (LE)
//   26     2     biPlanes          1 (LE)
//   28     2     biBitCount        8 (LE)
//   30     4     biCompression     0: uncompressed
//   34     4     biSizeImage       stride x height (LE)
//   38     16    resolution, colours used and important: 0
//   54     1024  palette           entry i = i, i, i, 0 (blue, green, red, zero)
#include <cassert>

#include "formats/bitmap.h"
#include "formats/bytes.h"

namespace formats {

namespace {
constexpr size_t kPaletteOffset = kBitmapHeadersSize;
constexpr size_t kPaletteEntries = 256;
static_assert(kPaletteOffset + 4 * kPaletteEntries == kGreyBitmapHeaderSize);
static_assert(kGreyBitmapHeaderSize == 1078);
}  // namespace

std::array<uint8_t, kGreyBitmapHeaderSize> makeGreyBitmapHeader(uint32_t width, uint32_t height) {
    // Quillon dimensions stop at 65535, so the file size stays below 2^32.
    assert(width <= kMaxQuillonDimension && height <= kMaxQuillonDimension);
    const uint64_t imageSize = rowStride(width, 1) * height;

    std::array<uint8_t, kGreyBitmapHeaderSize> b{};
    b[0] = 'B';
    b[1] = 'M';
    storeLE32(&b[kBitmapFileSizeOffset], static_cast<uint32_t>(kGreyBitmapHeaderSize + imageSize));
    storeLE32(&b[kBitmapPixelDataOffsetOffset], static_cast<uint32_t>(kGreyBitmapHeaderSize));
    storeLE32(&b[kBitmapInfoSizeOffset], static_cast<uint32_t>(kBitmapInfoHeaderSize));
    storeLE32(&b[kBitmapWidthOffset], width);
    storeLE32(&b[kBitmapHeightOffset], height);
    storeLE16(&b[kBitmapPlanesOffset], 1);
    storeLE16(&b[kBitmapBitCountOffset], 8);
    storeLE32(&b[kBitmapImageSizeOffset], static_cast<uint32_t>(imageSize));
    for (size_t i = 0; i < kPaletteEntries; ++i) {
        uint8_t* entry = &b[kPaletteOffset + 4 * i];
        entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(i);
    }
    return b;
}

}  // namespace formats
