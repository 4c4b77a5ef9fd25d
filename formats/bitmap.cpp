/*
 * Reads a bitmap's leading bytes into a BitmapHeader, then judges that header against the file
 * size and turns it into a BitmapImage. Parsing refuses only missing bytes; a wrong mark or header
 * size is stored as found and refused by checkBitmapFields, which checkBitmap runs first. No pixel
 * is read here.
 */
#include "formats/bitmap.h"

#include <algorithm>

#include "formats/bytes.h"

namespace formats {

static_assert(kBitmapHeadersSize == 54);
static_assert(kBitmapCoreHeadersSize == 26);
static_assert(kBitmapCoreBitCountOffset + 2 <= kBitmapCoreHeadersSize);
static_assert(kBitmapCompressionOffset + 4 <= kBitmapHeadersSize);

Expected<BitmapHeader> parseBitmapHeader(const uint8_t* bytes, size_t size) {
    // These 26 bytes include the info header size at 14 to 17, so the layout is known before the
    // longer header's 54 bytes are demanded.
    if (size < kBitmapCoreHeadersSize) return Reason::NotBitmap;
    BitmapHeader h;
    h.hasMark = bytes[0] == 'B' && bytes[1] == 'M';
    h.pixelDataOffset = loadLE32(bytes + kBitmapPixelDataOffsetOffset);
    h.infoHeaderSize = loadLE32(bytes + kBitmapInfoSizeOffset);
    // The 16-bit sizes are unsigned, so height cannot turn negative, and compression keeps its
    // default 0, which checkBitmap accepts.
    if (h.core()) {
        h.width = loadLE16(bytes + kBitmapCoreWidthOffset);
        h.height = loadLE16(bytes + kBitmapCoreHeightOffset);
        h.bitCount = loadLE16(bytes + kBitmapCoreBitCountOffset);
        return h;  // uncompressed, bottom-up
    }
    if (size < kBitmapHeadersSize) return Reason::NotBitmap;
    h.width = loadLE32s(bytes + kBitmapWidthOffset);
    h.height = loadLE32s(bytes + kBitmapHeightOffset);
    h.bitCount = loadLE16(bytes + kBitmapBitCountOffset);
    h.compression = loadLE32(bytes + kBitmapCompressionOffset);
    return h;
}

Expected<BitmapHeader> readBitmapHeader(const InputFile& file) {
    uint8_t bytes[kBitmapHeadersSize];
    // A shorter file is read only to its end: 30 bytes can still hold a core header.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(file.size(), sizeof bytes));
    if (Status s = file.readAt(0, bytes, n); !s) return s.reason();
    return parseBitmapHeader(bytes, n);
}

Status checkBitmapFields(const BitmapHeader& h) {
    // Other sizes below 40 are no header whose fields are where they are read here.
    if (!h.hasMark || (h.infoHeaderSize < kBitmapInfoHeaderSize && !h.core())) return Reason::NotBitmap;
    // Summed in 64 bits, as a huge info header size would wrap in 32. With a 40-byte header the
    // lowest offset taken is 54; a palette is not counted.
    if (uint64_t(h.pixelDataOffset) < kBitmapFileHeaderSize + uint64_t(h.infoHeaderSize))
        return Reason::NotBitmap;
    return {};
}

Expected<BitmapImage> checkBitmap(const BitmapHeader& h, uint64_t fileSize, uint16_t bitCount) {
    if (Status s = checkBitmapFields(h); !s) return s.reason();
    if (h.bitCount != bitCount) {
        // A bitmap meant for the other import is told so.
        if (bitCount == 8 && h.bitCount == 24) return Reason::BitmapIs24Bit;
        if (bitCount == 24 && h.bitCount == 8) return Reason::BitmapIs8Bit;
        return Reason::BitmapBitCount;
    }
    if (h.compression != kBitmapUncompressed) return Reason::BitmapCompressed;

    const int64_t width = h.width;
    // Never negative, so only its upper bound is tested below. Zero passes for either dimension.
    const int64_t height = h.lineCount();
    // Larger sizes cannot be stated in a Quillon header.
    if (width < 0 || width > kMaxQuillonDimension || height > kMaxQuillonDimension)
        return Reason::BitmapSizeOutOfRange;

    BitmapImage image;
    image.width = static_cast<uint32_t>(width);
    image.height = static_cast<uint32_t>(height);
    image.bytesPerPixel = bitCount / 8u;
    image.topDown = h.height < 0;
    image.pixelDataOffset = h.pixelDataOffset;
    image.stride = rowStride(image.width, image.bytesPerPixel);

    // Every row read must lie inside the file: the last one needs its pixel bytes only.
    if (image.pixelDataOffset > fileSize) return Reason::BitmapTruncated;
    // With no rows, the unsigned height - 1 would wrap. Example: 5 x 2 pixels of 24 bits at offset
    // 54 have stride 16 and 15 pixel bytes, so end is 54 + 16 + 15 = 85.
    if (image.height > 0) {
        uint64_t end = image.pixelDataOffset + uint64_t(image.height - 1) * image.stride + image.pixelBytes();
        if (end > fileSize) return Reason::BitmapTruncated;
    }
    return image;
}

}  // namespace formats
