#include "formats/file_io.h"

#include "formats/commit_record.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace formats {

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

void OutputFile::closeHandle() {
    if (handle_ == sys::kNoHandle) return;
    (void)sys::closeOutput(handle_);  // only ever before the output is in place: it goes anyway
    handle_ = sys::kNoHandle;
    --owner_.openHandles_;
}

void OutputFile::discard() {
    closeHandle();
    // A name of ours that cannot be removed here is only ever a hidden one: the commit tells of
    // those it leaves after success.
    if (!temp_.empty()) (void)sys::removeName(temp_);
    temp_.clear();
    if (!backup_.empty()) (void)sys::removeName(backup_);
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
    if (stage_ != Stage::Writing) return failed_ ? Status(Reason::OutputWrite) : Status();
    Status s = flushBuffer();
    buffer_.reset();
    stage_ = Stage::Finished;
    if (!s) {
        failed_ = true;
        return s;
    }
    if (owner_.openHandles_ > kMaxOpenOutputs) return park();
    return {};
}

Status OutputFile::sync() {
    if (failed_) return Reason::OutputWrite;
    if (stage_ != Stage::Finished) return {};
    if (Status s = sys::syncData(handle_); !s) return s;
    stage_ = Stage::OnDisk;
    return {};
}

Status OutputFile::park() {
    // Beyond the open files a transaction keeps, an output waits closed: under a hidden name,
    // the one case where a temporary is named before the commit.
    Status s = sync();
    if (s) s = sys::nameTemporary(handle_, target_, temp_);
    if (!s) return s;
    const Status closed = sys::closeOutput(handle_);
    handle_ = sys::kNoHandle;
    --owner_.openHandles_;
    return closed;
}

Status OutputFile::place() {
    const bool open = handle_ != sys::kNoHandle;
    // A name nobody had is taken only while still free; a file there is replaced in one step.
    Status s = target_.exists ? sys::placeOver(handle_, temp_, target_) : sys::placeNew(handle_, temp_, target_);
    if (open && handle_ == sys::kNoHandle) --owner_.openHandles_;
    if (s) stage_ = Stage::InPlace;
    return s;
}

// ---- OutputTransaction ----

OutputTransaction::~OutputTransaction() {
    // Removed newest first; an output not yet in place is never under its target's name.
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
        if (f.stage_ != OutputFile::Stage::InPlace) continue;
        if (!f.target_.exists) {
            (void)sys::removeName(f.target_.path);  // a name this commit made: it held nothing
        } else if (!f.backup_.empty()) {
            // Should even this fail, the older file stays under its second name, never lost.
            (void)sys::replace(f.backup_, f.target_.path);
            f.backup_.clear();
        }
        // (An older file without a second name is only ever the single output's, which is in
        // place only when the commit has succeeded.)
    }
    files_.clear();
}

namespace {
// The folder locks of one commit, given back however it ends.
struct FolderLocks {
    std::vector<sys::Handle> held;
    ~FolderLocks() {
        for (auto it = held.rbegin(); it != held.rend(); ++it) sys::unlockFolder(*it);
    }
};
}  // namespace

Status OutputTransaction::commit(const std::function<void()>& checkpoint) {
    notes_ = {};
    auto failed = [this](Status s) {
        files_.clear();
        return s;
    };
    // Every output complete and on the disk before any name changes; a stop asked for meanwhile
    // leaves nothing behind.
    for (auto& f : files_) {
        if (checkpoint) checkpoint();
        Status s = f->finish();
        if (s) s = f->sync();
        if (!s) return failed(s);
    }
    if (checkpoint) checkpoint();

    // One commit at a time in these folders, among conversions that share any of them: each
    // folder locked, in one order, so two commits never wait on each other.
    std::vector<std::string> folders;
    for (auto& f : files_) folders.push_back(folderOf(f->target_.canonical));
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    FolderLocks locks;
    for (const auto& folder : folders) {
        auto lock = sys::lockFolder(folder);
        if (!lock) return failed(lock.reason());
        locks.held.push_back(*lock);
    }

    // Each name looked at once more under the locks: another conversion may have replaced its
    // file (or made it) since; each temporary takes the look of the file it will replace.
    for (auto& f : files_) {
        auto now = sys::resolveTarget(f->name_);
        if (!now) {
            unchecked_ = f->name_;
            return failed(now.reason());
        }
        if (now->canonical != f->target_.canonical) return failed(Reason::OutputCreate);  // it leads elsewhere now
        f->target_ = std::move(*now);
        if (Status s = sys::takeLook(f->handle_, f->temp_, f->target_); !s) return failed(s);
    }

    // Where more than one name changes, each older file is kept under a second name until the
    // last rename, so a rename that fails part way can give the earlier names back their files.
    CommitRecord record;
    if (files_.size() > 1) {
        for (auto& f : files_) {
            if (!f->target_.exists) continue;
            if (Status s = sys::keepOlder(f->target_.path, f->backup_); !s) return failed(s);
        }
        // What follows written down and on the disk first, so a cut part way can be put right.
        auto written = writeRecord(folders);
        if (!written) return failed(written.reason());
        record = std::move(*written);
    }

    for (auto& f : files_) {
        if (Status s = f->place(); !s) {
            rollBack();
            for (const auto& folder : folders) (void)sys::syncFolderOf(folder + "/.");
            record.remove();
            return s;
        }
    }

    // From here the outputs are in place and stay: what cannot be done is told, not undone.
    for (const auto& folder : folders)
        if (!sys::syncFolderOf(folder + "/.")) notes_.unsyncedFolders.push_back(folder);
    for (auto& f : files_) {
        if (!f->backup_.empty() && !sys::removeName(f->backup_)) notes_.leftovers.push_back(f->backup_);
        f->backup_.clear();
    }
    if (!record.remove()) notes_.leftovers.insert(notes_.leftovers.end(), record.paths().begin(), record.paths().end());
    files_.clear();
    return {};
}

}  // namespace formats
