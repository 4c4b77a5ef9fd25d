#pragma once
// vqconv-cli info: what a file is and whether a conversion takes it, read with the conversions'
// own readers and checks, so a refusal shown here is the one the conversion gives.
#include <string>
#include <vector>

#include "formats/file_io.h"

namespace cli {

enum class FileKind { Quillon, Bitmap, Raw };

// A file that begins "KORVELIN" is a Quillon file and one that begins "BM" a bitmap; any other
// file with a RAW header file beside it is a RAW data file; the rest is read as the export reads
// a Quillon file (its readers never look at the mark).
FileKind classify(const std::string& path, const formats::InputFile& file);

// What the command line says of a RAW data file whose header file cannot be read for reason:
// the conversions' refusal (naming the header file when it cannot be opened), and below an
// unreadable one, which line is out of form.
std::string rawHeaderRefusal(const std::string& dataFileName, formats::Reason reason);

// Describes each file on stdout, as aligned lines or one JSON object per line; returns the exit
// status: 0 when every file is whole and a conversion takes it, 1 otherwise.
int runInfo(const std::vector<std::string>& paths, bool json, bool quiet);

}  // namespace cli
