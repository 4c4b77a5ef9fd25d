#pragma once
// RAW data files (one channel of samples, nothing else) and their RAW header files (text).
//
// RAW data file: line count lines from the top, each pixel count samples of s bytes (s = data
// type, 2 or 4), no padding, no header. Byte order is not recorded.
//
// RAW header file, the data file's name + ".hd1", text with CR LF line ends:
//   640 width
//   480 height
//   2 data_type
// Read loosely: each entry is a decimal number followed by any one word; white space between
// them is free, LF alone ends a line as well, CR bytes are dropped and a byte 26 ends the text.
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/error.h"
#include "formats/quillon.h"

namespace formats {

class InputFile;

constexpr int kRawDataType1Byte = 1;      // refused by the import
constexpr int kRawDataType2Byte = 2;
constexpr int kRawDataType4ByteLong = 3;  // refused by the import
constexpr int kRawDataType4Byte = 4;

// The bytes per sample of each data type, and whether the converter reads and writes it: the
// one place where a data type and a sample size meet.
struct RawDataTypeRow {
    int dataType;
    uint32_t sampleBytes;
    bool converted;  // the import takes it and the export writes it
};
constexpr RawDataTypeRow kRawDataTypes[] = {
    {kRawDataType1Byte, 1, false},
    {kRawDataType2Byte, 2, true},
    {kRawDataType4ByteLong, 4, false},
    {kRawDataType4Byte, 4, true},
};
// The bytes per sample of a data type 1 to 4; 0 for another.
constexpr uint32_t rawSampleBytes(int dataType) {
    for (const RawDataTypeRow& row : kRawDataTypes)
        if (row.dataType == dataType) return row.sampleBytes;
    return 0;
}
// The data type the export writes for samples of that many bits (16 or 32); 0 for another size.
constexpr int rawDataTypeForSampleBits(uint32_t sampleBits) {
    for (const RawDataTypeRow& row : kRawDataTypes)
        if (row.converted && row.sampleBytes * 8 == sampleBits) return row.dataType;
    return 0;
}

// The RAW header file of a data file: its whole name with ".hd1" appended.
std::string rawHeaderName(const std::string& dataFileName);

// The header file text for a width, height and data type (2 or 4), CR LF line ends.
std::string formatRawHeader(uint32_t width, uint32_t height, int dataType);

// The three numbers of a header file as read. Width and height are kept wide so that a value
// too large for 32 bits is refused as a size instead of wrapping around.
struct RawHeader {
    int64_t width = 0;
    int64_t height = 0;
    int dataType = 0;  // 1 to 4

    // Data types 1, 2 and 4 are their number of bytes per sample; 3, "4-byte long", has 4 too.
    uint64_t sampleBytes() const { return rawSampleBytes(dataType); }
    uint64_t lineBytes() const { return static_cast<uint64_t>(width) * sampleBytes(); }
};

// The header from the bytes of a header file as stored: RawHeaderUnreadable when the three
// numbers, each with a word after it, cannot all be read; RawDataType when the data type is
// not 1 to 4. Words of any length are accepted (they are never looked at).
Expected<RawHeader> parseRawHeader(std::string_view stored);

// The header file of a data file name: CannotOpen when there is none, else as parseRawHeader.
// Only as much of the file is read as the three entries need.
Expected<RawHeader> readRawHeader(const std::string& dataFileName);
// The same from a header file already open.
Expected<RawHeader> readRawHeader(const InputFile& headerFile);

// Where a header file leaves the form it is written in: three lines, each a number and one
// word after it, in the text mode reading above (lines of white space alone are passed over, as
// the reader passes them). What a refusal of an unreadable header file can point the user to.
struct RawHeaderFormFault {
    bool found = false;  // false: the three lines are in form
    int entry = 0;       // the line that is not: 0 width, 1 height, 2 data type
    bool ended = false;  // the text ended before that line
    int64_t line = 0;    // its line number, from 1 (when ended, the line the text ended on)
    std::string text;    // that line as read, at most kShownLineBytes of it
    static constexpr size_t kShownLineBytes = 40;
};
RawHeaderFormFault findRawHeaderFormFault(std::string_view stored);
// The same for the header file of a data file name; CannotOpen or ReadFailed as readRawHeader.
Expected<RawHeaderFormFault> readRawHeaderFormFault(const std::string& dataFileName);
Expected<RawHeaderFormFault> readRawHeaderFormFault(const InputFile& headerFile);

// Width and height from 0 to kMaxQuillonDimension (what a Quillon header can state), else
// RawSizeRange. Call only on a parsed header.
Status checkRawSize(const RawHeader& header);

// The data types the RAW import refuses, each with its own reason: RawOneByte (1) and
// RawFourByteLong (3). Call only on a parsed header.
Status checkRawDataType(const RawHeader& header);
// A data file of dataFileSize bytes against the size its header implies: RawDataTruncated when
// it is shorter. Only for headers that passed checkRawSize.
Status checkRawData(const RawHeader& header, uint64_t dataFileSize);
// The three in the RAW import's order, for one file on its own.
Status checkRawImport(const RawHeader& header, uint64_t dataFileSize);

// Where line j begins in a data file, and the size the header implies (64-bit throughout).
// Only for headers that passed checkRawSize.
inline uint64_t rawLineOffset(const RawHeader& h, uint64_t line) { return line * h.lineBytes(); }
inline uint64_t rawDataSize(const RawHeader& h) {
    return rawLineOffset(h, static_cast<uint64_t>(h.height));
}

}  // namespace formats
