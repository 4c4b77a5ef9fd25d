/*
 * Turns a file into values that say what it is and whether the conversions take it. describe()
 * settles the kind from the first bytes or from a header file beside it, then hands the open file
 * to one of three describers. Each describer reads a header, weighs the file's size and stores the
 * outcome of the format's own check functions, so no rule for accepting a file is restated here.
 * verdict() later picks from those stored outcomes without touching the file again. The sample
 * functions at the end all rest on one table or one set of names.
 */
#include "formats/describe.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/bytes.h"

namespace formats {


SizeCheck compareSize(uint64_t expected, uint64_t found) {
    if (found == expected) return {SizeState::Whole, expected, found};
    return {found < expected ? SizeState::Short : SizeState::Beyond, expected, found};
}

// ---- Quillon files

namespace {

// The body against the header, and the verdicts, once the header, the size and the tag are known.
void judgeQuillon(QuillonDescription& d) {
    const QuillonHeader& h = d.header;
    d.endsInsideHeader = d.fileSize < kQuillonHeaderSize;
    // The sizes are unsigned: without the test, a file shorter than the header would wrap to an
    // enormous body.
    const uint64_t foundBody = d.fileSize > kQuillonHeaderSize ? d.fileSize - kQuillonHeaderSize : 0;
    // Tested before the header's end: without known sample bits no size can be expected, so such a
    // file is Unknown even when it also ends inside its header.
    if (!d.knownSampleBits()) {
        d.body = {SizeState::Unknown, 0, foundBody};
    } else if (d.endsInsideHeader) {
        // Set by hand, since compareSize would call an expected body of 0 against 0 found bytes
        // Whole, though the header itself is cut.
        d.body = {SizeState::Short, quillonFileSize(h) - kQuillonHeaderSize, 0};
    } else {
        d.body = compareSize(quillonFileSize(h) - kQuillonHeaderSize, foundBody);
    }
    d.conversions = checkQuillonBody(h, d.fileSize);
    // checkQuillonRaster takes the beginning of a file, so one is rebuilt with the tag at its
    // place and zeros before it. The copy needs kInterleaveTagSize to be at least the 4 bytes of
    // interleaveTag.
    uint8_t start[kInterleaveTagOffset + kInterleaveTagSize] = {};
    std::memcpy(start + kInterleaveTagOffset, d.interleaveTag.data(), d.interleaveTag.size());
    // A length of 0 tells the check that no tag is at hand, which is also the case after a Fields
    // reading.
    d.raster = checkQuillonRaster(h, start, d.hasInterleaveTag ? sizeof start : 0, d.fileSize);
}

}  // namespace

SampleLayout QuillonDescription::layout() const {
    return {header.pixelCount, header.lineCount, header.channelCount, header.sampleBits, kQuillonHeaderSize, true};
}

// Fails only when the header cannot be had; trouble with the mark or the tag just leaves their
// flags false.
Expected<QuillonDescription> describeQuillon(const InputFile& file, QuillonReading reading) {
    auto header = readQuillonHeader(file);
    if (!header) return header.reason();
    QuillonDescription d;
    d.header = *header;
    d.fileSize = file.size();
    if (reading == QuillonReading::Whole) {
        uint8_t mark[sizeof kQuillonMark - 1];
        d.marked = file.readAt(0, mark, sizeof mark) && hasQuillonMark(mark, sizeof mark);
        d.hasInterleaveTag = file.size() >= kInterleaveTagOffset + d.interleaveTag.size() &&
                             file.readAt(kInterleaveTagOffset, d.interleaveTag.data(), d.interleaveTag.size());
        // A read that fell short may have filled part of the array; cleared, an absent tag is
        // always four zeros.
        if (!d.hasInterleaveTag) d.interleaveTag = {};
    }
    judgeQuillon(d);
    return d;
}

// Here n bounds what may be looked at, while fileSize alone decides how the body is judged.
Expected<QuillonDescription> describeQuillon(const uint8_t* start, size_t n, uint64_t fileSize) {
    // parseQuillonFields is given no length, so this test must come first.
    if (n < kQuillonFieldsSize) return Reason::QuillonTooShort;
    QuillonDescription d;
    d.header = parseQuillonFields(start);
    d.fileSize = fileSize;
    d.marked = hasQuillonMark(start, n);
    d.hasInterleaveTag = n >= kInterleaveTagOffset + d.interleaveTag.size();
    if (d.hasInterleaveTag) std::memcpy(d.interleaveTag.data(), start + kInterleaveTagOffset, d.interleaveTag.size());
    judgeQuillon(d);
    return d;
}

// ---- Bitmaps

namespace {

BitmapPalette readPalette(const InputFile& file, const BitmapHeader& h) {
    BitmapPalette p;
    if (h.bitCount > 8) return p;
    p.present = true;
    // The core header states no count, and its entries are blue, green, red without a fourth byte.
    const size_t entryBytes = h.core() ? 3 : 4;
    uint8_t used[4] = {};
    // The full palette, 16 entries for 4 bits or 256 for 8, stands unless the header states a
    // count other than 0. A count that cannot be read leaves it standing too.
    p.stated = uint64_t(1) << h.bitCount;
    if (!h.core() && file.readAt(kBitmapColoursUsedOffset, used, sizeof used) && loadLE32(used) != 0)
        p.stated = loadLE32(used);
    const uint64_t start = kBitmapFileHeaderSize + uint64_t(h.infoHeaderSize);
    const uint64_t end = std::min<uint64_t>(file.size(), h.pixelDataOffset);
    // Entries lie between the headers and the pixel data or the file's end, whichever comes first.
    // With headers ending at 54 and pixels at 118, 64 / 4 = 16 entries are held, even if 256 are
    // stated. The cap keeps a wild stated count from sizing the buffer.
    p.held = std::min<uint64_t>({p.stated, end > start ? (end - start) / entryBytes : 0, 256});
    std::vector<uint8_t> entries(static_cast<size_t>(p.held) * entryBytes);
    if (p.held && !file.readAt(start, entries.data(), entries.size())) {
        p.readable = false;
        return p;
    }
    bool grey = true, inOrder = true;
    for (size_t i = 0; i < p.held; ++i) {
        const uint8_t* e = &entries[i * entryBytes];  // blue, green, red
        // Grey does not imply in order: 0, 17, 34 and so on is grey, but entry 1 is not level 1.
        grey = grey && e[0] == e[1] && e[1] == e[2];
        inOrder = inOrder && e[0] == i && e[1] == i && e[2] == i;
    }
    // Both flags start true and would stay so over an empty palette, hence the test of held.
    p.grey = p.held > 0 && grey;
    p.inOrder = p.held > 0 && inOrder;
    return p;
}

Status importStatus(const Expected<BitmapHeader>& header, uint64_t fileSize, uint16_t bits) {
    if (!header) return header.reason();
    auto image = checkBitmap(header.value(), fileSize, bits);
    if (!image) return image.reason();
    return {};
}

}  // namespace

BitmapDescription describeBitmap(const InputFile& file) {
    BitmapDescription d;
    d.fileSize = file.size();
    d.header = readBitmapHeader(file);
    if (d.header) d.palette = readPalette(file, d.header.value());
    // Both imports are asked whatever the bit count, so verdict() can choose later. Without a
    // header both carry its reason.
    d.import8 = importStatus(d.header, d.fileSize, 8);
    d.import24 = importStatus(d.header, d.fileSize, 24);
    return d;
}

// ---- RAW data files

SampleLayout RawDescription::layout() const {
    // value() asserts that the header was read, so test header before calling this.
    const RawHeader& h = header.value();
    return {static_cast<uint32_t>(h.width), static_cast<uint32_t>(h.height), 1,
            static_cast<uint32_t>(h.sampleBytes() * 8), 0, false};
}

RawDescription describeRaw(const std::string& dataFileName, const InputFile& file) {
    auto headerFile = InputFile::open(rawHeaderName(dataFileName));
    if (headerFile) return describeRaw(dataFileName, file, *headerFile);
    RawDescription d;
    d.headerFile = rawHeaderName(dataFileName);
    d.dataBytes = file.size();
    // size and import keep their default, which reads as ok, so header has to be asked before
    // them.
    d.header = headerFile.reason();
    return d;
}

RawDescription describeRaw(const std::string& dataFileName, const InputFile& file, const InputFile& headerFile) {
    RawDescription d;
    d.headerFile = rawHeaderName(dataFileName);
    d.dataBytes = file.size();
    d.header = readRawHeader(headerFile);
    if (!d.header) {
        if (d.header.reason() == Reason::RawHeaderUnreadable) {
            // The search for the fault may itself fail; then formFault stays empty and the
            // header's own reason still stands.
            auto fault = readRawHeaderFormFault(headerFile);
            if (fault && fault->found) d.formFault = *fault;
        }
        return d;
    }
    d.size = checkRawSize(d.header.value());
    d.import = checkRawImport(d.header.value(), d.dataBytes);
    // The implied size is worked out only once checkRawSize has accepted the header's dimensions.
    if (d.size) d.data = compareSize(rawDataSize(d.header.value()), d.dataBytes);
    else d.data = {SizeState::Unknown, 0, d.dataBytes};
    return d;
}

// ---- Any file

Status Description::verdict() const {
    switch (kind) {
    case FileKind::Quillon: return quillon ? quillon->conversions : Status(quillon.reason());
    case FileKind::Bitmap:
        if (bitmap.takenByAnImport()) return {};
        // Both imports refused it, so the bit count picks whose reason is told: 24 gives
        // import24's, while 4, 8 or an unread header gives import8's.
        return bitmap.import(bitmap.header && bitmap.header.value().bitCount == 24 ? 24 : 8);
    case FileKind::Raw:
        if (!raw.header) return raw.header.reason();
        return raw.import;
    }
    return {};
}

Description describe(const std::string& path, const InputFile& file, QuillonReading reading) {
    Description d;
    uint8_t start[8] = {};
    auto read = file.readSome(0, start, sizeof start);
    // A failed read counts as no bytes, so neither mark matches and the header file beside it
    // decides.
    const size_t n = read ? *read : 0;
    std::optional<InputFile> headerFile;
    if (hasQuillonMark(start, n)) {
        d.kind = FileKind::Quillon;
    } else if (n >= 2 && start[0] == 'B' && start[1] == 'M') {
        d.kind = FileKind::Bitmap;
    } else if (auto opened = InputFile::open(rawHeaderName(path))) {
        d.kind = FileKind::Raw;
        // Moved out because opened ends with this branch; describeRaw then reads the very file
        // that settled the kind.
        headerFile.emplace(std::move(*opened));
    }
    switch (d.kind) {
    case FileKind::Quillon: d.quillon = describeQuillon(file, reading); break;
    case FileKind::Bitmap: d.bitmap = describeBitmap(file); break;
    case FileKind::Raw: d.raw = describeRaw(path, file, *headerFile); break;
    }
    return d;
}

// ---- What a sample means

namespace {

struct SampleRow {
    SampleFormat format;
    uint32_t bits;
    SampleType type;
    int enviCode;
};
// No format, no pair of bits and type, and no code appears twice, so a search by any of them finds
// at most one row. A new format needs its row here, or it is treated like None.
constexpr SampleRow kSampleRows[] = {
    {SampleFormat::UInt8, 8, SampleType::Unsigned, 1},    {SampleFormat::UInt16, 16, SampleType::Unsigned, 12},
    {SampleFormat::Int16, 16, SampleType::Signed, 2},     {SampleFormat::UInt32, 32, SampleType::Unsigned, 13},
    {SampleFormat::Int32, 32, SampleType::Signed, 3},     {SampleFormat::Float32, 32, SampleType::Float, 4},
};

// Null for None, which has no row; callers turn that into their own default.
const SampleRow* rowOf(SampleFormat format) {
    for (const SampleRow& row : kSampleRows)
        if (row.format == format) return &row;
    return nullptr;
}

}  // namespace

SampleFormat sampleFormat(uint32_t sampleBits, SampleType type) {
    for (const SampleRow& row : kSampleRows)
        if (row.bits == sampleBits && row.type == type) return row.format;
    return SampleFormat::None;
}

uint32_t sampleBitsOf(SampleFormat format) {
    const SampleRow* row = rowOf(format);
    return row ? row->bits : 0;
}

SampleType sampleTypeOf(SampleFormat format) {
    const SampleRow* row = rowOf(format);
    return row ? row->type : SampleType::Unsigned;
}

int enviDataType(SampleFormat format) {
    const SampleRow* row = rowOf(format);
    return row ? row->enviCode : 0;
}

SampleType sampleTypeOfEnviCode(int code) {
    for (const SampleRow& row : kSampleRows)
        if (row.enviCode == code) return row.type;
    return SampleType::Unsigned;
}

const char* sampleTypeName(SampleType type) {
    switch (type) {
    case SampleType::Unsigned: return "UINT";
    case SampleType::Signed: return "INT";
    case SampleType::Float: return "FLOAT";
    }
    return "UINT";
}

std::string sampleTypeWord(SampleType type) {
    std::string word = sampleTypeName(type);
    // Done by hand on A to Z, so the result does not depend on the locale.
    for (char& c : word) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return word;
}

std::optional<SampleType> sampleTypeNamed(std::string_view name) {
    for (SampleType type : {SampleType::Unsigned, SampleType::Signed, SampleType::Float}) {
        const std::string_view known = sampleTypeName(type);
        // Sizes are compared first because std::equal reads as many characters of known as name
        // has. Only name is raised to capitals, known being in capitals already: "Int" matches
        // "INT", "int8" does not.
        if (name.size() == known.size() &&
            std::equal(name.begin(), name.end(), known.begin(), [](char a, char b) {
                return (a >= 'a' && a <= 'z' ? char(a - 'a' + 'A') : a) == b;
            }))
            return type;
    }
    return std::nullopt;
}

}  // namespace formats
