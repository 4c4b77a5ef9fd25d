#pragma once
// Reading and writing integers from bytes with shifts, so the machine's byte order never matters.
#include <cstddef>
#include <cstdint>

namespace formats {

inline uint16_t loadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t loadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t loadLE32s(const uint8_t* p) { return static_cast<int32_t>(loadLE32(p)); }
inline uint16_t loadBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

inline void storeLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void storeLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void storeBE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// Reverse the bytes of every 2- or 4-byte sample of a line, in place. Written as plain loops
// over fixed-size groups so the compiler vectorises them.
void swapBytes16(uint8_t* data, size_t sampleCount);
void swapBytes32(uint8_t* data, size_t sampleCount);
// The same while copying from src to dst (which must not overlap).
void copySwapped16(uint8_t* dst, const uint8_t* src, size_t sampleCount);
void copySwapped32(uint8_t* dst, const uint8_t* src, size_t sampleCount);
// Three-byte pixels (bytes 0, 1, 2) into three separate lines: byte 2 to first, byte 1 to
// second, byte 0 to third. None may overlap.
void splitPlanes3(const uint8_t* pixels, size_t width, uint8_t* first, uint8_t* second, uint8_t* third);

}  // namespace formats
