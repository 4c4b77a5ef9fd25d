#pragma once
// vqconv-cli envi: an ENVI header beside a Quillon file or a RAW data file, describing its
// layout as it is, so GIS tools (GDAL, QGIS) open the file in place.
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// What a sample means; the files do not record it.
enum class EnviType { Unsigned, Signed, Float };

struct EnviLayout {
    uint32_t samples = 0;  // pixels per line
    uint32_t lines = 0;
    uint32_t bands = 0;
    uint32_t sampleBits = 0;  // 8, 16 or 32
    uint64_t headerOffset = 0;
    bool bigEndian = false;
};

// The ENVI data type code for samples of that many bits taken as type; 0 when ENVI has none
// (signed 8-bit, floating point other than 32-bit).
int enviDataType(uint32_t sampleBits, EnviType type);

// The header text; dataType from enviDataType.
std::string enviHeaderText(const EnviLayout& layout, int dataType);

// Where GDAL looks first for a file's header: its extension replaced by ".hdr", or ".hdr"
// appended to a name without one.
std::string enviHeaderName(const std::string& path);

// Writes the header of each file; returns the exit status.
int runEnvi(const std::vector<std::string>& paths, EnviType type, bool quiet);

}  // namespace cli
