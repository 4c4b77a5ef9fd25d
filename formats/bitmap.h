#pragma once
// The Windows bitmap subset the converter reads and writes.
#include <array>
#include <cstddef>
#include <cstdint>

namespace fmt {

constexpr size_t kGreyBitmapHeaderSize = 1078;  // file header 14, info header 40, palette 1024

// The 1078-byte header block of an 8-bit grey bitmap of width w and height h (rows bottom-up).
std::array<uint8_t, kGreyBitmapHeaderSize> makeGreyBitmapHeader(uint32_t width, uint32_t height);

// Bytes per stored row: width x bytes per pixel, raised to a multiple of 4.
inline uint64_t rowStride(uint64_t width, uint64_t bytesPerPixel) {
    return (width * bytesPerPixel + 3) / 4 * 4;
}

}  // namespace fmt
