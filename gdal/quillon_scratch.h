#pragma once
// Where new Quillon files are written. A real file goes through the conversions' output
// transaction: a temporary beside its name, synced, renamed at the commit, together with its side
// file (NAME.qln.aux.xml) when there is one. A name in GDAL's virtual file systems (/vsimem/,
// /vsizip/, /vsis3/...) goes through GDAL's own file layer, with the durability that system has.
//
// A dataset made by Create has its samples written in any order straight into the output
// transaction's own temporary (nameless until the commit, reopened through /proc/self/fd), or, on
// a virtual file system that takes writes in any order, into the target itself.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cpl_vsi.h"
#include "formats/file_io.h"
#include "formats/quillon.h"
#include "formats/quillon_side_file.h"

// True for names in GDAL's virtual file systems.
bool isVirtualName(const std::string& name);

class QuillonOutput {
public:
    explicit QuillonOutput(std::string target) : target_(std::move(target)) {}
    ~QuillonOutput();
    // Reported failures give false.
    bool open();
    bool write(const void* data, size_t n);
    // After the last write(): the temporary opened for writes in any order; nullptr after a
    // reported error.
    VSILFILE* reopen();
    // Gives the side file's text again with the identity the new file has under its name.
    using SideTextWith = std::function<std::string(const std::string& identity)>;
    // The .qln and its side file (none if sideText is empty: an older one there is removed). A
    // real file's side file then records the file's identity (sideTextWith), so that opening
    // it need not read the whole file.
    bool commit(const std::string& sideText, const SideTextWith& sideTextWith = nullptr);

private:
    std::string target_;
    formats::OutputTransaction transaction_;
    formats::OutputFile* output_ = nullptr;
    VSILFILE* fp_ = nullptr;
    bool committed_ = false;
};

class QuillonScratch {
public:
    explicit QuillonScratch(std::string target) : target_(std::move(target)) {}

    // The file the samples are written into (the output's temporary), holding the header and a
    // body of zeros; nullptr after a reported error.
    VSILFILE* open(const formats::QuillonHeader& header);
    // Lands the samples and side file under the target's name unless a write failed; closes fp
    // and reports what went wrong.
    void land(VSILFILE* fp, const formats::QuillonHeader& header, bool writeFailed, const std::string& sideText,
              const QuillonOutput::SideTextWith& sideTextWith);

    // Closes fp; nothing lands.
    void discard(VSILFILE* fp);

private:
    // A real file's side file, when there is none yet, is laid down at once as a record that
    // names no contents (set aside if the dataset never lands): a program that removes a side
    // file appearing while it closes a dataset it wrote (QGIS's Save As) then finds one there
    // before and leaves it. The commit replaces it.
    void layPlaceholder();
    // Removes the placeholder unless something else has taken its name.
    void removePlaceholder();

    std::string target_;
    bool inPlace_ = false;  // the target itself, on a virtual file system
    std::optional<formats::FileIdentity> placeholder_;
    std::unique_ptr<QuillonOutput> output_;
};
