#pragma once
// vqconv-cli envi: an ENVI header beside a Quillon file or a RAW data file, describing its
// layout as it is, so GIS tools (GDAL, QGIS) open the file in place.
#include <cstdint>
#include <string>
#include <vector>

#include "formats/describe.h"

namespace cli {

// What a sample means; the files do not record it.
using EnviType = formats::SampleType;

// How the samples of the file a header describes lie.
using EnviLayout = formats::SampleLayout;

// The header text; dataType is ENVI's code for the samples (formats::enviDataType).
std::string enviHeaderText(const EnviLayout& layout, int dataType);

// Where GDAL looks first for a file's header: its extension replaced by ".hdr", or ".hdr"
// appended to a name without one.
std::string enviHeaderName(const std::string& path);

// Writes the header of each file; returns the exit status.
int runEnvi(const std::vector<std::string>& paths, EnviType type, bool quiet);

}  // namespace cli
