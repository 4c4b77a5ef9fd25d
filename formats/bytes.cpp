#include "formats/bytes.h"

// These loops are the only work per sample in the program: vectorised in every build type, not
// only where -O3 is the default.
// Each also comes in AVX2 and AVX-512 versions, picked when the program loads: byte shuffles
// are where those instructions pay most. The pick needs the ELF loader's ifunc: Windows builds
// keep the baseline (SSE2) loops.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#pragma GCC optimize("O3")
#endif
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__)
#define VQ_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define VQ_VECTOR_CLONES
#endif

namespace formats {

VQ_VECTOR_CLONES void swapBytes16(uint8_t* d, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t a = d[2 * i];
        d[2 * i] = d[2 * i + 1];
        d[2 * i + 1] = a;
    }
}

VQ_VECTOR_CLONES void swapBytes32(uint8_t* d, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t a = d[4 * i], b = d[4 * i + 1];
        d[4 * i] = d[4 * i + 3];
        d[4 * i + 1] = d[4 * i + 2];
        d[4 * i + 2] = b;
        d[4 * i + 3] = a;
    }
}

VQ_VECTOR_CLONES void copySwapped16(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        dst[2 * i] = src[2 * i + 1];
        dst[2 * i + 1] = src[2 * i];
    }
}

VQ_VECTOR_CLONES void copySwapped32(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        dst[4 * i] = src[4 * i + 3];
        dst[4 * i + 1] = src[4 * i + 2];
        dst[4 * i + 2] = src[4 * i + 1];
        dst[4 * i + 3] = src[4 * i];
    }
}

VQ_VECTOR_CLONES void splitPlanes3(const uint8_t* __restrict pixels, size_t width, uint8_t* __restrict first,
                                   uint8_t* __restrict second, uint8_t* __restrict third) {
    for (size_t x = 0; x < width; ++x) {
        first[x] = pixels[3 * x + 2];
        second[x] = pixels[3 * x + 1];
        third[x] = pixels[3 * x];
    }
}

}  // namespace formats
