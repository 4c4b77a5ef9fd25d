#include "formats/file_io.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace fmt {

namespace {
// Small writes gather here; large ones go straight to the file, so this only needs to make
// small writes few.
constexpr size_t kWriteBufferSize = size_t(256) << 10;
// Outputs a transaction keeps open; finished ones beyond this are synced, named and closed, so
// an export of very many channels does not run out of open files.
constexpr int kMaxOpenOutputs = 64;
}  // namespace

// ---- InputFile ----

Expected<InputFile> InputFile::open(const std::string& path) {
    sys::InputInfo info;
    auto handle = sys::openInput(path, info);
    if (!handle) return handle.reason();
    return InputFile(*handle, info);
}

InputFile::InputFile(InputFile&& o) noexcept : handle_(o.handle_), size_(o.size_), id_(o.id_) {
    o.handle_ = sys::kNoHandle;
}

InputFile& InputFile::operator=(InputFile&& o) noexcept {
    if (this != &o) {
        if (handle_ != sys::kNoHandle) sys::closeInput(handle_);
        handle_ = o.handle_;
        size_ = o.size_;
        id_ = o.id_;
        o.handle_ = sys::kNoHandle;
    }
    return *this;
}

InputFile::~InputFile() {
    if (handle_ != sys::kNoHandle) sys::closeInput(handle_);
}

Expected<size_t> InputFile::readSome(uint64_t offset, void* buffer, size_t n) const {
    sys::Piece piece{buffer, n};
    return sys::readPieces(handle_, offset, &piece, 1);
}

Status InputFile::readAt(uint64_t offset, void* buffer, size_t n) const {
    auto got = readSome(offset, buffer, n);
    if (!got || *got != n) return Reason::ReadFailed;
    return {};
}

Status InputFile::readPieces(uint64_t offset, uint8_t* first, ptrdiff_t stride, size_t pieceBytes,
                              size_t count, size_t gapBytes) const {
    assert(gapBytes <= kMaxGap);
    if (pieceBytes == 0 && gapBytes == 0) return {};
    uint8_t gap[kMaxGap];  // what lies between pieces is read here and dropped
    sys::Piece pieces[sys::kMaxPieces];
    uint64_t position = offset;
    for (size_t i = 0; i < count;) {
        int n = 0;
        size_t bytes = 0;
        for (; i < count && n + 2 <= sys::kMaxPieces; ++i) {
            pieces[n++] = {first + static_cast<ptrdiff_t>(i) * stride, pieceBytes};
            bytes += pieceBytes;
            // None after the last piece: the file may end right after it.
            if (gapBytes > 0 && i + 1 < count) {
                pieces[n++] = {gap, gapBytes};
                bytes += gapBytes;
            }
        }
        auto got = sys::readPieces(handle_, position, pieces, n);
        if (!got || *got != bytes) return Reason::ReadFailed;
        position += bytes;
    }
    return {};
}

bool InputFile::isSameFileAs(const std::string& path) const {
    FileId other;
    return sys::identify(path, other) && other == id_;
}

// ---- Output names ----

bool identify(const std::string& path, FileId& id) { return sys::identify(path, id); }

Expected<OutputName> identifyOutput(const std::string& name) {
    auto target = sys::resolveTarget(name);
    if (!target) return target.reason();
    return OutputName{target->canonical, target->exists, target->id};
}

bool sameFile(const OutputName& a, const OutputName& b) {
    return a.canonical == b.canonical || (a.exists && b.exists && a.id == b.id);
}

bool sameFile(const OutputName& output, const InputFile& input) { return output.exists && output.id == input.id(); }

// ---- OutputFile ----

OutputFile::OutputFile(OutputTransaction& owner, std::string name, sys::Target target, sys::Handle handle,
                       std::string temp)
    : owner_(owner), name_(std::move(name)), target_(std::move(target)), handle_(handle), temp_(std::move(temp)),
      buffer_(new uint8_t[kWriteBufferSize]) {}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (handle_ != sys::kNoHandle) {
        (void)sys::closeOutput(handle_);
        --owner_.openHandles_;
    }
    handle_ = sys::kNoHandle;
    if (!temp_.empty()) sys::removeName(temp_);
    temp_.clear();
    if (!backup_.empty()) sys::removeName(backup_);
    backup_.clear();
}

Status OutputFile::flushBuffer() {
    if (used_ > 0 && !failed_) {
        sys::Piece piece{buffer_.get(), used_};
        if (!sys::writePieces(handle_, &piece, 1)) failed_ = true;
    }
    used_ = 0;
    return failed_ ? Status(Reason::OutputWrite) : Status();
}

Status OutputFile::write(const void* data, size_t n) {
    if (failed_ || !buffer_) return Reason::OutputWrite;
    const auto* p = static_cast<const uint8_t*>(data);
    if (used_ + n <= kWriteBufferSize) {
        std::memcpy(buffer_.get() + used_, p, n);
        used_ += n;
        return {};
    }
    if (Status s = flushBuffer(); !s) return s;
    if (n >= kWriteBufferSize) {
        sys::Piece piece{const_cast<uint8_t*>(p), n};
        if (!sys::writePieces(handle_, &piece, 1)) failed_ = true;
        return failed_ ? Status(Reason::OutputWrite) : Status();
    }
    std::memcpy(buffer_.get(), p, n);
    used_ = n;
    return {};
}

