#pragma once
// The Quillon file: a 512-byte header, then the samples of all channels interleaved by line.
//
//   offset size  field                      offset size  field
//   0      8     "KORVELIN"                 64     2     1 (BE)
//   8      4     four blanks                66     2     1 (BE)
//   12     2     pixel count (BE)           80     2     1 (BE)
//   14     2     line count (BE)            82     2     1 (BE)
//   24     1     sample bits                84     2     0 (BE)
//   25     1     sample bits again          86     2     channel count (BE)
//   132    4     "BIL" and a zero byte      other bytes  zero
//
// Body: for each line from the top, that line of channel 1, 2, ... in turn; 16- and 32-bit
// samples big-endian.
#include <array>
#include <cstddef>
#include <cstdint>

#include "formats/error.h"
#include "formats/file_io.h"

namespace formats {

constexpr size_t kQuillonHeaderSize = 512;
constexpr char kQuillonMark[] = "KORVELIN";   // 8 bytes at 0, stored without the terminator
constexpr size_t kQuillonMarkSize = sizeof kQuillonMark - 1;
constexpr size_t kMarkBlanksOffset = 8;       // 4 bytes: blanks after the mark
constexpr size_t kMarkBlanksSize = 4;
constexpr size_t kInterleaveTagOffset = 132;  // 4 bytes: "BIL" and a zero byte
constexpr char kInterleaveTag[] = "BIL";      // stored with its terminator: 4 bytes
constexpr size_t kInterleaveTagSize = sizeof kInterleaveTag;
constexpr size_t kPixelCountOffset = 12;    // 2 bytes, BE
constexpr size_t kLineCountOffset = 14;     // 2 bytes, BE
constexpr size_t kSampleBitsOffset = 24;    // 1 byte, repeated at 25
constexpr size_t kChannelCountOffset = 86;  // 2 bytes, BE
// Fields every Quillon file holds with the same values: written so, never read. 2 bytes each,
// BE, at 64 to 85.
struct QuillonFixedField {
    size_t offset;
    uint16_t value;
};
constexpr QuillonFixedField kQuillonFixedFields[] = {{64, 1}, {66, 1}, {80, 1}, {82, 1}, {84, 0}};
// A reader needs the bytes up to the end of the channel count field.
constexpr size_t kQuillonFieldsSize = kChannelCountOffset + 2;
// The largest pixel and line count (16-bit fields): what the imports take and the export writes.
constexpr uint32_t kMaxQuillonDimension = 65535;
// The largest channel count the 16-bit field can state.
constexpr uint32_t kMaxQuillonChannels = 65535;
// The most channels a conversion puts in a Quillon file: one per input, as many as the window's
// channel count offers. (The field holds more: only a foreign file has them.)
constexpr uint32_t kMostChannels = 12;

// The sample sizes a Quillon file can have.
constexpr bool isQuillonSampleBits(uint32_t bits) { return bits == 8 || bits == 16 || bits == 32; }

struct QuillonHeader {
    uint32_t pixelCount = 0;
    uint32_t lineCount = 0;
    uint32_t sampleBits = 0;
    uint32_t channelCount = 0;

    uint32_t sampleBytes() const { return sampleBits / 8; }
    uint64_t lineBytes() const { return uint64_t(pixelCount) * sampleBytes(); }  // one channel's line
};

// The 512 header bytes. Pixel and line count must be at most kMaxQuillonDimension.
std::array<uint8_t, kQuillonHeaderSize> makeQuillonHeader(const QuillonHeader& header);

// The four fields from the first kQuillonFieldsSize bytes of a file; nothing else is read.
QuillonHeader parseQuillonFields(const uint8_t* bytes);

// The four fields of an open file: QuillonTooShort when it cannot hold them.
Expected<QuillonHeader> readQuillonHeader(const InputFile& file);

// A header a conversion can read samples by: sample bits 8, 16 or 32, and a file at least as
// long as the header implies.
Status checkQuillonBody(const QuillonHeader& header, uint64_t fileSize);

// What a reader that maps the body as a raster needs beyond checkQuillonBody: at least one pixel,
// line and channel, and the interleave tag "BIL" (headerBytes of the file's start at hand, at
// least kQuillonHeaderSize once the body check has passed). The conversions trust the tag.
Status checkQuillonRaster(const QuillonHeader& header, const uint8_t* headerBytes, size_t headerBytesSize,
                          uint64_t fileSize);

// Whether bytes (n of them) begin with the mark.
bool hasQuillonMark(const uint8_t* bytes, size_t n);

// Where the samples of one channel's line begin (line and channel counted from 0).
inline uint64_t quillonBodyOffset(const QuillonHeader& h, uint64_t line, uint64_t channel) {
    return kQuillonHeaderSize + (line * h.channelCount + channel) * h.lineBytes();
}

inline uint64_t quillonFileSize(const QuillonHeader& h) {
    return quillonBodyOffset(h, h.lineCount, 0);
}

}  // namespace formats
