/*
 * Writes a new file in one of two ways, chosen by its name. A virtual name is written directly
 * through GDAL's file layer and removed again on failure; any other goes into a transaction's
 * temporary, which takes the name at the commit together with its side file. QuillonOutput writes
 * from start to end: open(), write(), then commit(). QuillonScratch serves writing in any order:
 * its open() hands out a handle to a file of full size, and land() or discard() must end it, since
 * both close that handle.
 */
#include "gdal/quillon_scratch.h"


#include <algorithm>
#include <cerrno>
#include <cstring>


#include "cpl_conv.h"
#include "cpl_error.h"
#include "cpl_string.h"
#include "cpl_vsi_error.h"
#include "formats/quillon_side_file.h"
#include "gdal/quillon_errors.h"

namespace {

// Why GDAL's file layer could not make a name: its own last message, or the system's.
std::string vsiWhy() {
    // The answer is only as fresh as the last reset: callers clear GDAL's message and errno before
    // they open, or an older failure would be given as the reason.
    const char* message = VSIGetLastErrorMsg();
    if (message && *message) return message;
    if (errno != 0) return strerror(errno);
    return "this virtual file system does not take new files there";
}

void reportVirtual(const std::string& name, const char* what) {
    CPLError(CE_Failure, CPLE_OpenFailed, "%s: %s through GDAL's virtual file layer: %s", name.c_str(), what,
             vsiWhy().c_str());
}

bool writeWhole(const std::string& name, const std::string& text) {
    VSIErrorReset();
    errno = 0;
    VSILFILE* fp = VSIFOpenExL(name.c_str(), "wb", TRUE);
    if (fp == nullptr) {
        reportVirtual(name, "cannot be created");
        return false;
    }
    const bool written = VSIFWriteL(text.data(), 1, text.size(), fp) == text.size();
    // The close comes first in the test so that the handle is released even after a short write.
    // Its result counts as well, because buffered bytes may fail only then.
    if (VSIFCloseL(fp) != 0 || !written) {
        reportVirtual(name, "cannot be written");
        VSIUnlink(name.c_str());
        return false;
    }
    return true;
}

// Standard output has no name to remove and no place beside it for a side file, so callers skip
// both.
bool isStandardOutput(const std::string& name) { return STARTS_WITH(name.c_str(), "/vsistdout"); }

// An older side file under the target's name goes when the new file has none.
void removeOldSideFile(const std::string& target) {
    const std::string side = target + ".aux.xml";
    VSIStatBufL stat;
    if (VSIStatL(side.c_str(), &stat) == 0) VSIUnlink(side.c_str());
}

}  // namespace

// Decides between the two ways of writing: /vsimem/a.qln is virtual, /data/a.qln is not.
bool isVirtualName(const std::string& name) { return STARTS_WITH(name.c_str(), "/vsi"); }

// fp_ is still set only when a virtual output never reached commit(), so what was written so far
// is removed. A disk output leaves its temporary to transaction_.
QuillonOutput::~QuillonOutput() {
    if (fp_) {
        VSIFCloseL(fp_);
        if (!committed_ && !isStandardOutput(target_)) VSIUnlink(target_.c_str());
    }
}

// On success exactly one of fp_ (virtual) and output_ (disk) is set, and the other methods choose
// their branch by fp_.
bool QuillonOutput::open() {
    if (isVirtualName(target_)) {
        VSIErrorReset();
        errno = 0;
        fp_ = VSIFOpenExL(target_.c_str(), "wb", TRUE);
        if (fp_ == nullptr) reportVirtual(target_, "cannot be created");
        return fp_ != nullptr;
    }
    auto output = transaction_.create(target_);
    if (!output) {
        reportReason(CPLE_OpenFailed, target_.c_str(), output.reason());
        return false;
    }
    output_ = *output;
    return true;
}

// Needs a successful open(): with fp_ null, output_ is used unchecked.
bool QuillonOutput::write(const void* data, size_t n) {
    if (fp_) {
        if (VSIFWriteL(data, 1, n, fp_) == n) return true;
        reportVirtual(target_, "cannot be written");
        return false;
    }
    if (formats::Status s = output_->write(data, n); !s) {
        reportReason(CPLE_FileIO, target_.c_str(), s.reason());
        return false;
    }
    return true;
}

