#pragma once
// What GDAL keeps beside a Quillon file: NAME.qln.aux.xml, GDAL's own persistent auxiliary side
// file, holding what the file cannot (georeferencing, nodata, descriptions, colours, metadata,
// statistics), plus the driver's record in the metadata domain "QUILLON" (its keys, its reader
// and the verdict on it are in formats/quillon_side_file.h, shared with `vqconv-cli info`).
#include <cstdint>
#include <optional>
#include <string>

#include "cpl_minixml.h"
#include "cpl_vsi.h"
#include "formats/quillon_side_file.h"
#include "gdal.h"

namespace quillon {

constexpr const char* kDomain = formats::kSideFileDomain;

// The fingerprint of the whole of an open file of that size; empty when it cannot be read.
std::string fingerprintOf(VSILFILE* fp, uint64_t fileSize);
// The same of a named file (GDAL's file layer).
std::optional<std::string> fingerprintOfNamed(const std::string& name);
// The identity of a real file (none in GDAL's virtual file systems).
std::optional<formats::FileIdentity> identityOfOpen(VSILFILE* fp, const std::string& name);
std::optional<formats::FileIdentity> identityOfNamed(const std::string& name);

// How the side file of a Quillon file with that identity is found, through GDAL's file layer.
formats::SideFileLook lookAtSideFile(const std::string& sideName, const std::optional<formats::FileIdentity>& quillon);

// UINT, INT or FLOAT for a type a Quillon file holds.
const char* meaningOf(GDALDataType type);

// The sample type the driver's record in a side file's tree (PAMDataset) gives; empty if none.
std::string recordedSampleType(const CPLXMLNode* pamDataset);
// Puts the record in place of any earlier one; empty values are left out.
void putRecord(CPLXMLNode* pamDataset, const formats::SideFileRecord& record);
// Leaves only what holds whatever the sample type: the band statistics, histograms and nodata
// values go.
void dropTypedBandInfo(CPLXMLNode* pamDataset);
// True when the tree holds more than the record.
bool holdsMoreThanRecord(const CPLXMLNode* pamDataset);

}  // namespace quillon
