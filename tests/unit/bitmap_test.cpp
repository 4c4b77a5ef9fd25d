/*
 * Tests the bitmap reader from the bottom up: row stride, header fields, the checks that accept or
 * refuse a file, and the place of an image line among the stored rows. Input is either a buffer
 * filled by hand or a file from makeBitmap, and expected offsets are mostly plain numbers, so that
 * they do not repeat the arithmetic under test. checkFile chains parseBitmapHeader and
 * checkBitmap, and the BitmapImage it yields is what the last test hands to storedRowSpan and
 * storedRowOffset. The larger tests walk tables of named cases, and the name is added to the
 * checks so a failure tells its case.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <unistd.h>

#include "formats/bitmap.h"
#include "formats/bytes.h"
#include "support/support.h"

namespace {

// rowStride takes a width in pixels and the bytes per pixel, and rounds the product up to a
// multiple of four. Width 5 gives 5 -> 8 at one byte and 15 -> 16 at three; width 4 at one byte is
// a multiple already and gains nothing; width 0 stays 0. The last row is the widest image the
// checks accept: 65535 * 3 = 196605, stored as 196608.
TEST(BitmapRowStride, RaisesEveryWidthToAMultipleOfFour) {
    struct Case {
        uint64_t width;
        uint64_t at8, at24;
    } cases[] = {
        {0, 0, 0},   {1, 4, 4},   {2, 4, 8},   {3, 4, 12},  {4, 4, 12},
        {5, 8, 16},  {6, 8, 20},  {7, 8, 24},  {8, 8, 24},  {9, 12, 28},
        {40000, 40000, 120000},   {40001, 40004, 120004},   {65535, 65536, 196608},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formats::rowStride(c.width, 1), c.at8) << "width " << c.width;
        EXPECT_EQ(formats::rowStride(c.width, 3), c.at24) << "width " << c.width;
    }
}

TEST(BitmapHeader, FieldsComeFromTheirOffsetsLittleEndian) {
    // 54 bytes are the 14-byte file header and a 40-byte info header. The info header size stored
    // below is 124, more than the buffer holds, so the parser must ask for no more than the fields
    // it reads.
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    formats::storeLE32(&b[10], 0x00000436);
    formats::storeLE32(&b[14], 124);
    formats::storeLE32(&b[18], 0x00012345);
    // A height below zero marks rows stored from the top down, so the sign has to survive the
    // unsigned store and the parse.
    formats::storeLE32(&b[22], static_cast<uint32_t>(-7));
    formats::storeLE16(&b[28], 0x0118);  // a high byte that must not be dropped
    formats::storeLE32(&b[30], 0x03020100);
    formats::BitmapHeader h = *formats::parseBitmapHeader(b.data(), b.size());
    EXPECT_TRUE(h.hasMark);
    EXPECT_EQ(h.pixelDataOffset, 1078u);
    EXPECT_EQ(h.infoHeaderSize, 124u);
    EXPECT_EQ(h.width, 0x12345);
    EXPECT_EQ(h.height, -7);
    EXPECT_EQ(h.bitCount, 0x0118);
    EXPECT_EQ(h.compression, 0x03020100u);

    // A wrong mark does not make the parse fail: the header still comes back, with hasMark false.
    // Refusing it is left to checkBitmap, as the first case of the refusal table shows.
    b[1] = 'A';
    EXPECT_FALSE(formats::parseBitmapHeader(b.data(), b.size())->hasMark);
}

// The OS/2 core header: 16-bit width and height (never negative) and the bit count right after
// the planes, all inside 26 bytes.
TEST(BitmapHeader, CoreHeaderFieldsComeFromTheirOwnOffsets) {
    // 26 bytes are the 14-byte file header and the 12-byte core header. The pixel data offset 26 +
    // 768 leaves room for 256 palette entries of 3 bytes each.
    Bytes b(26, 0);
    b[0] = 'B';
    b[1] = 'M';
    formats::storeLE32(&b[10], 26 + 768);
    formats::storeLE32(&b[14], 12);
    // Both sizes have their top bit set. Read as signed 16-bit numbers they would come out as -1
    // and -32767, and the second would look like a top-down image; they must be 65535 and 32769.
    formats::storeLE16(&b[18], 0xFFFF);
    formats::storeLE16(&b[20], 0x8001);
    formats::storeLE16(&b[22], 1);
    formats::storeLE16(&b[24], 0x0118);
    auto h = formats::parseBitmapHeader(b.data(), b.size());
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->hasMark);
    EXPECT_EQ(h->pixelDataOffset, 794u);
    EXPECT_EQ(h->infoHeaderSize, 12u);
    EXPECT_EQ(h->width, 65535);
    EXPECT_EQ(h->height, 32769);
    EXPECT_EQ(h->bitCount, 0x0118);
    // The core header has no compression field. The parser reports 0, the value that checkBitmap
    // takes as uncompressed, so core files pass the same check as the others.
    EXPECT_EQ(h->compression, 0u);
}

// Height 0 and 24 bits leave neither rows nor palette, so the two files are nothing but headers:
// 54 bytes and 26 bytes. Cutting them at each size shows where a header becomes readable. The
// 26-byte file is enough although it is shorter than 54, so the size needed has to follow from the
// info header size stored at offset 14.
TEST(BitmapHeader, AFileShorterThanItsHeadersIsNoBitmap) {
    TempDir dir;
    const Bytes info = makeBitmap({.width = 1, .height = 0, .bitCount = 24});
    const Bytes core = makeBitmap({.width = 1, .height = 0, .bitCount = 24, .infoHeaderSize = 12});
    struct Case {
        const char* name;
        // A reference, not a copy: info and core are declared before the table and outlive it.
        // size must not exceed the length of the file it refers to, since the loop copies that
        // many bytes from its start.
        const Bytes& full;
        size_t size;
        bool readable;
    } cases[] = {{"empty", info, 0, false},           {"mark only", info, 2, false},
                 {"one byte short", info, 53, false}, {"headers only", info, 54, true},
                 {"core header, one byte short", core, 25, false}, {"core header, headers only", core, 26, true}};
    for (const auto& c : cases) {
        writeFile(dir / "a.bmp", Bytes(c.full.begin(), c.full.begin() + static_cast<long>(c.size)));
        auto in = formats::InputFile::open(dir / "a.bmp");
        ASSERT_TRUE(in) << c.name;
        auto h = formats::readBitmapHeader(*in);
        EXPECT_EQ(h.ok(), c.readable) << c.name;
        if (h) {
            EXPECT_EQ(h->bitCount, 24) << c.name;
        } else {
            EXPECT_EQ(h.reason(), formats::Reason::NotBitmap) << c.name;
        }
    }
}

// A whole file's headers checked for an import of bitCount bits per pixel.
formats::Expected<formats::BitmapImage> checkFile(const Bytes& file, uint16_t bitCount) {
    // The parser's refusal is passed on unchanged, so a case cannot tell which of the two stages
    // named the reason. checkBitmap receives the file's size but none of its bytes, so truncation
    // is judged by arithmetic on the header alone.
    auto header = formats::parseBitmapHeader(file.data(), file.size());
    if (!header) return header.reason();
    return formats::checkBitmap(*header, file.size(), bitCount);
}

TEST(BitmapCheck, AcceptsTheSubsetAndTheLayoutsCurrentProgramsWrite) {
    // The expected offset is 14 + the info header + the palette, unless the bitmap sets its own.
    // With 8 bits and a 40-byte header that is 14 + 40 + 256 * 4 = 1078; with 16 entries 14 + 40 +
    // 64 = 118; with a 108-byte header 14 + 108 + 1024 = 1146. The core header gives 14 + 12 + 256
    // * 3 = 794. 24-bit files have no palette, hence 54, 138 and 26.
    struct Case {
        const char* name;
        TestBitmap bitmap;
        uint16_t bitCount;
        uint32_t width, height;
        // The stored sign of the height ends up here, and the height itself becomes positive: -2
        // is expected as height 2 with topDown true.
        bool topDown;
        uint64_t pixelDataOffset, stride;
    } cases[] = {
        {"8-bit, odd width", {.width = 3, .height = 2, .bitCount = 8, .storedRows = tellingRows(3, 2)}, 8, 3, 2, false, 1078, 4},
        {"24-bit", {.width = 2, .height = 2, .bitCount = 24, .storedRows = tellingRows(2, 2, 3)}, 24, 2, 2, false, 54, 8},
        {"8-bit, 16-entry palette", {.width = 5, .height = 1, .bitCount = 8, .storedRows = tellingRows(5, 1), .paletteEntries = 16}, 8, 5, 1, false, 118, 8},
        {"8-bit, 108-byte info header", {.width = 3, .height = 1, .bitCount = 8, .storedRows = tellingRows(3, 1), .infoHeaderSize = 108}, 8, 3, 1, false, 1146, 4},
        {"24-bit, 124-byte info header", {.width = 1, .height = 3, .bitCount = 24, .storedRows = tellingRows(1, 3, 3), .infoHeaderSize = 124}, 24, 1, 3, false, 138, 4},
        {"gap before the pixel data", {.width = 1, .height = 1, .bitCount = 24, .storedRows = tellingRows(1, 1, 3), .pixelDataOffset = 200}, 24, 1, 1, false, 200, 4},
        {"top-down rows", {.width = 3, .height = -2, .bitCount = 8, .storedRows = tellingRows(3, 2)}, 8, 3, 2, true, 1078, 4},
        {"height 0", {.width = 7, .height = 0, .bitCount = 24}, 24, 7, 0, false, 54, 24},
        {"width 0", {.width = 0, .height = 2, .bitCount = 8, .storedRows = {{}, {}}}, 8, 0, 2, false, 1078, 0},
        {"widest", {.width = 65535, .height = 1, .bitCount = 8, .storedRows = tellingRows(65535, 1)}, 8, 65535, 1, false, 1078, 65536},
        {"tallest, top-down", {.width = 1, .height = -65535, .bitCount = 8, .storedRows = tellingRows(1, 65535)}, 8, 1, 65535, true, 1078, 4},
        // The OS/2 core header: 3-byte palette entries, pixel data where the file header says.
        {"8-bit, core header", {.width = 3, .height = 2, .bitCount = 8, .storedRows = tellingRows(3, 2), .infoHeaderSize = 12}, 8, 3, 2, false, 794, 4},
        {"24-bit, core header", {.width = 2, .height = 3, .bitCount = 24, .storedRows = tellingRows(2, 3, 3), .infoHeaderSize = 12}, 24, 2, 3, false, 26, 8},
    };
    for (const auto& c : cases) {
        Bytes file = makeBitmap(c.bitmap);
        auto image = checkFile(file, c.bitCount);
        // Has to be an ASSERT: the checks below read through image, which holds no value after a
        // refusal. It ends the whole test, so later cases are not run once a layout is refused.
        ASSERT_TRUE(image) << c.name << ": " << static_cast<int>(image.reason());
        EXPECT_EQ(image->width, c.width) << c.name;
        EXPECT_EQ(image->height, c.height) << c.name;
        EXPECT_EQ(image->topDown, c.topDown) << c.name;
        EXPECT_EQ(image->pixelDataOffset, c.pixelDataOffset) << c.name;
        EXPECT_EQ(image->stride, c.stride) << c.name;
        EXPECT_EQ(image->bytesPerPixel, c.bitCount / 8u) << c.name;
    }
}

TEST(BitmapCheck, RefusesWhatCannotBeReadCorrectlyInOrder) {
    // The two good files that the cases spoil. grey has a stride of 4 and is 1078 + 2 * 4 = 1086
    // bytes long; colour has 9 pixel bytes in a stride of 12 and is 54 + 2 * 12 = 78 bytes long.
    const TestBitmap grey{.width = 3, .height = 2, .bitCount = 8, .storedRows = tellingRows(3, 2)};
    const TestBitmap colour{.width = 3, .height = 2, .bitCount = 24, .storedRows = tellingRows(3, 2, 3)};
    // cut and setOffset return patches for the finished file, which is how a header gets to
    // contradict the data that follows it. Cutting 2 bytes from grey takes the fill byte and one
    // pixel of the last row; cutting 4 from the core colour file takes 3 fill bytes and one
    // sample. The inner lambdas capture by value because they are called long after the outer call
    // has returned.
    auto cut = [](size_t bytes) { return [bytes](Bytes& f) { f.resize(f.size() - bytes); }; };
    auto setOffset = [](uint32_t offset) { return [offset](Bytes& f) { formats::storeLE32(&f[10], offset); }; };
    // A case spoils the bitmap through with() when makeBitmap can express the fault, and through
    // patch when the bytes must change afterwards. Setting f[29] to 1, for instance, turns bit
    // count 8 into 264, which a check of the low byte alone would accept. The height -3 case needs
    // no patch: it has two stored rows, so three rows would need 1078 + 2 * 4 + 3 = 1089 bytes and
    // the file has 1086.
    struct Case {
        const char* name;
        TestBitmap bitmap;
        uint16_t bitCount;
        formats::Reason reason;
        std::function<void(Bytes&)> patch;
    } cases[] = {
        {"no BM mark", with(grey, [](TestBitmap& b) { b.mark[0] = 'M', b.mark[1] = 'B'; }), 8, formats::Reason::NotBitmap, {}},
        {"16-byte info header", grey, 8, formats::Reason::NotBitmap, [](Bytes& f) { formats::storeLE32(&f[14], 16); }},
        {"core header, pixel data inside it", with(grey, [](TestBitmap& b) { b.infoHeaderSize = 12; }), 8, formats::Reason::NotBitmap, setOffset(25)},
        {"core header, 24-bit in the 8-bit import", with(colour, [](TestBitmap& b) { b.infoHeaderSize = 12; }), 8, formats::Reason::BitmapIs24Bit, {}},
        {"core header, 4 bits", with(grey, [](TestBitmap& b) { b.infoHeaderSize = 12, b.bitCount = 4; }), 8, formats::Reason::BitmapBitCount, {}},
        {"core header, last row short", with(colour, [](TestBitmap& b) { b.infoHeaderSize = 12; }), 24, formats::Reason::BitmapTruncated, cut(4)},
        {"pixel data inside the headers", grey, 8, formats::Reason::NotBitmap, setOffset(53)},
        {"24-bit in the 8-bit import", colour, 8, formats::Reason::BitmapIs24Bit, {}},
        {"8-bit in the 24-bit import", grey, 24, formats::Reason::BitmapIs8Bit, {}},
        {"1 bit", with(grey, [](TestBitmap& b) { b.bitCount = 1; }), 8, formats::Reason::BitmapBitCount, {}},
        {"4 bits", with(grey, [](TestBitmap& b) { b.bitCount = 4; }), 8, formats::Reason::BitmapBitCount, {}},
        {"16 bits", with(grey, [](TestBitmap& b) { b.bitCount = 16; }), 24, formats::Reason::BitmapBitCount, {}},
        {"32 bits", with(colour, [](TestBitmap& b) { b.bitCount = 32; }), 24, formats::Reason::BitmapBitCount, {}},
        {"bit count 8 + 256", grey, 8, formats::Reason::BitmapBitCount, [](Bytes& f) { f[29] = 1; }},
        {"run-length coded", with(grey, [](TestBitmap& b) { b.compression = 1; }), 8, formats::Reason::BitmapCompressed, {}},
        {"bit fields", with(colour, [](TestBitmap& b) { b.compression = 3; }), 24, formats::Reason::BitmapCompressed, {}},
        {"width above 65535", with(grey, [](TestBitmap& b) { b.width = 65536, b.storedRows = {}; }), 8, formats::Reason::BitmapSizeOutOfRange, {}},
        {"negative width", with(grey, [](TestBitmap& b) { b.width = -3; }), 8, formats::Reason::BitmapSizeOutOfRange, {}},
        {"height above 65535", with(grey, [](TestBitmap& b) { b.height = 65536; }), 8, formats::Reason::BitmapSizeOutOfRange, {}},
        {"top-down height above 65535", with(grey, [](TestBitmap& b) { b.height = -65536; }), 8, formats::Reason::BitmapSizeOutOfRange, {}},
        {"most negative height", with(grey, [](TestBitmap& b) { b.height = INT32_MIN; }), 8, formats::Reason::BitmapSizeOutOfRange, {}},
        {"last row one pixel short", grey, 8, formats::Reason::BitmapTruncated, cut(2)},  // 1 fill byte + 1 pixel
        {"a whole row missing", colour, 24, formats::Reason::BitmapTruncated, cut(12)},
        {"pixel data past the end", grey, 8, formats::Reason::BitmapTruncated, setOffset(5000)},
        {"empty image, pixel data past the end", with(grey, [](TestBitmap& b) { b.height = 0, b.storedRows = {}; }), 8, formats::Reason::BitmapTruncated, setOffset(1079)},
        {"top-down and short", with(grey, [](TestBitmap& b) { b.height = -3; }), 8, formats::Reason::BitmapTruncated, {}},
        // Where several things are wrong, the first check in order names it.
        {"no mark and 24 bits", with(colour, [](TestBitmap& b) { b.mark[1] = 'X'; }), 8, formats::Reason::NotBitmap, {}},
        {"24 bits and compressed", with(colour, [](TestBitmap& b) { b.compression = 1; }), 8, formats::Reason::BitmapIs24Bit, {}},
        {"compressed and too wide", with(grey, [](TestBitmap& b) { b.compression = 1, b.width = 70000; }), 8, formats::Reason::BitmapCompressed, {}},
        {"too tall and short", with(grey, [](TestBitmap& b) { b.height = 70000; }), 8, formats::Reason::BitmapSizeOutOfRange, {}},
    };
    for (const auto& c : cases) {
        Bytes file = makeBitmap(c.bitmap);
        // An empty patch leaves the file as built; calling an empty std::function would throw.
        if (c.patch) c.patch(file);
        auto image = checkFile(file, c.bitCount);
        ASSERT_FALSE(image) << c.name;
        EXPECT_EQ(image.reason(), c.reason) << c.name;
    }
}

TEST(BitmapCheck, TheLastRowNeedsNoFillBytes) {
    // The file is 54 + 2 * 16 = 86 bytes. Without its final fill byte it has 85, exactly 54 + 16 +
    // 15, the smallest size that still holds all pixels.
    Bytes file = makeBitmap({.width = 5, .height = 2, .bitCount = 24, .storedRows = tellingRows(5, 2, 3)});
    file.resize(file.size() - 1);  // stride 16, 15 pixel bytes
    EXPECT_TRUE(checkFile(file, 24));
}

TEST(BitmapStoredRow, ImageLinesFromTheTopInEitherRowOrder) {
    // Builds the image description directly, with no file and no checks behind it. That is what
    // allows the largest case, whose pixel data would take almost 12 GiB.
    auto image = [](uint32_t w, uint32_t h, uint32_t bpp, bool topDown, uint64_t offset) {
        formats::BitmapImage i;
        i.width = w;
        i.height = h;
        i.bytesPerPixel = bpp;
        i.topDown = topDown;
        i.pixelDataOffset = offset;
        i.stride = formats::rowStride(w, bpp);
        return i;
    };
    struct Case {
        const char* name;
        formats::BitmapImage image;
        uint64_t line;
        uint64_t offset;
    } cases[] = {
        {"8-bit 3x2, top line is stored row 1", image(3, 2, 1, false, 1078), 0, 1082},
        {"8-bit 3x2, bottom line is stored row 0", image(3, 2, 1, false, 1078), 1, 1078},
        {"24-bit 2x2, top line", image(2, 2, 3, false, 54), 0, 62},
        {"24-bit 2x2, bottom line", image(2, 2, 3, false, 54), 1, 54},
        {"top-down: top line stored first", image(3, 5, 1, true, 1078), 0, 1078},
        {"top-down: line 3", image(3, 5, 1, true, 1078), 3, 1078 + 3 * 4},
        // Beyond 4 GiB: the arithmetic must be 64-bit.
        {"largest 24-bit, top line", image(65535, 65535, 3, false, 54), 0, 54 + 65534ull * 196608},
    };
    for (const auto& c : cases) EXPECT_EQ(formats::storedRowOffset(c.image, c.line), c.offset) << c.name;
}

TEST(StoredRowSpan, ARunOfRowsReadAtOnceHoldsEachOfItsLines) {
    // Row r of the file holds bytes 16 r + i, so a line taken from the wrong row or place shows.
    struct Case {
        const char* name;
        int width, height;
        bool topDown;
        // Image lines asked for at once; the last run of an image may have fewer. Seven lines by
        // three give runs of 3, 3 and 1.
        uint32_t linesPerRun;
    } cases[] = {
        {"everything in one run", 5, 7, false, 7},
        {"two rows per run, bottom-up", 5, 7, false, 2},
        {"two rows per run, top-down", 5, 7, true, 2},
        {"three rows per run, a short run at the end", 3, 7, false, 3},
        {"a row per run", 5, 4, false, 1},
        {"one line", 9, 1, true, 1},
        {"width 0", 0, 3, false, 2},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const TestBitmap b{.width = c.width, .height = c.topDown ? -c.height : c.height, .bitCount = 8,
                           .storedRows = tellingRows(size_t(c.width), size_t(c.height))};
        Bytes bytes = makeBitmap(b);
        // At width 5 this removes the 3 fill bytes of the last stored row. A span that counted
        // that fill would run past the end of the file, and readAt treats a short read as an
        // error.
        bytes.resize(bytes.size() - (formats::rowStride(uint64_t(c.width), 1) - uint64_t(c.width)));  // no final fill
        writeFile(dir / "a.bmp", bytes);
        auto in = formats::InputFile::open(dir / "a.bmp");
        ASSERT_TRUE(in) << c.name;
        auto image = checkFile(bytes, 8);
        ASSERT_TRUE(image) << c.name;
        for (uint32_t first = 0; first < uint32_t(c.height); first += c.linesPerRun) {
            const uint32_t lines = std::min(c.linesPerRun, uint32_t(c.height) - first);
            const formats::RowSpan span = formats::storedRowSpan(*image, first, lines);
            Bytes run(span.bytes);
            ASSERT_TRUE(in->readAt(span.offset, run.data(), run.size())) << c.name << " from line " << first;
            for (uint32_t y = first; y < first + lines; ++y) {
                const size_t at = formats::storedRowOffset(*image, y) - span.offset;
                // Worked out here from the row order alone, so that storedRowOffset is compared
                // with something other than itself.
                const size_t storedRow = size_t(c.topDown ? y : uint32_t(c.height) - 1 - y);
                EXPECT_EQ(toHex(Bytes(run.begin() + ptrdiff_t(at), run.begin() + ptrdiff_t(at) + c.width)),
                          toHex(b.storedRows[storedRow])) << c.name << " line " << y;
            }
        }
    }
}

}  // namespace
