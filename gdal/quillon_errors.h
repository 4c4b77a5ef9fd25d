#pragma once
// The driver's errors: GDAL's English words, with the conversions' own Japanese message beside
// them for a damaged file or a failed output.
#include "cpl_error.h"
#include "formats/error.h"

void reportReason(CPLErrorNum number, const char* path, formats::Reason reason);
