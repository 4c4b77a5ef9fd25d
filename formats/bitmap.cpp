#include "formats/bitmap.h"

#include <algorithm>

#include "formats/bytes.h"

namespace fmt {

static_assert(kBitmapHeadersSize == 54);
static_assert(kBitmapCompressionOffset + 4 <= kBitmapHeadersSize);

BitmapHeader parseBitmapHeader(const uint8_t* bytes) {
    BitmapHeader h;
    h.hasMark = bytes[0] == 'B' && bytes[1] == 'M';
    h.pixelDataOffset = loadLE32(bytes + kBitmapPixelDataOffsetOffset);
    h.infoHeaderSize = loadLE32(bytes + kBitmapInfoSizeOffset);
    h.width = loadLE32s(bytes + kBitmapWidthOffset);
    h.height = loadLE32s(bytes + kBitmapHeightOffset);
    h.bitCount = loadLE16(bytes + kBitmapBitCountOffset);
    h.compression = loadLE32(bytes + kBitmapCompressionOffset);
    return h;
}

Expected<BitmapHeader> readBitmapHeader(const InputFile& file) {
    uint8_t bytes[kBitmapHeadersSize];
    if (file.size() < kBitmapHeadersSize || !file.readAt(0, bytes, sizeof bytes)) return Reason::NotBitmap;
    return parseBitmapHeader(bytes);
}

Expected<BitmapImage> checkBitmap(const BitmapHeader& h, uint64_t fileSize, uint16_t bitCount) {
    // The older 12-byte core header keeps its fields elsewhere; a size below 40 is no header
    // whose fields are where they are read here.
    if (!h.hasMark || h.infoHeaderSize < kBitmapInfoHeaderSize) return Reason::NotBitmap;
    if (uint64_t(h.pixelDataOffset) < kBitmapFileHeaderSize + uint64_t(h.infoHeaderSize))
        return Reason::NotBitmap;
    if (h.bitCount != bitCount) return Reason::BitmapBitCount;
    if (h.compression != kBitmapUncompressed) return Reason::BitmapCompressed;

    // Kept wide: the height of a top-down bitmap is negated, and -2^31 has no 32-bit negation.
    const int64_t width = h.width;
    const int64_t height = h.height < 0 ? -int64_t(h.height) : int64_t(h.height);
    if (width < 0 || width > kMaxBitmapDimension || height > kMaxBitmapDimension)
        return Reason::BitmapTooLarge;

    BitmapImage image;
    image.width = static_cast<uint32_t>(width);
    image.height = static_cast<uint32_t>(height);
    image.bytesPerPixel = bitCount / 8u;
    image.topDown = h.height < 0;
    image.pixelDataOffset = h.pixelDataOffset;
    image.stride = rowStride(image.width, image.bytesPerPixel);

    // Every row read must lie inside the file: the last one needs its pixel bytes only.
    if (image.pixelDataOffset > fileSize) return Reason::BitmapTruncated;
    if (image.height > 0) {
        uint64_t end = image.pixelDataOffset + uint64_t(image.height - 1) * image.stride + image.pixelBytes();
        if (end > fileSize) return Reason::BitmapTruncated;
    }
    return image;
}

BitmapLineReader::BitmapLineReader(const InputFile& file, const BitmapImage& image, size_t bufferBytes)
    : file_(file), image_(image) {
    uint64_t lines = image.stride == 0 ? image.height : bufferBytes / image.stride;
    linesPerRead_ = static_cast<uint32_t>(std::clamp<uint64_t>(lines, 1, std::max<uint32_t>(image.height, 1)));
    // The run of rows read at once ends with the pixel bytes of its last row: the fill after
    // the file's last row need not be there.
    buffer_.reset(new uint8_t[std::max<uint64_t>((linesPerRead_ - 1) * image.stride + image.pixelBytes(), 1)]);
}

Status BitmapLineReader::next(const uint8_t*& pixels) {
    if (line_ >= endLine_) {
        firstLine_ = line_;
        endLine_ = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(line_) + linesPerRead_, image_.height));
        // Bottom-up the last line of the run is stored first; top-down the first one.
        const uint32_t storedFirst = image_.topDown ? firstLine_ : endLine_ - 1;
        bufferStart_ = storedRowOffset(image_, storedFirst);
        const uint64_t span = uint64_t(endLine_ - firstLine_ - 1) * image_.stride + image_.pixelBytes();
        if (Status s = file_.readAt(bufferStart_, buffer_.get(), static_cast<size_t>(span)); !s) return s;
    }
    pixels = buffer_.get() + (storedRowOffset(image_, line_) - bufferStart_);
    ++line_;
    return {};
}

}  // namespace fmt
