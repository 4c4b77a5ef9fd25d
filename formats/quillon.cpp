/*
 * Builds the 512-byte header and reads it back in stages. readQuillonHeader fetches the fields
 * without judging them, checkQuillonBody tests sample size and file length, and checkQuillonRaster
 * runs that test before its own. A caller has to run one of the checks before it relies on the
 * values.
 */
#include "formats/quillon.h"

#include <cstring>

#include "formats/bytes.h"

namespace formats {

static_assert(kQuillonFieldsSize == 88);
static_assert(kQuillonMarkSize == 8 && kInterleaveTagSize == 4);
static_assert(kInterleaveTagOffset + kInterleaveTagSize <= kQuillonHeaderSize);

std::array<uint8_t, kQuillonHeaderSize> makeQuillonHeader(const QuillonHeader& h) {
    std::array<uint8_t, kQuillonHeaderSize> b{};
    std::memcpy(&b[0], kQuillonMark, kQuillonMarkSize);
    std::memset(&b[kMarkBlanksOffset], ' ', kMarkBlanksSize);
    // The cast keeps the low 16 bits: a count of 65536 would be stored as 0.
    storeBE16(&b[kPixelCountOffset], static_cast<uint16_t>(h.pixelCount));
    storeBE16(&b[kLineCountOffset], static_cast<uint16_t>(h.lineCount));
    b[kSampleBitsOffset] = static_cast<uint8_t>(h.sampleBits);
    b[kSampleBitsOffset + 1] = static_cast<uint8_t>(h.sampleBits);
    for (const QuillonFixedField& field : kQuillonFixedFields) storeBE16(&b[field.offset], field.value);
    storeBE16(&b[kChannelCountOffset], static_cast<uint16_t>(h.channelCount));
    std::memcpy(&b[kInterleaveTagOffset], kInterleaveTag, kInterleaveTagSize);  // with its zero byte
    return b;
}

QuillonHeader parseQuillonFields(const uint8_t* bytes) {
    QuillonHeader h;
    h.pixelCount = loadBE16(bytes + kPixelCountOffset);
    h.lineCount = loadBE16(bytes + kLineCountOffset);
    // The repeat at offset 25 is not compared.
    h.sampleBits = bytes[kSampleBitsOffset];
    h.channelCount = loadBE16(bytes + kChannelCountOffset);
    return h;
}

Expected<QuillonHeader> readQuillonHeader(const InputFile& file) {
    uint8_t bytes[kQuillonFieldsSize];
    if (file.size() < kQuillonFieldsSize) return Reason::QuillonTooShort;
    if (Status s = file.readAt(0, bytes, sizeof bytes); !s) return s.reason();
    return parseQuillonFields(bytes);
}

Status checkQuillonBody(const QuillonHeader& h, uint64_t fileSize) {
    // Tested before the length, which depends on it: 4 bits would give 0 bytes a sample and a
    // required size of just 512.
    if (!isQuillonSampleBits(h.sampleBits)) return Reason::QuillonSampleBits;
    // A body of zero samples still needs the whole header in front of it.
    if (fileSize < kQuillonHeaderSize || fileSize < quillonFileSize(h)) return Reason::QuillonTruncated;
    return {};
}

Status checkQuillonRaster(const QuillonHeader& h, const uint8_t* headerBytes, size_t headerBytesSize,
                          uint64_t fileSize) {
    if (Status s = checkQuillonBody(h, fileSize); !s) return s;
    if (h.pixelCount == 0 || h.lineCount == 0 || h.channelCount == 0) return Reason::QuillonNoSamples;
    // The buffer can be shorter than the file, so its own size is tested before the tag is
    // compared. The zero byte counts: "BILX" is refused.
    if (headerBytesSize < kInterleaveTagOffset + kInterleaveTagSize ||
        std::memcmp(headerBytes + kInterleaveTagOffset, kInterleaveTag, kInterleaveTagSize) != 0)
        return Reason::QuillonInterleave;
    return {};
}

bool hasQuillonMark(const uint8_t* bytes, size_t n) {
    return n >= kQuillonMarkSize && std::memcmp(bytes, kQuillonMark, kQuillonMarkSize) == 0;
}

}  // namespace formats
