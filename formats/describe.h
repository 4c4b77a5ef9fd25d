#pragma once
// What a file is, as values: its kind, the values of its header, how its samples lie and
// whether the conversions take it (a reason when they do not). vqconv-cli's info and envi and
// the GDAL driver all describe files through here, reading them as the conversions read them,
// so what one of them says of a file is what the others say. The words belong to the callers
// (the message table words each reason).
//
// Also here: what a sample can mean (unsigned, signed, floating point) for each sample size,
// and ENVI's code for each, the one rule the ENVI headers and the GDAL driver share.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/bitmap.h"
#include "formats/error.h"
#include "formats/file_io.h"
#include "formats/quillon.h"
#include "formats/raw.h"

namespace formats {

// ---- The kind of a file

enum class FileKind { Quillon, Bitmap, Raw };

// A file that begins "KORVELIN" is a Quillon file and one that begins "BM" a bitmap; any other
// file with a RAW header file beside it is a RAW data file; the rest is read as the export reads
// a Quillon file (its readers never look at the mark). describe() below tells them apart.

// ---- Sizes

// A size found against the size expected: whole, short, beyond, or unknown when nothing can be
// expected (expected is then 0).
enum class SizeState { Whole, Short, Beyond, Unknown };
struct SizeCheck {
    SizeState state = SizeState::Unknown;
    uint64_t expected = 0;
    uint64_t found = 0;
};
SizeCheck compareSize(uint64_t expected, uint64_t found);

// ---- How the samples lie

// Lines from the top, each line band after band (interleaved by line), samples of sampleBits
// without padding, after headerOffset bytes.
struct SampleLayout {
    uint32_t samples = 0;  // pixels per line
    uint32_t lines = 0;
    uint32_t bands = 0;
    uint32_t sampleBits = 0;  // 8, 16 or 32
    uint64_t headerOffset = 0;
    bool bigEndian = false;
};

// ---- Quillon files

struct QuillonDescription {
    QuillonHeader header;
    uint64_t fileSize = 0;
    // What the conversions take (checkQuillonBody): sample bits they know and a whole body.
    Status conversions;
    // What a reader that maps the body as a raster takes besides (checkQuillonRaster): samples,
    // and the interleave tag "BIL" (never there when the tag was not read).
    Status raster;

    // The body against the size the header implies: unknown for sample bits the conversions do
    // not know; short with nothing found when the file ends inside the header.
    SizeCheck body;
    bool endsInsideHeader = false;

    // Read by QuillonReading::Whole (or found in the bytes at hand) only; a mark or tag that
    // cannot be read counts as absent.
    bool marked = false;            // begins with "KORVELIN"; the conversions do not need it
    bool hasInterleaveTag = false;  // the file reaches past the interleave tag
    std::array<uint8_t, 4> interleaveTag{};

    bool knownSampleBits() const { return isQuillonSampleBits(header.sampleBits); }
    // Only for a file the conversions take.
    SampleLayout layout() const;
};

// Fields: the four header fields, as a conversion reads them, and nothing more. Whole: the mark
// and the interleave tag too.
enum class QuillonReading { Fields, Whole };

// QuillonTooShort when the file cannot hold the fields, ReadFailed when they cannot be read.
Expected<QuillonDescription> describeQuillon(const InputFile& file, QuillonReading reading = QuillonReading::Whole);
// The same from the first n bytes of a file of fileSize bytes (the tag is there when n reaches
// past it).
Expected<QuillonDescription> describeQuillon(const uint8_t* start, size_t n, uint64_t fileSize);

// ---- Bitmaps

// The palette of a bitmap of up to 8 bits per pixel: the entries it states and those the file
// holds (at most 256), whether each is grey (blue = green = red), and whether entry i is grey
// level i.
struct BitmapPalette {
    bool present = false;   // bit count up to 8
    bool readable = true;   // its entries could be read
    uint64_t stated = 0;
    uint64_t held = 0;
    bool grey = false;      // false when none is held
    bool inOrder = false;   // false when none is held
};

struct BitmapDescription {
    uint64_t fileSize = 0;
    Expected<BitmapHeader> header{Reason::NotBitmap};
    BitmapPalette palette;  // when the header is read
    // What each import makes of it (checkBitmap for 8 and 24 bits per pixel): a bitmap meant
    // for the other import is refused as that (BitmapIs24Bit, BitmapIs8Bit).
    Status import8;
    Status import24;