// Ends the sequential writing of a disk output and opens its temporary for access in any order.
// The caller closes that handle, while a virtual one stays with this object.
VSILFILE* QuillonOutput::reopen() {
    if (fp_) return fp_;  // virtual: open already
    if (formats::Status s = output_->finish(); !s) {
        reportReason(CPLE_FileIO, target_.c_str(), s.reason());
        return nullptr;
    }
    const std::string path = output_->reopenPath();
    // The mode r+b keeps the bytes written so far; a w mode would empty the file.
    VSILFILE* fp = path.empty() ? nullptr : VSIFOpenL(path.c_str(), "r+b");
    if (fp == nullptr) reportReason(CPLE_OpenFailed, target_.c_str(), formats::Reason::OutputCreate);
    return fp;
}

namespace {

// After the commit: the side file written again with the identity the file has under its name
// (the rename gave it a new change time). Should that fail, the side file still holds the
// fingerprint, and opening hashes the file instead.
void recordIdentity(const std::string& target, const QuillonOutput::SideTextWith& sideTextWith) {
    const auto identity = formats::identityOfPath(target);
    if (!sideTextWith || !identity || !formats::identitySettled(*identity)) return;
    const std::string text = sideTextWith(identity->text());
    if (text.empty()) return;
    // This needs a transaction of its own, as the one that placed the file is already committed. A
    // failure is only a debug message because the new file is complete without it.
    formats::OutputTransaction transaction;
    auto side = transaction.create(formats::quillonSideFileName(target));
    if (!side || !(*side)->write(text.data(), text.size()) || !transaction.commit())
        CPLDebug("Quillon", "%s: the side file keeps no identity: opening it hashes the file", target.c_str());
}

}  // namespace

bool QuillonOutput::commit(const std::string& sideText, const SideTextWith& sideTextWith) {
    if (fp_) {
        // Cleared before the close, so that the destructor does not close the handle a second
        // time.
        VSILFILE* fp = fp_;
        fp_ = nullptr;
        if (VSIFCloseL(fp) != 0) {
            reportVirtual(target_, "cannot be written");
            if (!isStandardOutput(target_)) VSIUnlink(target_.c_str());
            return false;
        }
        committed_ = true;
        if (isStandardOutput(target_)) {
            if (!sideText.empty())
                CPLError(CE_Warning, CPLE_NotSupported,
                         "%s: standard output takes no side file: georeferencing, nodata and the sample type "
                         "are not kept",
                         target_.c_str());
            return true;
        }
        if (sideText.empty()) {
            removeOldSideFile(target_);
            return true;
        }
        return writeWhole(target_ + ".aux.xml", sideText);
    }
    // The side file joins the data file's transaction, so a failure here returns before either has
    // taken its name.
    if (!sideText.empty()) {
        const std::string sideName = target_ + ".aux.xml";
        auto side = transaction_.create(sideName);
        if (!side) {
            reportReason(CPLE_OpenFailed, sideName.c_str(), side.reason());
            return false;
        }
        if (formats::Status s = (*side)->write(sideText.data(), sideText.size()); !s) {
            reportReason(CPLE_FileIO, sideName.c_str(), s.reason());
            return false;
        }
    }
    if (formats::Status s = transaction_.commit(); !s) {
        reportReason(CPLE_FileIO, target_.c_str(), s.reason());
        return false;
    }
    // An old side file is removed only after the commit has succeeded; removed earlier, it would
    // be lost even when the new file never lands.
    committed_ = true;
    if (sideText.empty()) removeOldSideFile(target_);
    else recordIdentity(target_, sideTextWith);
    return true;
}

void QuillonScratch::layPlaceholder() {
    if (!CPLTestBool(CPLGetConfigOption("GDAL_PAM_ENABLED", "YES"))) return;  // GDAL keeps no side files
    const std::string side = formats::quillonSideFileName(target_);
    std::string why;
    // Whatever already has the name is left alone. placeholder_ then stays empty, and
    // removePlaceholder() does nothing.
    if (formats::pathKind(side, why) != formats::PathKind::None) return;
    // A record that names no contents: set aside, with a warning, should it outlive this dataset.
    const std::string text = std::string("<PAMDataset>\n  <Metadata domain=\"") + formats::kSideFileDomain +
                             "\"/>\n</PAMDataset>\n";
    formats::OutputTransaction transaction;
    auto output = transaction.create(side);
    if (!output || !(*output)->write(text.data(), text.size()) || !transaction.commit()) return;
    // Taken after the commit, under the final name, so that removePlaceholder() can compare like
    // with like.
    placeholder_ = formats::identityOfPath(side);
}

