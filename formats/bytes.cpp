#include "formats/bytes.h"

namespace fmt {

void swapBytes16(uint8_t* d, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t a = d[2 * i];
        d[2 * i] = d[2 * i + 1];
        d[2 * i + 1] = a;
    }
}

void swapBytes32(uint8_t* d, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t a = d[4 * i], b = d[4 * i + 1];
        d[4 * i] = d[4 * i + 3];
        d[4 * i + 1] = d[4 * i + 2];
        d[4 * i + 2] = b;
        d[4 * i + 3] = a;
    }
}

void copySwapped16(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        dst[2 * i] = src[2 * i + 1];
        dst[2 * i + 1] = src[2 * i];
    }
}

void copySwapped32(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        dst[4 * i] = src[4 * i + 3];
        dst[4 * i + 1] = src[4 * i + 2];
        dst[4 * i + 2] = src[4 * i + 1];
        dst[4 * i + 3] = src[4 * i];
    }
}

}  // namespace fmt
