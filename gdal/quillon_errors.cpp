/*
 * Turns a conversion's failure reason into one GDAL error under the caller's error number: the
 * path, the English text, what the folder tells when an output could not be created, and the
 * Japanese text on a second line where there is one.
 */
#include "gdal/quillon_errors.h"

#include <unistd.h>

#include <string>

#include "cpl_conv.h"
#include "cpl_vsi.h"

namespace {

// Why an output cannot be made, where its folder tells.
std::string folderWhy(const char* path) {
    // A missing folder is tested first, since access() fails on it too and would blame
    // permissions.
    const std::string folder = CPLGetDirname(path);
    VSIStatBufL stat;
    if (VSIStatL(folder.c_str(), &stat) != 0) return " (its folder " + folder + " does not exist)";
    if (!VSI_ISDIR(stat.st_mode)) return " (" + folder + " is not a folder)";
    if (access(folder.c_str(), W_OK) != 0) return " (its folder " + folder + " cannot be written to)";
    return {};
}

}  // namespace

void reportReason(CPLErrorNum number, const char* path, formats::Reason reason) {
    const formats::ReasonText& text = formats::reasonText(reason);
    const std::string why = reason == formats::Reason::OutputCreate ? folderWhy(path) : std::string();
    CPLError(CE_Failure, number, "%s: %s%s%s%s", path, text.english, why.c_str(), *text.japanese ? "\n" : "",
             text.japanese);
}
