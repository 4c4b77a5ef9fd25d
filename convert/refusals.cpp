#include "convert/refusals.h"

#include "convert/messages.h"

namespace conv {

const char* bitmapRefusal(const fmt::BitmapHeader& header, uint64_t fileSize, uint16_t importBits) {
    auto image = fmt::checkBitmap(header, fileSize, importBits);
    if (image) return nullptr;
    if (image.reason() == fmt::Reason::BitmapBitCount) {
        if (importBits == 8 && header.bitCount == 24) return text::kBitCount24;
        if (importBits == 24 && header.bitCount == 8) return text::kBitCount8;
    }
    return text::reasonMessage(image.reason());
}

const char* rawTypeRefusal(const fmt::RawHeader& header) {
    if (header.dataType == fmt::kRawDataType1Byte) return text::kRawOneByte;
    if (header.dataType == fmt::kRawDataType4ByteLong) return text::kRawFourByteLong;
    return nullptr;
}

const char* rawSizeRefusal(const fmt::RawHeader& header) {
    if (fmt::Status s = fmt::checkRawSize(header); !s) return text::reasonMessage(s.reason());
    return nullptr;
}

const char* rawDataRefusal(const fmt::RawHeader& header, uint64_t dataFileSize) {
    if (dataFileSize < fmt::rawDataSize(header)) return text::reasonMessage(fmt::Reason::RawDataTruncated);
    return nullptr;
}

const char* rawRefusal(const fmt::RawHeader& header, uint64_t dataFileSize) {
    if (const char* refusal = rawTypeRefusal(header)) return refusal;
    if (const char* refusal = rawSizeRefusal(header)) return refusal;
    return rawDataRefusal(header, dataFileSize);
}

}  // namespace conv
