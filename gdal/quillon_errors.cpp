#include "gdal/quillon_errors.h"

#include <unistd.h>

#include <string>

#include "convert/messages.h"
#include "cpl_conv.h"
#include "cpl_vsi.h"

namespace {

const char* english(formats::Reason reason) {
    using formats::Reason;
    switch (reason) {
    case Reason::QuillonTooShort: return "too short for a Quillon header";
    case Reason::QuillonTruncated: return "shorter than its Quillon header states";
    case Reason::QuillonSampleBits: return "sample bits other than 8, 16 or 32";
    case Reason::QuillonNoSamples: return "a pixel, line or channel count of 0";
    case Reason::QuillonInterleave: return "interleave tag other than BIL";
    case Reason::ReadFailed: return "cannot be read";
    case Reason::NotRegularFile: return "not a regular file";
    case Reason::OutputCreate: return "cannot be created";
    case Reason::OutputWrite: return "cannot be written (the disk may be full)";
    case Reason::OutputIsInput: return "is the file being read";
    case Reason::OutOfMemory: return "out of memory";
    default: return "cannot be used";
    }
}

// Why an output cannot be made, where its folder tells.
std::string folderWhy(const char* path) {
    const std::string folder = CPLGetDirname(path);
    VSIStatBufL stat;
    if (VSIStatL(folder.c_str(), &stat) != 0) return " (its folder " + folder + " does not exist)";
    if (!VSI_ISDIR(stat.st_mode)) return " (" + folder + " is not a folder)";
    if (access(folder.c_str(), W_OK) != 0) return " (its folder " + folder + " cannot be written to)";
    return {};
}

}  // namespace

void reportReason(CPLErrorNum number, const char* path, formats::Reason reason) {
    const char* japanese = uitext::reasonMessage(reason);
    const std::string why = reason == formats::Reason::OutputCreate ? folderWhy(path) : std::string();
    CPLError(CE_Failure, number, "%s: %s%s%s%s", path, english(reason), why.c_str(), *japanese ? "\n" : "",
             japanese);
}
