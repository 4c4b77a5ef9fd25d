/*
 * Turns the results of the format checks into the text shown to the user, with nullptr meaning the
 * file is taken. Each RAW check stands alone, and rawRefusal chains them so that the first refusal
 * wins.
 */
#include "convert/refusals.h"

#include "convert/messages.h"

namespace conv {

const char* bitmapRefusal(const formats::BitmapHeader& header, uint64_t fileSize, uint16_t importBits) {
    auto image = formats::checkBitmap(header, fileSize, importBits);
    if (image) return nullptr;
    if (image.reason() == formats::Reason::BitmapBitCount) {
        if (importBits == 8 && header.bitCount == 24) return uitext::kBitCount24;
        if (importBits == 24 && header.bitCount == 8) return uitext::kBitCount8;
    }
    return uitext::reasonMessage(image.reason());
}

const char* rawTypeRefusal(const formats::RawHeader& header) {
    if (header.dataType == formats::kRawDataType1Byte) return uitext::kRawOneByte;
    if (header.dataType == formats::kRawDataType4ByteLong) return uitext::kRawFourByteLong;
    return nullptr;
}

const char* rawSizeRefusal(const formats::RawHeader& header) {
    if (formats::Status s = formats::checkRawSize(header); !s) return uitext::reasonMessage(s.reason());
    return nullptr;
}

const char* rawDataRefusal(const formats::RawHeader& header, uint64_t dataFileSize) {
    // Only a data file shorter than rawDataSize gives is refused; extra bytes at its end pass.
    if (dataFileSize < formats::rawDataSize(header)) return uitext::reasonMessage(formats::Reason::RawDataTruncated);
    return nullptr;
}

const char* rawRefusal(const formats::RawHeader& header, uint64_t dataFileSize) {
    // The order decides which message a file with several faults gets: a 1-byte file that is also
    // cut short is refused for its type.
    if (const char* refusal = rawTypeRefusal(header)) return refusal;
    if (const char* refusal = rawSizeRefusal(header)) return refusal;
    return rawDataRefusal(header, dataFileSize);
}

}  // namespace conv
