#pragma once
// Where a dataset made by Create keeps its samples while GDAL writes them in any order: a file
// with no name in the target's folder, laid out as the Quillon file will be. Closed, the
// dataset lands it through the output transaction, so the target's name gets the whole file or
// nothing.
#include <string>

#include "cpl_vsi.h"
#include "formats/quillon.h"

class QuillonScratch {
public:
    explicit QuillonScratch(std::string target) : target_(std::move(target)) {}

    // The scratch file, holding the header and a body of zeros; nullptr after a reported error.
    VSILFILE* open(const formats::QuillonHeader& header);
    // Copies the scratch file to the target through the output transaction, unless a write to
    // it failed; reports what went wrong.
    void land(VSILFILE* scratch, const formats::QuillonHeader& header, bool writeFailed);

private:
    std::string target_;
};
