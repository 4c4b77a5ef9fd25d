#include "formats/quillon_side_file.h"

#include <algorithm>

#include "formats/quillon.h"

namespace formats {

namespace {
constexpr uint64_t kBlock = 4096;
constexpr uint64_t kBlocks = 16;
}  // namespace

std::string quillonSideFileName(const std::string& quillonName) { return quillonName + ".aux.xml"; }

QuillonFingerprint::QuillonFingerprint(uint64_t fileSize) : size_(fileSize) {
    const uint64_t header = std::min<uint64_t>(fileSize, kQuillonHeaderSize);
    const uint64_t body = fileSize - header;
    if (body <= kBlock * kBlocks) {
        ranges_.push_back({0, fileSize});
        return;
    }
    ranges_.push_back({0, header});
    for (uint64_t i = 0; i < kBlocks; ++i) {
        const uint64_t begin = header + (body - kBlock) * i / (kBlocks - 1);
        ranges_.push_back({begin, begin + kBlock});
    }
}

void QuillonFingerprint::feed(uint64_t offset, const uint8_t* data, size_t n) {
    const uint64_t end = offset + n;
    for (const Range& r : ranges_) {
        const uint64_t b = std::max(offset, r.begin), e = std::min(end, r.end);
        for (uint64_t k = b; k < e; ++k) {
            hash_ ^= data[k - offset];
            hash_ *= 0x100000001b3ull;
        }
    }
}

std::string QuillonFingerprint::text() const {
    std::string text = std::to_string(size_) + ":";
    for (int shift = 60; shift >= 0; shift -= 4) text += "0123456789abcdef"[(hash_ >> shift) & 0xF];
    return text;
}

}  // namespace formats
