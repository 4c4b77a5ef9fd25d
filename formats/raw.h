#pragma once
// RAW data files (one channel of samples, nothing else) and their RAW header files (text).
#include <cstdint>
#include <string>

#include "formats/error.h"

namespace fmt {

// The RAW header file of a data file: its whole name with ".hd1" appended.
std::string rawHeaderName(const std::string& dataFileName);

// The header file text for a width, height and data type (2 or 4), CR LF line ends.
std::string formatRawHeader(uint32_t width, uint32_t height, int dataType);

}  // namespace fmt
