#pragma once
// Everything the converter reads from outside, driven by arbitrary bytes. Each function checks
// what must hold for any input and aborts when it does not; the fuzz targets and the replay of
// tests/bad/ call the same functions.
#include <cstddef>
#include <cstdint>

namespace fuzz {

int quillonHeader(const uint8_t* data, size_t size);
int bitmapHeader(const uint8_t* data, size_t size);
int rawHeader(const uint8_t* data, size_t size);
// The Quillon describer, from the bytes at hand (as GDAL opens a file) and from the file.
int quillonDescription(const uint8_t* data, size_t size);
// Whole conversions through the scripted backend, inputs and outputs in a scratch folder.
int importBitmaps8(const uint8_t* data, size_t size);
int importBitmap24(const uint8_t* data, size_t size);
int importRaw(const uint8_t* data, size_t size);
int exportQuillon(const uint8_t* data, size_t size);
// The side file GDAL keeps beside a Quillon file, read as `info` and the driver read it.
int sideFile(const uint8_t* data, size_t size);
// A commit's record found in a folder: read as text, and found by the stopped-commit check.
int commitRecord(const uint8_t* data, size_t size);

}  // namespace fuzz