    const Status& import(uint16_t bits) const { return bits == 24 ? import24 : import8; }
    bool takenByAnImport() const { return import8.ok() || import24.ok(); }
};

BitmapDescription describeBitmap(const InputFile& file);

// ---- RAW data files

struct RawDescription {
    std::string headerFile;  // the data file's name + ".hd1"
    uint64_t dataBytes = 0;
    Expected<RawHeader> header{Reason::CannotOpen};
    // For a header file read but out of form (RawHeaderUnreadable): where it leaves its form,
    // when that can be found.
    std::optional<RawHeaderFormFault> formFault;
    // The size range (checkRawSize), and the data file against the size the header implies
    // (unknown when the size is out of range). Only with a header.
    Status size;
    SizeCheck data;
    // What the RAW import says of the file on its own (checkRawImport): the data types it
    // refuses, the size range, a data file cut short. Only with a header.
    Status import;

    // Only with a header the RAW import takes. The export writes RAW files little-endian, as the
    // import reads them by default.
    SampleLayout layout() const;
};

// The header file's reason is kept in header (CannotOpen when there is none).
RawDescription describeRaw(const std::string& dataFileName, const InputFile& file);
// The same with the header file already open (each file is read from one opening).
RawDescription describeRaw(const std::string& dataFileName, const InputFile& file, const InputFile& headerFile);

// ---- Any file

// What a file is and what the conversion that reads its kind says of it: one of the three
// descriptions, by its kind. The file, and a RAW data file's header file, are opened once.
struct Description {
    FileKind kind = FileKind::Quillon;
    Expected<QuillonDescription> quillon{Reason::CannotOpen};  // a Quillon file
    BitmapDescription bitmap;                                   // a bitmap
    RawDescription raw;                                         // a RAW data file

    // The verdict of the conversion that reads this kind: the export for a Quillon file, the
    // RAW import for a RAW data file, and for a bitmap the import its bit count is meant for
    // (ok when either import takes it).
    Status verdict() const;
};
Description describe(const std::string& path, const InputFile& file, QuillonReading reading = QuillonReading::Whole);

// ---- What a sample means

// Neither a Quillon file nor a RAW data file records it.
enum class SampleType { Unsigned, Signed, Float };

// A sample's meaning and size together, each with one ENVI code and one GDAL type.
enum class SampleFormat { None, UInt8, UInt16, Int16, UInt32, Int32, Float32 };

// The format of samples of that many bits taken as type; None where the type does not fit the
// size (signed 8-bit, floating point other than 32-bit) or the size is not 8, 16 or 32 bits.
SampleFormat sampleFormat(uint32_t sampleBits, SampleType type);
uint32_t sampleBitsOf(SampleFormat format);  // 0 for None
SampleType sampleTypeOf(SampleFormat format);  // Unsigned for None

// ENVI's data type code for a format (1 byte, 12 uint16, 2 int16, 13 uint32, 3 int32, 4 float32);
// 0 for None.
int enviDataType(SampleFormat format);
// What an ENVI data type code says of the samples' meaning: signed for the signed codes, floating
// point for 32-bit float, unsigned for any other code.
SampleType sampleTypeOfEnviCode(int code);

// The names of the meanings: "UINT", "INT", "FLOAT"; read in any case. nullopt for another word.
const char* sampleTypeName(SampleType type);
// The same in small letters, as vqconv-cli's --type takes them: "uint", "int", "float".
std::string sampleTypeWord(SampleType type);
std::optional<SampleType> sampleTypeNamed(std::string_view name);

}  // namespace formats
