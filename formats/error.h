#pragma once
// What can go wrong with a file, as a value. The user-facing wording of each reason lives
// in one table (convert/messages.cpp); this header only names them.
#include <cassert>
#include <utility>
#include <variant>

namespace formats {

enum class Reason {
    // Reading any file
    CannotOpen,          // open failed: the conversion ends without a message
    NotRegularFile,      // a folder, FIFO or device given as an input
    ReadFailed,          // an input could not be read (again), or came up short
    // Bitmaps
    NotBitmap,           // no "BM" mark, or too short for its headers
    BitmapBitCount,      // neither 8 nor 24 bits per pixel
    BitmapCompressed,    // pixel data is not stored uncompressed
    BitmapSizeOutOfRange,      // width or height above 65535, or a negative width
    BitmapTruncated,     // pixel data offset outside the file, or rows past its end
    // Quillon files
    QuillonTooShort,     // too short for the header fields
    QuillonTruncated,    // shorter than its header implies
    QuillonSampleBits,   // sample bits not 8, 16 or 32
    QuillonNoSamples,    // a pixel, line or channel count of 0 (refused where a raster needs samples)
    QuillonInterleave,   // the interleave tag is not "BIL" (the conversions never read it)
    // RAW files
    RawHeaderUnreadable, // the three numbers and words cannot all be read
    RawDataType,         // data type not 1 to 4
    RawSizeRange,        // width or height below 0 or above 65535
    RawDataMissing,      // the data file cannot be opened
    RawDataTruncated,    // the data file is shorter than its header file states
    // Outputs
    OutputCreate,        // the output (or its temporary file) cannot be created
    OutputWrite,         // a write failed: a full disk, an I/O error
    OutputIsInput,       // an output name is the name of a file this conversion reads
    OutputNamedTwice,    // two outputs of one conversion name the same file
    OutputUnchecked,     // what an output name leads to cannot be learned (not "no such file")
    RawTypesDiffer,      // channels of one RAW import with different data types
    OutputsMixed,        // a commit failed part way and a name could not get its older file back
    OutputFolderUnreadable,  // the output's folder can be written but not read (a drop box)
    // Anything
    OutOfMemory,         // a buffer could not be had
};

// A value or the reason it could not be had.
template <class T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : v_(std::move(value)) {}
    Expected(Reason reason) : v_(reason) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { assert(ok()); return std::get<0>(v_); }
    const T& value() const { assert(ok()); return std::get<0>(v_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    Reason reason() const { assert(!ok()); return std::get<1>(v_); }

private:
    std::variant<T, Reason> v_;
};

// Success, or the reason of a failure.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Reason reason) : failed_(true), reason_(reason) {}
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    Reason reason() const { assert(failed_); return reason_; }

private:
    bool failed_ = false;
    Reason reason_ = Reason::CannotOpen;
};

}  // namespace formats
