#include "formats/file_io.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace fmt {

namespace fault {
long long writeBudget = -1;
}

namespace {
// Small writes gather here; large ones go straight to the file, so this only needs to make
// small writes few.
constexpr size_t kWriteBufferSize = size_t(256) << 10;
// Pieces per readv/writev call (the kernel's IOV_MAX).
constexpr int kMaxPieces = 1024;

bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        size_t chunk = n;
        if (fault::writeBudget >= 0) {
            if (fault::writeBudget == 0) {
                errno = ENOSPC;
                return false;
            }
            if (static_cast<unsigned long long>(fault::writeBudget) < chunk) chunk = static_cast<size_t>(fault::writeBudget);
        }
        ssize_t w = ::write(fd, p, chunk);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fault::writeBudget >= 0) fault::writeBudget -= w;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Drops the first n bytes of a list of pieces: whole pieces from its front (with any empty
// pieces that follow them), then the start of the next one.
void consume(iovec*& iov, int& count, size_t n) {
    while (count > 0 && n >= iov->iov_len) {
        n -= iov->iov_len;
        ++iov;
        --count;
    }
    if (n > 0) {
        iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + n;
        iov->iov_len -= n;
    }
}

// writeAll for a list of pieces, in order; the list is changed as it is consumed.
bool writeAllPieces(int fd, iovec* iov, int count) {
    if (fault::writeBudget >= 0) {
        for (int i = 0; i < count; ++i)
            if (!writeAll(fd, static_cast<const uint8_t*>(iov[i].iov_base), iov[i].iov_len)) return false;
        return true;
    }
    consume(iov, count, 0);  // empty pieces ask for nothing
    while (count > 0) {
        ssize_t w = ::writev(fd, iov, count);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) return false;
        consume(iov, count, static_cast<size_t>(w));
    }
    return true;
}

// Fills a list of pieces from the file at position, in order; the list is changed as it is
// consumed. False on an I/O error or when the file ends first.
bool readAllPieces(int fd, iovec* iov, int count, uint64_t position) {
    consume(iov, count, 0);  // empty pieces ask for nothing
    while (count > 0) {
        ssize_t r = ::preadv(fd, iov, count, static_cast<off_t>(position));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) return false;
        position += static_cast<uint64_t>(r);
        consume(iov, count, static_cast<size_t>(r));
    }
    return true;
}

mode_t currentUmask() {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
}
}  // namespace

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// ---- InputFile ----

Expected<InputFile> InputFile::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Reason::CannotOpen;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return Reason::CannotOpen;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return InputFile(fd, static_cast<uint64_t>(st.st_size), st.st_dev, st.st_ino);
}

InputFile::InputFile(InputFile&& o) noexcept
    : fd_(o.fd_), size_(o.size_), device_(o.device_), inode_(o.inode_) {
    o.fd_ = -1;
}

InputFile& InputFile::operator=(InputFile&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        size_ = o.size_;
        device_ = o.device_;
        inode_ = o.inode_;
        o.fd_ = -1;
    }
    return *this;
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

size_t InputFile::readSome(uint64_t offset, void* buffer, size_t n) const {
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return done;
}

Status InputFile::readPieces(uint64_t offset, uint8_t* first, ptrdiff_t stride, size_t pieceBytes,
                              size_t count, size_t gapBytes) const {
    assert(gapBytes <= kMaxGap);
    if (pieceBytes == 0 && gapBytes == 0) return {};
    uint8_t gap[kMaxGap];  // what lies between pieces is read here and dropped
    iovec iov[kMaxPieces];
    uint64_t position = offset;
    for (size_t i = 0; i < count;) {
        int n = 0;
        for (; i < count && n + 2 <= kMaxPieces; ++i) {
            iov[n].iov_base = first + static_cast<ptrdiff_t>(i) * stride;
            iov[n++].iov_len = pieceBytes;
            // None after the last piece: the file may end right after it.
            if (gapBytes > 0 && i + 1 < count) {
                iov[n].iov_base = gap;
                iov[n++].iov_len = gapBytes;
            }
        }
        size_t bytes = 0;
        for (int k = 0; k < n; ++k) bytes += iov[k].iov_len;
        if (!readAllPieces(fd_, iov, n, position)) return Reason::ReadFailed;
        position += bytes;
    }
    return {};
}

Status InputFile::readAt(uint64_t offset, void* buffer, size_t n) const {
    if (readSome(offset, buffer, n) != n) return Reason::ReadFailed;
    return {};
}

bool InputFile::isSameFileAs(const std::string& path) const {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return st.st_dev == device_ && st.st_ino == inode_;
}

// ---- AtomicFile ----

Expected<AtomicFile> AtomicFile::create(const std::string& target) {
    if (target.empty() || target.back() == '/') return Reason::OutputCreate;
    struct stat st {};
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return Reason::OutputCreate;  // a folder, a device...
    mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~currentUmask());

    std::string base = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
    std::string temp = folderOf(target) + "/." + base + ".vqconv-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return Reason::OutputCreate;
    ::fchmod(fd, mode);
    return AtomicFile(fd, std::string(name.data()), target);
}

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

void AtomicFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

Status AtomicFile::flushBuffer() {
    if (used_ > 0 && !writeAll(fd_, buffer_.get(), used_)) failed_ = true;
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
    if (Status s = flushBuffer(); !s) return s;
    if (n >= kWriteBufferSize) {
        if (!writeAll(fd_, p, n)) failed_ = true;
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
    iovec iov[kMaxPieces];
    for (size_t i = 0; i < count;) {
        int n = 0;
        for (; i < count && n + 2 <= kMaxPieces; ++i) {
            iov[n].iov_base = const_cast<uint8_t*>(first + static_cast<ptrdiff_t>(i) * stride);
            iov[n++].iov_len = pieceBytes;
            if (fillBytes > 0) {
                iov[n].iov_base = const_cast<uint8_t*>(zeros);
                iov[n++].iov_len = fillBytes;
            }
        }
        if (!writeAllPieces(fd_, iov, n)) {
            failed_ = true;
            return Reason::OutputWrite;
        }
    }
    return {};
}

Status AtomicFile::commit() {
    if (fd_ < 0) return Reason::OutputWrite;
    Status flushed = flushBuffer();
    int closed = ::close(fd_);
    fd_ = -1;
    if (!flushed || closed != 0) {
        discard();
        return Reason::OutputWrite;
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        discard();
        return Reason::OutputCreate;
    }
    temp_.clear();
    return {};
}

}  // namespace fmt
