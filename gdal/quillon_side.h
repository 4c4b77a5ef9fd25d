#pragma once
// What GDAL keeps beside a Quillon file: NAME.qln.aux.xml, GDAL's own persistent auxiliary side
// file, holding what the file cannot (georeferencing, nodata, descriptions, colours, metadata,
// statistics), plus the driver's own record in the metadata domain "QUILLON":
//   SAMPLE_TYPE  what the samples mean (UINT, INT or FLOAT), the type everything else in the side
//                file was written under;
//   FINGERPRINT  the identity of the contents it was written for (formats/quillon_side_file.h).
//                A side file whose fingerprint does not match, or that has none, is set aside
//                with a warning.
#include <cstdint>
#include <string>

#include "cpl_minixml.h"
#include "cpl_vsi.h"
#include "formats/quillon_side_file.h"
#include "gdal.h"

namespace quillon {

constexpr const char* kDomain = "QUILLON";

// The fingerprint of an open file of that size; empty when it cannot be read.
std::string fingerprintOf(VSILFILE* fp, uint64_t fileSize);

// UINT, INT or FLOAT for a type a Quillon file holds.
const char* meaningOf(GDALDataType type);

// The driver's record in a side file's tree (PAMDataset), empty strings where absent.
struct Record {
    std::string sampleType;
    std::string fingerprint;
};
Record recordIn(const CPLXMLNode* pamDataset);
// Puts the record in place of any earlier one.
void putRecord(CPLXMLNode* pamDataset, const Record& record);
// Leaves only what holds whatever the sample type: the band statistics, histograms and nodata
// values go.
void dropTypedBandInfo(CPLXMLNode* pamDataset);
// True when the tree holds more than the record.
bool holdsMoreThanRecord(const CPLXMLNode* pamDataset);

}  // namespace quillon
