#pragma once
// Files as the conversions use them: inputs read at 64-bit positions with every short read an
// error, and outputs that appear under their name only when complete.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "formats/error.h"

namespace fmt {

class InputFile {
public:
    static Expected<InputFile> open(const std::string& path);
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    uint64_t size() const { return size_; }  // as it was when opened
    // Exactly n bytes from offset, or ReadFailed (an I/O error, or the file ends first).
    Status readAt(uint64_t offset, void* buffer, size_t n) const;
    // Up to n bytes from offset; returns how many were read (0 at the end or on error).
    size_t readSome(uint64_t offset, void* buffer, size_t n) const;
    // count pieces of pieceBytes from offset, piece i going to first + i * stride (a negative
    // stride lays them out backwards), with gapBytes (at most kMaxGap) skipped in the file
    // between one piece and the next: whole runs of lines or padded rows land where the output
    // wants them, in one call. ReadFailed as readAt.
    static constexpr size_t kMaxGap = 8;
    Status readPieces(uint64_t offset, uint8_t* first, ptrdiff_t stride, size_t pieceBytes, size_t count,
                      size_t gapBytes = 0) const;
    // The same file (device and inode) as the one a path names now.
    bool isSameFileAs(const std::string& path) const;

private:
    InputFile(int fd, uint64_t size, uint64_t device, uint64_t inode)
        : fd_(fd), size_(size), device_(device), inode_(inode) {}
    int fd_ = -1;
    uint64_t size_ = 0;
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
};

// An output written to a temporary file in the target's folder and renamed over the target by
// commit(). Until then an existing file of that name is untouched; a file never committed is
// removed by the destructor, so no failure leaves a partial output.
class AtomicFile {
public:
    static Expected<AtomicFile> create(const std::string& target);
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    Status write(const void* data, size_t n);
    // Writes count pieces of pieceBytes, piece i taken from first + i * stride (negative:
    // backwards), each followed by fillBytes zeros (at most kMaxFill): the lines of a channel
    // gathered from a block in one call, without a copy.
    static constexpr size_t kMaxFill = 8;
    Status writePieces(const uint8_t* first, ptrdiff_t stride, size_t pieceBytes, size_t count, size_t fillBytes = 0);
    // Flushes, closes and renames. After a failure the temporary file is gone.
    Status commit();
    const std::string& target() const { return target_; }
    const std::string& tempPath() const { return temp_; }

private:
    AtomicFile(int fd, std::string temp, std::string target);
    Status flushBuffer();
    void discard();

    int fd_ = -1;
    std::string temp_;
    std::string target_;
    // For small writes; left uninitialised, so pages that large writes never need are never
    // touched.
    std::unique_ptr<uint8_t[]> buffer_;
    size_t used_ = 0;
    bool failed_ = false;
};

// The folder part of a path ("." when it has none).
std::string folderOf(const std::string& path);

// Fault injection for tests: after this many more bytes reach the disk, every write fails as on
// a full disk. Negative: no limit.
namespace fault {
extern long long writeBudget;
}

}  // namespace fmt