void QuillonScratch::removePlaceholder() {
    if (!placeholder_) return;
    const std::string side = formats::quillonSideFileName(target_);
    const auto now = formats::identityOfPath(side);
    // A different identity means that the file was replaced or changed since, so it is no longer
    // ours to remove.
    if (now && now->text() == placeholder_->text()) VSIUnlink(side.c_str());
    placeholder_.reset();
}

VSILFILE* QuillonScratch::open(const formats::QuillonHeader& header) {
    VSILFILE* fp = nullptr;
    const auto bytes = formats::makeQuillonHeader(header);
    if (isVirtualName(target_)) {
        // Asked before the open, because opening for writing would already create or empty the
        // target.
        if (!VSISupportsRandomWrite(target_.c_str(), false)) {
            CPLError(CE_Failure, CPLE_NotSupported,
                     "%s: this virtual file system takes files written from start to end only, and Create writes "
                     "in any order: write a copy instead (gdal_translate, or CreateCopy)",
                     target_.c_str());
            return nullptr;
        }
        VSIErrorReset();
        errno = 0;
        fp = VSIFOpenExL(target_.c_str(), "w+b", TRUE);
        if (fp == nullptr) {
            reportVirtual(target_, "cannot be created");
            return nullptr;
        }
        // Set before the first write, since discard() removes the target only when this is set.
        inPlace_ = true;
        if (VSIFWriteL(bytes.data(), 1, bytes.size(), fp) != bytes.size()) {
            discard(fp);
            reportVirtual(target_, "cannot be written");
            return nullptr;
        }
    } else {
        output_ = std::make_unique<QuillonOutput>(target_);
        // The order matters: the header goes in through the sequential output, then reopen()
        // finishes that and gives the handle for the samples. fp stays null if any step fails.
        if (!output_->open() || !output_->write(bytes.data(), bytes.size()) || (fp = output_->reopen()) == nullptr) {
            output_.reset();  // nothing lands
            return nullptr;
        }
        layPlaceholder();
    }
    // The body reads as zeros until GDAL writes it, and takes no disk space before that.
    if (VSIFTruncateL(fp, formats::quillonFileSize(header)) != 0) {
        discard(fp);
        reportReason(CPLE_FileIO, target_.c_str(), formats::Reason::OutputWrite);
        return nullptr;
    }
    return fp;
}

// Takes over fp and closes it in every case, before the commit, so that buffered samples are in
// the temporary when it takes its name. A failed close is treated like a failed write: nothing is
// kept under the target's name.
void QuillonScratch::land(VSILFILE* fp, const formats::QuillonHeader& /*header*/, bool writeFailed,
                          const std::string& sideText, const QuillonOutput::SideTextWith& sideTextWith) {
    const bool closed = VSIFCloseL(fp) == 0;
    if (inPlace_) {
        if (writeFailed || !closed) {
            reportVirtual(target_, "cannot be written");
            VSIUnlink(target_.c_str());
            return;
        }
        // A virtual file's side text is written once, without an identity, so sideTextWith is not
        // used here.
        if (sideText.empty())
            removeOldSideFile(target_);
        else
            writeWhole(target_ + ".aux.xml", sideText);
        return;
    }
    if (writeFailed || !closed) {
        output_.reset();  // the temporary goes with its transaction
        removePlaceholder();
        reportReason(CPLE_FileIO, target_.c_str(), formats::Reason::OutputWrite);
        return;
    }
    if (!output_->commit(sideText, sideTextWith)) removePlaceholder();
    // After a successful commit the placeholder has been replaced by the new side file or removed
    // as an old one, so it is only forgotten.
    placeholder_.reset();
    output_.reset();
}

// Gives up a file in either mode: output_ and the placeholder are empty for one written in place,
// and those steps then do nothing.
void QuillonScratch::discard(VSILFILE* fp) {
    VSIFCloseL(fp);
    if (inPlace_) VSIUnlink(target_.c_str());
    output_.reset();
    removePlaceholder();
}
