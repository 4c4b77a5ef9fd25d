// The file layer on Windows: names in UTF-16 at the API, positional reads with ReadFile and an
// offset, outputs flushed with FlushFileBuffers before MoveFileExW puts them in place. Inputs
// are opened sharing reading only, so nobody can write, rename or delete them while we read.
#include "formats/file_io.h"

#include <windows.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <vector>

#include "formats/wide.h"

namespace fmt {

namespace fault {
// Bytes that writeAll may still put out before it fails as if the disk were full; a negative value
// switches the limit off. Every call of writeAll draws on the same count.
long long writeBudget = -1;
}

namespace {
// Writes that fit gather in a buffer of this size; one of this size or more that doesn't fit goes
// to the file directly.
constexpr size_t kWriteBufferSize = size_t(256) << 10;
// Small pieces are read as one run into a buffer of this size and spread from there.
constexpr size_t kStagingSize = size_t(1) << 20;
constexpr DWORD kMaxCall = DWORD(1) << 30;  // one ReadFile/WriteFile call moves at most this

// A HANDLE kept in the int the interface holds, through the run-time's descriptor table.
int toFd(HANDLE h) {
    // On success the descriptor owns the handle, so _close on it closes both. On failure the
    // handle is closed here, which leaves the caller nothing to release.
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
    if (fd < 0) ::CloseHandle(h);
    return fd;
}
HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// Every call carries its own offset, so no read depends on where an earlier one left the file
// pointer. A read that brings nothing counts as failure: the file ended before n bytes.
bool readExactly(HANDLE h, uint64_t position, uint8_t* p, size_t n) {
    while (n > 0) {
        OVERLAPPED at{};
        // The 64-bit position goes in as two halves: 0x100000010 becomes Offset 0x10 and
        // OffsetHigh 1.
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD got = 0;
        DWORD ask = static_cast<DWORD>(std::min<size_t>(n, kMaxCall));
        if (!::ReadFile(h, p, ask, &got, &at) || got == 0) return false;
        p += got;
        n -= got;
        position += got;
    }
    return true;
}

// Writes at the handle's current file pointer, so calls must come in file order.
bool writeAll(HANDLE h, const uint8_t* p, size_t n) {
    while (n > 0) {
        size_t chunk = std::min<size_t>(n, kMaxCall);
        if (fault::writeBudget >= 0) {
            if (fault::writeBudget == 0) {
                ::SetLastError(ERROR_DISK_FULL);
                return false;
            }
            // The write is cut to the budget, so part of the data lands before the failure: with
            // 10 left and n = 25, 10 bytes are written and the next round fails.
            chunk = std::min<size_t>(chunk, static_cast<size_t>(fault::writeBudget));
        }
        DWORD written = 0;
        if (!::WriteFile(h, p, static_cast<DWORD>(chunk), &written, nullptr) || written == 0) return false;
        if (fault::writeBudget >= 0) fault::writeBudget -= written;
        p += written;
        n -= written;
    }
    return true;
}

// Volume and index together tell one file from another; two names with the same pair lead to the
// same file.
struct Identity {
    uint64_t size = 0, volume = 0, index = 0;
    bool isFolder = false;
};

bool identify(HANDLE h, Identity& id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return false;
    id.size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    id.volume = info.dwVolumeSerialNumber;
    id.index = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.isFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return true;
}

// What a name refers to now, without opening it for reading or writing (so an input we hold
// open does not stand in the way). False when there is nothing of that name.
bool identifyName(const std::string& path, Identity& id) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, so that isFolder can be
    // reported for one.
    HANDLE h = ::CreateFileW(windowsPath(path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = identify(h, id);
    ::CloseHandle(h);
    return ok;
}

size_t lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }
}  // namespace

// The root keeps its separator: "out/a.bin" gives "out" and "/a.bin" gives "/", but "C:\a.bin"
// gives "C:\", because a bare "C:" means the current folder of that drive.
std::string folderOf(const std::string& path) {
    auto slash = lastSeparator(path);
    if (slash == std::string::npos) return ".";
    if (slash == 0) return path.substr(0, 1);
    if (slash == 2 && path[1] == ':') return path.substr(0, 3);  // "C:\"
    return path.substr(0, slash);
}

// ---- InputFile ----

Expected<InputFile> InputFile::open(const std::string& path) {
    HANDLE h = ::CreateFileW(windowsPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Reason::CannotOpen;
    Identity id;
    if (!identify(h, id) || id.isFolder) {
        ::CloseHandle(h);
        return Reason::CannotOpen;
    }
    int fd = toFd(h);
    // toFd has already closed h when it fails, so closing it again here would be wrong.
    if (fd < 0) return Reason::CannotOpen;
    return InputFile(fd, id.size, id.volume, id.index);
}

InputFile::InputFile(InputFile&& o) noexcept
    : fd_(o.fd_), size_(o.size_), device_(o.device_), inode_(o.inode_) {
    // The source gives up the descriptor, so its destructor doesn't close the one now held here.
    o.fd_ = -1;
}

InputFile& InputFile::operator=(InputFile&& o) noexcept {
    if (this != &o) {
        // The file held until now is closed first, or its descriptor would be lost when fd_ is
        // overwritten.
        if (fd_ >= 0) ::_close(fd_);
        fd_ = o.fd_;
        size_ = o.size_;
        device_ = o.device_;
        inode_ = o.inode_;
        o.fd_ = -1;
    }
    return *this;
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::_close(fd_);
}

// Goes on after partial reads until n bytes are in or a call brings nothing more; the count
// returned is what arrived in one unbroken stretch from offset.
size_t InputFile::readSome(uint64_t offset, void* buffer, size_t n) const {
    auto* p = static_cast<uint8_t*>(buffer);
    HANDLE h = handleOf(fd_);
    size_t done = 0;
    while (done < n) {
        OVERLAPPED at{};
        uint64_t position = offset + done;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD got = 0;
        DWORD ask = static_cast<DWORD>(std::min<size_t>(n - done, kMaxCall));
        if (!::ReadFile(h, p + done, ask, &got, &at) || got == 0) break;
        done += got;
    }
    return done;
}

Status InputFile::readPieces(uint64_t offset, uint8_t* first, ptrdiff_t stride, size_t pieceBytes,
                              size_t count, size_t gapBytes) const {
    assert(gapBytes <= kMaxGap);
    // Past this return step is at least 1, which the division for perRun relies on.
    if (count == 0 || (pieceBytes == 0 && gapBytes == 0)) return {};
    HANDLE h = handleOf(fd_);
    const size_t step = pieceBytes + gapBytes;
    // One run straight into place when the pieces lie end to end both in the file and in memory.
    if (gapBytes == 0 && stride == static_cast<ptrdiff_t>(pieceBytes))
        return readExactly(h, offset, first, pieceBytes * count) ? Status() : Status(Reason::ReadFailed);
    // Pieces of 64 KiB or more are read one by one into their places, saving the copy; the gap is
    // skipped by the offset alone.
    if (pieceBytes >= kStagingSize / 16) {
        for (size_t i = 0; i < count; ++i)
            if (!readExactly(h, offset + i * step, first + static_cast<ptrdiff_t>(i) * stride, pieceBytes))
                return Reason::ReadFailed;
        return {};
    }
    // With pieces of 3000 bytes and gaps of 4, step is 3004 and a run holds 349 pieces. A count of
    // 1000 is then read as 349, 349 and 302, the last run asking for 302 * 3004 - 4 = 907204
    // bytes.
    const size_t perRun = std::max<size_t>(1, kStagingSize / step);
    std::vector<uint8_t> staging(std::min(perRun, count) * step);
    for (size_t i = 0; i < count;) {
        size_t pieces = std::min(perRun, count - i);
        // No gap after the last piece: the file may end right after it.
        size_t bytes = pieces * step - (i + pieces == count ? gapBytes : 0);
        if (!readExactly(h, offset + i * step, staging.data(), bytes)) return Reason::ReadFailed;
        // The index is made signed before it meets stride, so a negative stride walks backwards:
        // with -300, piece 2 lands 600 bytes before first.
        for (size_t k = 0; k < pieces; ++k)
            std::memcpy(first + static_cast<ptrdiff_t>(i + k) * stride, staging.data() + k * step, pieceBytes);
        i += pieces;
    }
    return {};
}

Status InputFile::readAt(uint64_t offset, void* buffer, size_t n) const {
    // Any shortfall in the count becomes ReadFailed, whether the file ended or a read failed.
    if (readSome(offset, buffer, n) != n) return Reason::ReadFailed;
    return {};
}

bool InputFile::isSameFileAs(const std::string& path) const {
    Identity id;
    return identifyName(path, id) && id.volume == device_ && id.index == inode_;
}

// ---- AtomicFile ----

Expected<AtomicFile> AtomicFile::create(const std::string& target) {
    // A name that ends in a separator can only mean a folder.
    if (target.empty() || target.back() == '/' || target.back() == '\\') return Reason::OutputCreate;
    Identity existing;
    if (identifyName(target, existing) && existing.isFolder) return Reason::OutputCreate;

    auto slash = lastSeparator(target);
    std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1);
    // The temporary goes in the target's own folder, so the final move is a rename within it. For
    // "C:\a.bin" the folder is cut to "C:" and the separator comes back when temp is put together.
    std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
    if (slash != std::string::npos) folder.pop_back();
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        // The counter separates names within the process, the tick count and process id those of
        // different runs. This only makes clashes rare; CREATE_NEW settles them by refusing a name
        // that exists, and the loop tries another.
        unsigned n = counter++ * 2654435761u ^ ::GetTickCount() ^ (::GetCurrentProcessId() << 8);
        std::snprintf(suffix, sizeof suffix, "%06x", n & 0xffffff);
        std::string temp = folder + "\\." + base + ".vqconv-" + suffix;
        // Share mode 0 keeps everyone else from opening the temporary while it is being written.
        HANDLE h = ::CreateFileW(windowsPath(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (::GetLastError() == ERROR_FILE_EXISTS || ::GetLastError() == ERROR_ALREADY_EXISTS) continue;
            return Reason::OutputCreate;
        }
        int fd = toFd(h);
        if (fd < 0) {
            ::DeleteFileW(windowsPath(temp).c_str());
            return Reason::OutputCreate;
        }
        return AtomicFile(fd, temp, target);
    }
    return Reason::OutputCreate;
}

// A temp_ that isn't empty means this object has a file to delete; commit and the moves clear it
// to hand that duty on.
AtomicFile::AtomicFile(int fd, std::string temp, std::string target)
    : fd_(fd), temp_(std::move(temp)), target_(std::move(target)), buffer_(new uint8_t[kWriteBufferSize]) {}

AtomicFile::AtomicFile(AtomicFile&& o) noexcept
    : fd_(o.fd_), temp_(std::move(o.temp_)), target_(std::move(o.target_)),
      buffer_(std::move(o.buffer_)), used_(o.used_), failed_(o.failed_) {
    o.fd_ = -1;
    o.temp_.clear();
}

AtomicFile& AtomicFile::operator=(AtomicFile&& o) noexcept {
    if (this != &o) {
        // Drops the output held so far, temporary included, as if it had never been committed.
        discard();
        fd_ = o.fd_;
        temp_ = std::move(o.temp_);
        target_ = std::move(o.target_);
        buffer_ = std::move(o.buffer_);
        used_ = o.used_;
        failed_ = o.failed_;
        o.fd_ = -1;
        o.temp_.clear();
    }
    return *this;
}

AtomicFile::~AtomicFile() { discard(); }

// The handle is closed first because it shares no deletion, so DeleteFileW would fail while it is
// open. Calling this twice is harmless, since both members are reset.
void AtomicFile::discard() {
    if (fd_ >= 0) ::_close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::DeleteFileW(windowsPath(temp_).c_str());
    temp_.clear();
}

Status AtomicFile::flushBuffer() {
    // A failure sticks: failed_ is never reset, so later writes are refused and commit cannot
    // place the file.
    if (used_ > 0 && !writeAll(handleOf(fd_), buffer_.get(), used_)) failed_ = true;
    used_ = 0;
    return failed_ ? Status(Reason::OutputWrite) : Status();
}

Status AtomicFile::write(const void* data, size_t n) {
    if (failed_ || fd_ < 0) return Reason::OutputWrite;
    const auto* p = static_cast<const uint8_t*>(data);
    if (used_ + n <= kWriteBufferSize) {
        std::memcpy(buffer_.get() + used_, p, n);
        used_ += n;
        return {};
    }
    // The buffered bytes go out first to keep the order. With 200000 in the buffer, 100000 more
    // flush it and then start it afresh, while 300000 flush it and go straight to the file.
    if (Status s = flushBuffer(); !s) return s;
    if (n >= kWriteBufferSize) {
        if (!writeAll(handleOf(fd_), p, n)) failed_ = true;
        return failed_ ? Status(Reason::OutputWrite) : Status();
    }
    std::memcpy(buffer_.get(), p, n);
    used_ = n;
    return {};
}

Status AtomicFile::writePieces(const uint8_t* first, ptrdiff_t stride, size_t pieceBytes, size_t count,
                               size_t fillBytes) {
    static const uint8_t zeros[kMaxFill] = {};
    assert(fillBytes <= kMaxFill);
    if (failed_ || fd_ < 0) return Reason::OutputWrite;
    // Gathered through the buffer: Windows has no gathering write for ordinary files.
    for (size_t i = 0; i < count; ++i) {
        // Each piece and its zeros take pieceBytes + fillBytes in the file: pieces of 5 with a
        // fill of 3 start every 8 bytes.
        if (Status s = write(first + static_cast<ptrdiff_t>(i) * stride, pieceBytes); !s) return s;
        if (fillBytes > 0)
            if (Status s = write(zeros, fillBytes); !s) return s;
    }
    return {};
}

// Flush, sync, close and rename must keep this order: the target's name is touched only once the
// data is synced, and the temporary cannot be renamed while its unshared handle is open. Every
// failure after the first check removes the temporary and leaves the target as it was.
Status AtomicFile::commit() {
    if (fd_ < 0) return Reason::OutputWrite;
    Status flushed = flushBuffer();
    bool synced = flushed && ::FlushFileBuffers(handleOf(fd_));
    int closed = ::_close(fd_);
    fd_ = -1;
    if (!synced || closed != 0) {
        discard();
        return Reason::OutputWrite;
    }
    if (!::MoveFileExW(windowsPath(temp_).c_str(), windowsPath(target_).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        discard();
        return Reason::OutputCreate;
    }
    // The temporary's name no longer exists, so the destructor must have nothing to delete.
    temp_.clear();
    return {};
}

}  // namespace fmt
