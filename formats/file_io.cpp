#include "formats/file_io.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstring>
#include <thread>

namespace formats {

namespace {
// Small writes gather here; large ones go straight to the file, so this only needs to make
// small writes few.
constexpr size_t kWriteBufferSize = size_t(256) << 10;
// Outputs a transaction keeps open; finished ones beyond this are synced, named and closed, so
// an export of very many channels does not run out of open files.
constexpr int kMaxOpenOutputs = 64;

// A failure of an output's file: named after the output where the system call had only its
// handle to go by.
Status blame(Status s, const std::string& name) {
    if (s || s.cause().code == 0 || !s.cause().path.empty()) return s;
    sys::noteFailure(name, s.cause().code);
    return Status(s.reason(), {name, s.cause().code});
}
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

bool identify(const std::string& path, FileId& id) {
    sys::clearFailure();
    return sys::identify(path, id);
}

Expected<FileId> identify(const std::string& path) {
    FileId id;
    if (!identify(path, id)) return Reason::ReadFailed;
    return id;
}

Expected<OutputName> identifyOutput(const std::string& name) {
    sys::clearFailure();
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
    : owner_(owner), name_(std::move(name)), target_(std::move(target)), handle_(handle, owner.openOutputs_),
      temp_(std::move(temp)), buffer_(new uint8_t[kWriteBufferSize]) {}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    (void)handle_.close();  // only ever before the output is in place: it goes anyway
    // A hidden name of ours that cannot be removed is told with the commit's notes, for what it
    // holds. An older file moved aside is never removed here: only a commit that succeeded
    // drops it, and a rollback moves it back.
    if (!temp_.empty() && !sys::removeName(temp_)) owner_.notes_.leftovers.push_back({Leftover::Temporary, temp_});
    temp_.clear();
    if (older_ == Older::Linked && !sys::removeName(backup_))
        owner_.notes_.leftovers.push_back({Leftover::OlderFile, backup_});
    backup_.clear();
    older_ = Older::None;
}

Status OutputFile::flushBuffer() {
    if (used_ > 0 && stage_ != Stage::Failed) {
        sys::Piece piece{buffer_.get(), used_};
        if (!blame(sys::writePieces(handle_.get(), &piece, 1), name_)) stage_ = Stage::Failed;
    }
    used_ = 0;
    return stage_ == Stage::Failed ? Status(Reason::OutputWrite) : Status();
}

std::string OutputFile::reopenPath() const {
    if (stage_ != Stage::Finished || !handle_.isOpen()) return {};
    return sys::reopenPath(handle_.get());
}

Status OutputFile::write(const void* data, size_t n) {
    if (stage_ == Stage::Failed || !buffer_) return Reason::OutputWrite;
    const auto* p = static_cast<const uint8_t*>(data);
    if (used_ + n <= kWriteBufferSize) {
        std::memcpy(buffer_.get() + used_, p, n);
        used_ += n;
        return {};
    }
    if (Status s = flushBuffer(); !s) return s;
    if (n >= kWriteBufferSize) {
        sys::Piece piece{const_cast<uint8_t*>(p), n};
        if (!blame(sys::writePieces(handle_.get(), &piece, 1), name_)) stage_ = Stage::Failed;
        return stage_ == Stage::Failed ? Status(Reason::OutputWrite) : Status();
    }
    std::memcpy(buffer_.get(), p, n);
    used_ = n;
    return {};
}

Status OutputFile::writePieces(const uint8_t* first, ptrdiff_t stride, size_t pieceBytes, size_t count,
                               size_t fillBytes) {
    static const uint8_t zeros[kMaxFill] = {};
    assert(fillBytes <= kMaxFill);
    if (stage_ == Stage::Failed || !buffer_) return Reason::OutputWrite;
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
        if (!blame(sys::writePieces(handle_.get(), pieces, n), name_)) {
            stage_ = Stage::Failed;
            return Reason::OutputWrite;
        }
    }
    return {};
}

Status OutputFile::finish() {
    if (stage_ != Stage::Writing) return stage_ == Stage::Failed ? Status(Reason::OutputWrite) : Status();
    Status s = flushBuffer();
    buffer_.reset();
    if (!s) {
        stage_ = Stage::Failed;
        return s;
    }
    stage_ = Stage::Finished;
    if (owner_.openOutputs_ > kMaxOpenOutputs) return park();
    return {};
}

Status OutputFile::sync() {
    if (stage_ == Stage::Failed) return Reason::OutputWrite;
    if (stage_ != Stage::Finished) return {};
    if (Status s = blame(sys::syncData(handle_.get()), name_); !s) return s;
    stage_ = Stage::OnDisk;
    return {};
}

Status OutputFile::park() {
    // Beyond the open files a transaction keeps, an output waits closed: under a hidden name,
    // the one case where a temporary is named before the commit.
    Status s = sync();
    if (s) s = sys::nameTemporary(handle_.get(), target_, temp_);
    if (!s) return s;
    return handle_.close();
}

Status OutputFile::lookAgain(sys::Target now) {
    if (now.canonical != target_.canonical) return Reason::OutputCreate;  // it leads elsewhere now
    target_ = std::move(now);
    return sys::takeLook(handle_.get(), temp_, target_);
}

Status OutputFile::place(CommitNotes& notes) {
    // A name nobody had is taken only while still free; a file there is replaced in one step.
    // An older file moved aside has left its name free for the output.
    const bool over = target_.exists && older_ != Older::MovedAside;
    Status s = handle_.passTo([&](sys::Handle& file) {
        return over ? sys::placeOver(file, temp_, target_) : sys::placeNew(file, temp_, target_);
    });
    if (!s) return s;
    stage_ = Stage::InPlace;
    // In place, but a second name of it stayed (a file system without nameless files).
    if (!temp_.empty() && !sys::removeName(temp_)) notes.leftovers.push_back({Leftover::Temporary, temp_});
    temp_.clear();
    return {};
}

void OutputFile::dropOlder(CommitNotes& notes) {
    if (older_ != Older::None && !sys::removeName(backup_)) notes.leftovers.push_back({Leftover::OlderFile, backup_});
    backup_.clear();
    older_ = Older::None;
}

void OutputFile::giveBackOlder(std::vector<Unrestored>& unrestored) {
    const bool inPlace = stage_ == Stage::InPlace;
    if (inPlace && !target_.exists) {
        // A name this commit made: it held nothing.
        if (!sys::removeName(target_.path)) unrestored.push_back({target_.path, {}});
        return;
    }
    // (An older file without a second name is only ever the single output's, which is in place
    // only when the commit has succeeded.)
    if (!(inPlace || older_ == Older::MovedAside) || older_ == Older::None || older_ == Older::Planned) return;
    // The older file takes its name back, in place of the output or where it was free. One that
    // cannot stays under its hidden name, never removed.
    if (!sys::replace(backup_, target_.path)) unrestored.push_back({target_.path, backup_, inPlace});
    backup_.clear();
    older_ = Older::None;
}

// ---- OutputTransaction ----

OutputTransaction::~OutputTransaction() { clear(); }

void OutputTransaction::clear() {
    // Removed newest first; an output not yet in place is never under its target's name.
    while (!files_.empty()) files_.pop_back();
    unlockFolders(lockedFolders_);
}

Expected<OutputFile*> OutputTransaction::create(const std::string& name) {
    sys::clearFailure();
    auto target = sys::resolveTarget(name);
    if (!target) return target.reason();
    const OutputName asked{target->canonical, target->exists, target->id};
    for (const auto& f : files_)
        if (sameFile(asked, OutputName{f->target_.canonical, f->target_.exists, f->target_.id}))
            return Reason::OutputNamedTwice;
    // A folder that can be written but not read (a drop box) cannot be locked for the commit:
    // refused before any byte is written.
    FileId folderId;
    auto folderLock = sys::openFolderLock(folderOf(target->canonical), folderId);
    if (!folderLock) return Reason::OutputFolderUnreadable;
    sys::unlockFolder(*folderLock);
    std::string temp;
    auto handle = sys::createTemporary(*target, temp);
    if (!handle) return handle.reason();
    // Counted among the open outputs from here.
    files_.push_back(std::unique_ptr<OutputFile>(new OutputFile(*this, name, std::move(*target), *handle, std::move(temp))));
    return files_.back().get();
}

CommitResult OutputTransaction::commit(const std::function<void()>& checkpoint,
                                       const std::function<void(const std::string&)>& waiting) {
    CommitResult result;
    result.status = commitSteps(checkpoint, waiting);
    if (!result.status) result.cause = sys::lastFailure();  // noted where the step failed
    result.notes = notes_;
    result.unrestored = unrestored_;
    result.unchecked = unchecked_;
    if (!result.status && result.reason() == Reason::OutputsMixed) result.records = record_.paths();
    return result;
}

Status OutputTransaction::commitSteps(const std::function<void()>& checkpoint,
                                      const std::function<void(const std::string&)>& waiting) {
    startCommit();
    try {
        // Until the first name changes, a failure or a stop removes what the transaction made
        // and gives back every older file moved aside.
        if (Status s = prepare(checkpoint, waiting); !s) return giveBack(s);
    } catch (...) {
        // Stopped: every older file moved aside steps back. One that cannot leaves a name
        // without its file, which the stop must not hide: the commit fails as mixed instead.
        if (!rollBack()) return Reason::OutputsMixed;
        dropRecord();
        throw;
    }
    // A failure part way gives every name replaced so far its older file back.
    if (Status s = placeOutputs(); !s) return giveBack(s);
    settle();
    return {};
}

void OutputTransaction::startCommit() {
    notes_ = {};
    unrestored_.clear();
    record_ = {};
    sys::clearFailure();
}

Status OutputTransaction::prepare(const std::function<void()>& checkpoint,
                                  const std::function<void(const std::string&)>& waiting) {
    if (Status s = syncOutputs(checkpoint); !s) return s;
    if (Status s = lockFolders(waiting); !s) return s;
    if (Status s = lookAgain(); !s) return s;
    if (Status s = keepOlderFiles(); !s) return s;
    // The last chance to stop: nothing has changed yet.
    if (checkpoint) checkpoint();
    return {};
}

Status OutputTransaction::syncOutputs(const std::function<void()>& checkpoint) {
    // Every output complete and on the disk before any name changes; a stop asked for meanwhile
    // leaves nothing behind.
    for (auto& f : files_) {
        if (checkpoint) checkpoint();
        Status s = f->finish();
        if (s) s = f->sync();
        if (!s) return s;
    }
    if (checkpoint) checkpoint();
    return {};
}

Status OutputTransaction::lockFolders(const std::function<void(const std::string&)>& waiting) {
    // One commit at a time in these folders, among conversions that share any of them: each
    // folder locked once whatever its spellings (links, bind mounts, letter cases), all in the
    // order of their identities, so two commits never wait on each other.
    std::vector<std::string> paths;
    for (auto& f : files_) paths.push_back(folderOf(f->target_.canonical));
    std::vector<LockedFolder> locked;
    if (Status s = formats::lockFolders(paths, waiting, locked); !s) return s;
    folders_.clear();
    fileFolder_.clear();
    for (const auto& l : locked) folders_.push_back(l.path);
    for (const auto& path : paths) {
        FileId id;
        size_t k = 0;
        if (sys::identify(path, id))
            while (k + 1 < locked.size() && !(locked[k].id == id)) ++k;
        fileFolder_.push_back(k);
    }
    lockedFolders_ = std::move(locked);
    return {};
}

Status OutputTransaction::lookAgain() {
    // Each name looked at once more under the locks: another conversion may have replaced its
    // file (or made it) since; each temporary takes the look of the file it will replace.
    for (auto& f : files_) {
        auto now = sys::resolveTarget(f->name_);
        if (!now) {
            unchecked_ = f->name_;
            return now.reason();
        }
        if (Status s = f->lookAgain(std::move(*now)); !s) return s;
    }
    return {};
}

Status OutputTransaction::keepOlderFiles() {
    // Where more than one name changes, each older file is kept (as itself, under a second
    // name) until the last rename, so a rename that fails part way can give the earlier names
    // back their files.
    if (files_.size() <= 1) return {};
    // What follows written down and on the disk first, so a cut at any point can be put right.
    return writeIntent();
}

Status OutputTransaction::placeOutputs() {
    for (auto& f : files_)
        if (Status s = f->place(notes_); !s) return s;
    return {};
}

void OutputTransaction::settle() {
    // From here the outputs are in place and stay: what cannot be done is told, not undone.
    for (const auto& folder : folders_)
        if (!sys::syncFolderOf(folder + "/.")) notes_.unsyncedFolders.push_back(folder);
    for (auto& f : files_) f->dropOlder(notes_);
    // The older files' second names gone for good before the record that accounts for them goes:
    // a cut in between leaves the record, never hidden names no record tells of.
    if (!record_.paths().empty())
        for (const auto& folder : folders_) (void)sys::syncFolderOf(folder + "/.");
    removeRecord();
    clear();
}

Status OutputTransaction::giveBack(Status failure) {
    if (!rollBack()) return Reason::OutputsMixed;
    dropRecord();
    return failure;
}

bool OutputTransaction::rollBack() {
    // Newest first, so a name replaced twice would end with its oldest file.
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) (*it)->giveBackOlder(unrestored_);
    const bool restored = unrestored_.empty();
    clear();
    return restored;
}

void OutputTransaction::dropRecord() {
    for (const auto& folder : folders_) (void)sys::syncFolderOf(folder + "/.");
    removeRecord();
}

void OutputTransaction::removeRecord() {
    if (!record_.remove())
        for (const auto& path : record_.paths()) notes_.leftovers.push_back({Leftover::Temporary, path});
}

}  // namespace formats
