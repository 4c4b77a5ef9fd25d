#pragma once
// What the imports say of a picked file, as a value: the refusal they show, or nullptr when
// they take it. The imports stop on these, and vqconv-cli's info and envi report them, so what
// info says of a file is what the conversion says.
#include <cstdint>

#include "formats/bitmap.h"
#include "formats/raw.h"

namespace conv {

// The bitmap import of importBits (8 or 24) bits per pixel: checkBitmap's refusal, naming the
// bit count when the bitmap is meant for the other import.
const char* bitmapRefusal(const formats::BitmapHeader& header, uint64_t fileSize, uint16_t importBits);

// The RAW import's checks of a parsed header and its data file, each at its step of the import:
// the data types it refuses (1-byte, 4-byte long), the size range, a data file cut short.
const char* rawTypeRefusal(const formats::RawHeader& header);
const char* rawSizeRefusal(const formats::RawHeader& header);
const char* rawDataRefusal(const formats::RawHeader& header, uint64_t dataFileSize);
// All three in the import's order, for one file on its own.
const char* rawRefusal(const formats::RawHeader& header, uint64_t dataFileSize);

}  // namespace conv
