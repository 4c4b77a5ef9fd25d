#pragma once
// The side file GDAL keeps beside a Quillon file (NAME.qln.aux.xml) and how it names the
// contents it was written for: the file's size and an FNV-1a hash of its header and of 16 blocks
// of 4 KiB spread over its body (of the whole file when the body is 64 KiB or less), written
// "SIZE:HASH" (16 hex digits). The GDAL driver writes it; `info` reports whether it matches.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace formats {

std::string quillonSideFileName(const std::string& quillonName);

class QuillonFingerprint {
public:
    struct Range {
        uint64_t begin, end;
    };
    explicit QuillonFingerprint(uint64_t fileSize);
    // The parts of the file it hashes, in order.
    const std::vector<Range>& ranges() const { return ranges_; }
    // Bytes at position offset; calls go forward through the file.
    void feed(uint64_t offset, const uint8_t* data, size_t n);
    std::string text() const;

private:
    uint64_t size_;
    std::vector<Range> ranges_;
    uint64_t hash_ = 0xcbf29ce484222325ull;
};

}  // namespace formats
