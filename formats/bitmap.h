#pragma once
// The Windows bitmap subset the converter reads and writes. All integers little-endian.
//
//   offset size  field                          read as
//   0      2     "BM"                           checked
//   2      4     file size                      not used
//   10     4     pixel-data offset              where stored row 0 begins
//   14     4     info header size               40, or a later 108/124-byte header
//   18     4     width                          signed
//   22     4     height                         signed; negative: rows stored top-down
//   28     2     bits per pixel                 8 or 24
//   30     4     compression                    0: uncompressed
//
// The older OS/2 core header (info header size 12) holds fewer fields, in other places:
//   18     2     width                          unsigned
//   20     2     height                         unsigned; rows always bottom-up
//   24     2     bits per pixel                 8 or 24; never compressed
// and its palette entries are 3 bytes instead of 4.
//
// Rows are stored bottom-up unless the height is negative, each padded to a multiple of 4
// bytes. 24-bit pixels hold blue, green, red. The conversions never read the palette of an 8-bit
// bitmap (vqconv-cli info only describes it).
#include <array>
#include <cstddef>
#include <cstdint>

#include "formats/error.h"
#include "formats/file_io.h"
#include "formats/quillon.h"

namespace formats {

constexpr size_t kGreyBitmapHeaderSize = 1078;  // file header 14, info header 40, palette 1024

// The 1078-byte header block of an 8-bit grey bitmap of width w and height h (rows bottom-up).
std::array<uint8_t, kGreyBitmapHeaderSize> makeGreyBitmapHeader(uint32_t width, uint32_t height);

// Bytes per stored row: width x bytes per pixel, raised to a multiple of 4.
inline uint64_t rowStride(uint64_t width, uint64_t bytesPerPixel) {
    return (width * bytesPerPixel + 3) / 4 * 4;
}

constexpr size_t kBitmapFileHeaderSize = 14;
constexpr size_t kBitmapInfoHeaderSize = 40;  // the smallest info header read here
constexpr size_t kBitmapHeadersSize = kBitmapFileHeaderSize + kBitmapInfoHeaderSize;
constexpr size_t kBitmapFileSizeOffset = 2;          // 4 bytes, LE
constexpr size_t kBitmapPixelDataOffsetOffset = 10;  // 4 bytes, LE
constexpr size_t kBitmapInfoSizeOffset = 14;         // 4 bytes, LE
constexpr size_t kBitmapWidthOffset = 18;            // 4 bytes, LE, signed
constexpr size_t kBitmapHeightOffset = 22;           // 4 bytes, LE, signed
constexpr size_t kBitmapPlanesOffset = 26;           // 2 bytes, LE
constexpr size_t kBitmapBitCountOffset = 28;         // 2 bytes, LE
constexpr size_t kBitmapCompressionOffset = 30;      // 4 bytes, LE
constexpr size_t kBitmapImageSizeOffset = 34;        // 4 bytes, LE
constexpr size_t kBitmapColoursUsedOffset = 46;      // 4 bytes, LE: palette entries, 0 for all
constexpr size_t kBitmapCoreHeaderSize = 12;
constexpr size_t kBitmapCoreHeadersSize = kBitmapFileHeaderSize + kBitmapCoreHeaderSize;
constexpr size_t kBitmapCoreWidthOffset = 18;     // 2 bytes, LE
constexpr size_t kBitmapCoreHeightOffset = 20;    // 2 bytes, LE
constexpr size_t kBitmapCoreBitCountOffset = 24;  // 2 bytes, LE
constexpr uint32_t kBitmapUncompressed = 0;

// The header fields as stored, not yet checked.
struct BitmapHeader {
    bool hasMark = false;  // begins with "BM"
    uint32_t pixelDataOffset = 0;
    uint32_t infoHeaderSize = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;

    bool core() const { return infoHeaderSize == kBitmapCoreHeaderSize; }
    // The number of lines: a top-down bitmap's height is negated. Kept wide, as -2^31 has no
    // 32-bit negation.
    int64_t lineCount() const { return height < 0 ? -int64_t(height) : int64_t(height); }
};

// The fields from the first size bytes of a file (at most kBitmapHeadersSize are looked at):
// NotBitmap when they cannot hold the headers their info header size implies.
Expected<BitmapHeader> parseBitmapHeader(const uint8_t* bytes, size_t size);

// The header of an open file: NotBitmap when the file is too short to hold it.
Expected<BitmapHeader> readBitmapHeader(const InputFile& file);

// Whether the fields are where they were read from: a "BM" mark, an info header of 12 bytes or
// of 40 bytes or more, pixel data after the headers. NotBitmap otherwise.
Status checkBitmapFields(const BitmapHeader& header);

// A bitmap whose rows can be read: the checked header, in the terms the conversions use.
struct BitmapImage {
    uint32_t width = 0;   // pixels per line
    uint32_t height = 0;  // lines
    uint32_t bytesPerPixel = 0;
    bool topDown = false;
    uint64_t pixelDataOffset = 0;
    uint64_t stride = 0;

    uint64_t pixelBytes() const { return uint64_t(width) * bytesPerPixel; }  // one row without fill
};

// Checks a header against the file size for an import of bitCount (8 or 24) bits per pixel,
// in this order: NotBitmap (as checkBitmapFields), BitmapIs24Bit or BitmapIs8Bit (the other
// import's bit count), BitmapBitCount (another bit count), BitmapCompressed, BitmapSizeOutOfRange (a
// negative width, or a width or height above kMaxQuillonDimension), BitmapTruncated (pixel data past the end
// of the file). The fill bytes after the last stored row need not be present.
Expected<BitmapImage> checkBitmap(const BitmapHeader& header, uint64_t fileSize, uint16_t bitCount);

// Where image line y (0 is the top line) begins in the file.
inline uint64_t storedRowOffset(const BitmapImage& image, uint64_t line) {
    uint64_t storedRow = image.topDown ? line : image.height - 1 - line;
    return image.pixelDataOffset + storedRow * image.stride;
}

// The stored rows of image lines first .. first + count - 1 (count > 0) as one run of the
// file: bottom-up its first row is the last line's. The run ends with the pixel bytes of its
// last row, since the fill after the file's last row need not be there.
struct RowSpan {
    uint64_t offset = 0;
    uint64_t bytes = 0;
};
inline RowSpan storedRowSpan(const BitmapImage& image, uint32_t first, uint32_t count) {
    const uint32_t storedFirst = image.topDown ? first : first + count - 1;
    return {storedRowOffset(image, storedFirst), uint64_t(count - 1) * image.stride + image.pixelBytes()};
}

}  // namespace formats