Status OutputFile::writePieces(const uint8_t* first, ptrdiff_t stride, size_t pieceBytes, size_t count,
                               size_t fillBytes) {
    static const uint8_t zeros[kMaxFill] = {};
    assert(fillBytes <= kMaxFill);
    if (failed_ || !buffer_) return Reason::OutputWrite;
    // Pieces that make a large write go straight to the file; a copy would cost more than the
    // calls it saves.
    const size_t total = count * (pieceBytes + fillBytes);
    if (total < kWriteBufferSize / 4 && used_ + total <= kWriteBufferSize) {
        for (size_t i = 0; i < count; ++i) {
            std::memcpy(buffer_.get() + used_, first + static_cast<ptrdiff_t>(i) * stride, pieceBytes);
            std::memcpy(buffer_.get() + used_ + pieceBytes, zeros, fillBytes);
            used_ += pieceBytes + fillBytes;
        }
        return {};
    }
    if (Status s = flushBuffer(); !s) return s;
    sys::Piece pieces[sys::kMaxPieces];
    for (size_t i = 0; i < count;) {
        int n = 0;
        for (; i < count && n + 2 <= sys::kMaxPieces; ++i) {
            pieces[n++] = {const_cast<uint8_t*>(first + static_cast<ptrdiff_t>(i) * stride), pieceBytes};
            if (fillBytes > 0) pieces[n++] = {const_cast<uint8_t*>(zeros), fillBytes};
        }
        if (!sys::writePieces(handle_, pieces, n)) {
            failed_ = true;
            return Reason::OutputWrite;
        }
    }
    return {};
}

Status OutputFile::finish() {
    if (!buffer_) return failed_ ? Status(Reason::OutputWrite) : Status();
    Status s = flushBuffer();
    buffer_.reset();
    if (!s) return s;
    if (owner_.openHandles_ > kMaxOpenOutputs) return park();
    return {};
}

Status OutputFile::park() {
    if (handle_ == sys::kNoHandle) return {};
    Status s = sys::syncData(handle_);
    if (s) s = sys::nameTemporary(handle_, target_, temp_);
    Status closed = sys::closeOutput(handle_);
    handle_ = sys::kNoHandle;
    --owner_.openHandles_;
    if (!s) return s;
    if (!closed) return closed;
    return {};
}

// ---- OutputTransaction ----

OutputTransaction::~OutputTransaction() {
    // Removed newest first; an output still open is never under its target's name.
    while (!files_.empty()) files_.pop_back();
}

Expected<OutputFile*> OutputTransaction::create(const std::string& name) {
    auto target = sys::resolveTarget(name);
    if (!target) return target.reason();
    const OutputName asked{target->canonical, target->exists, target->id};
    for (const auto& f : files_)
        if (sameFile(asked, OutputName{f->target_.canonical, f->target_.exists, f->target_.id}))
            return Reason::OutputNamedTwice;
    std::string temp;
    auto handle = sys::createTemporary(*target, temp);
    if (!handle) return handle.reason();
    files_.push_back(std::unique_ptr<OutputFile>(new OutputFile(*this, name, std::move(*target), *handle, std::move(temp))));
    ++openHandles_;
    return files_.back().get();
}

void OutputTransaction::rollBack() {
    // Newest first, so a name replaced twice would end with its oldest file.
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
        OutputFile& f = **it;
        if (!f.renamed_) continue;
        if (!f.backup_.empty()) {
            // Should even this fail, the older file stays under its second name, never lost.
            (void)sys::replace(f.backup_, f.target_.path);
            f.backup_.clear();
        } else {
            sys::removeName(f.target_.path);
        }
        f.renamed_ = false;
    }
    files_.clear();
}

Status OutputTransaction::commit() {
    // Every output complete, on the disk, closed and named before any target changes.
    for (auto& f : files_) {
        Status s = f->finish();
        if (s) s = f->park();
        if (!s) {
            files_.clear();
            return s;
        }
    }
    // Where more than one name changes, each older file is kept under a second name until the
    // last rename, so a rename that fails part way can give the earlier names back their files.
    if (files_.size() > 1) {
        for (auto& f : files_) {
            if (!f->target_.exists) continue;
            if (Status s = sys::keepOlder(f->target_.path, f->backup_); !s) {
                files_.clear();
                return s;
            }
        }
    }
    for (auto& f : files_) {
        if (Status s = sys::replace(f->temp_, f->target_.path); !s) {
            rollBack();
            return s;
        }
        f->temp_.clear();
        f->renamed_ = true;
    }
    // The new names on the disk too; a folder once is enough.
    std::vector<std::string> folders;
    for (auto& f : files_) {
        const std::string folder = folderOf(f->target_.canonical);
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
        folders.push_back(folder);
        (void)sys::syncFolderOf(f->target_.path);
    }
    files_.clear();  // the backups go; every output stays under its name
    return {};
}

}  // namespace fmt
