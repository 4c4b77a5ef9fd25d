#include "gdal/quillon_scratch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cpl_error.h"
#include "formats/file_io.h"
#include "gdal/quillon_errors.h"

VSILFILE* QuillonScratch::open(const formats::QuillonHeader& header) {
    // A file without a name, which nothing outlasts, not even a power cut; GDAL opens it again
    // through the process's descriptor table.
    VSILFILE* fp = nullptr;
    int fd = ::open(formats::folderOf(target_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        fp = VSIFOpenL(("/proc/self/fd/" + std::to_string(fd)).c_str(), "r+b");
        close(fd);
    }
    if (fp == nullptr) {
        // No nameless files in that folder (or no /proc): named only for as long as it takes
        // to open it, which a power cut meanwhile can leave behind.
        std::string name = formats::folderOf(target_) + "/.quillon-scratch-XXXXXX";
        fd = mkstemp(name.data());
        if (fd < 0) {
            reportReason(CPLE_OpenFailed, target_.c_str(), formats::Reason::OutputCreate);
            return nullptr;
        }
        fp = VSIFOpenL(name.c_str(), "r+b");
        unlink(name.c_str());
        close(fd);
    }
    const auto bytes = formats::makeQuillonHeader(header);
    if (fp == nullptr || VSIFWriteL(bytes.data(), 1, bytes.size(), fp) != bytes.size() ||
        VSIFTruncateL(fp, formats::quillonFileSize(header)) != 0) {
        if (fp) VSIFCloseL(fp);
        reportReason(CPLE_FileIO, target_.c_str(), formats::Reason::OutputWrite);
        return nullptr;
    }
    return fp;
}

void QuillonScratch::land(VSILFILE* scratch, const formats::QuillonHeader& header, bool writeFailed) {
    if (writeFailed) {
        reportReason(CPLE_FileIO, target_.c_str(), formats::Reason::OutputWrite);
        return;
    }
    formats::OutputTransaction transaction;
    auto output = transaction.create(target_);
    if (!output) {
        reportReason(CPLE_OpenFailed, target_.c_str(), output.reason());
        return;
    }
    constexpr size_t kChunk = size_t(4) << 20;
    std::vector<uint8_t> buffer(kChunk);
    uint64_t left = formats::quillonFileSize(header);
    if (VSIFSeekL(scratch, 0, SEEK_SET) != 0) {
        reportReason(CPLE_FileIO, target_.c_str(), formats::Reason::OutputWrite);
        return;
    }
    while (left > 0) {
        const size_t n = size_t(std::min<uint64_t>(left, kChunk));
        if (VSIFReadL(buffer.data(), 1, n, scratch) != n) {
            reportReason(CPLE_FileIO, target_.c_str(), formats::Reason::OutputWrite);
            return;
        }
        if (formats::Status s = (*output)->write(buffer.data(), n); !s) {
            reportReason(CPLE_FileIO, target_.c_str(), s.reason());
            return;
        }
        left -= n;
    }
    if (formats::Status s = transaction.commit(); !s) reportReason(CPLE_FileIO, target_.c_str(), s.reason());
}
