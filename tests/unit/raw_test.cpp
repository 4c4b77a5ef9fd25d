/*
 * Checks the text header that lies beside a raw data file: its name, its writing, its loose
 * parsing, the search for the line that breaks its form, and the sizes computed from it. One table
 * of stored texts feeds the string parser, the file reader and the fault search, so a row added
 * there is tested in all three. Parsing takes numbers as they stand and refuses only bad text or a
 * bad data type; the range of width and height is a separate check, which callers run before they
 * rely on the size.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "formats/raw.h"
#include "support/support.h"

namespace {

TEST(RawHeaderName, AppendsTheSuffixAndRemovesNothing) {
    struct Case {
        const char* data;
        const char* header;
    } cases[] = {
        {"b1.raw", "b1.raw.hd1"},
        {"b1", "b1.hd1"},
        {"data/b1.raw", "data/b1.raw.hd1"},
        {"/abs/dir.with.dots/band.0", "/abs/dir.with.dots/band.0.hd1"},
        {"x.hd1", "x.hd1.hd1"},
        {"", ".hd1"},
    };
    for (const auto& c : cases) EXPECT_EQ(formats::rawHeaderName(c.data), c.header) << c.data;
}

TEST(RawHeaderWriter, ThreeExactLinesWithCrLf) {
    struct Case {
        const char* name;
        uint32_t width, height;
        int dataType;
        const char* text;
    } cases[] = {
        {"16-bit example", 640, 480, 2, "640 width\r\n480 height\r\n2 data_type\r\n"},
        {"32-bit", 640, 480, 4, "640 width\r\n480 height\r\n4 data_type\r\n"},
        {"empty image", 0, 0, 2, "0 width\r\n0 height\r\n2 data_type\r\n"},
        {"largest", 65535, 65535, 4, "65535 width\r\n65535 height\r\n4 data_type\r\n"},
        {"width and height not swapped", 3, 2, 2, "3 width\r\n2 height\r\n2 data_type\r\n"},
        {"no third line for another type", 5, 6, 3, "5 width\r\n6 height\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(formats::formatRawHeader(c.width, c.height, c.dataType), c.text) << c.name;
    // The three lines take 11, 12 and 13 bytes with their CR LF, 36 together.
    EXPECT_EQ(formats::formatRawHeader(640, 480, 2).size(), 36u);
}

// Each row: the stored bytes of a header file and what they read as.
struct ParseCase {
    const char* name;
    std::string stored;
    formats::Reason reason;  // when refused
    bool ok;
    // Kept in 64 bits and signed, because the parser hands on values such as -2 or 4294967298 for
    // the later size check to refuse.
    int64_t width, height;
    int dataType;
};

// The reason is a filler here: checkParse does not look at it when ok is true.
ParseCase accepted(const char* name, std::string stored, int64_t w, int64_t h, int t) {
    return {name, std::move(stored), formats::Reason::CannotOpen, true, w, h, t};
}
// The three numbers are fillers, since a refused header has no values to compare.
ParseCase refused(const char* name, std::string stored, formats::Reason reason) {
    return {name, std::move(stored), reason, false, 0, 0, 0};
}

// An ASSERT leaves only this function, not the test that called it, so the caller's loop goes on
// with the next row. The row's name in each message tells which one failed.
void checkParse(const ParseCase& c, const formats::Expected<formats::RawHeader>& h) {
    if (c.ok) {
        ASSERT_TRUE(h) << c.name << ": refused with " << static_cast<int>(h.reason());
        EXPECT_EQ(h->width, c.width) << c.name;
        EXPECT_EQ(h->height, c.height) << c.name;
        EXPECT_EQ(h->dataType, c.dataType) << c.name;
    } else {
        ASSERT_FALSE(h) << c.name;
        EXPECT_EQ(h.reason(), c.reason) << c.name;
    }
}

// Rows shared by the tests below. A header is three pairs of a number and a word, in the order
// width, height, data type; line ends count as blanks between them, and the words may be anything.
std::vector<ParseCase> parseCases() {
    using formats::Reason;
    // A word must be passed over to its end whatever its length. If its tail were taken for the
    // next entry, the number after it would be missed and the header refused.
    const std::string longWord(300, 'w');
    // CR bytes vanish before numbers are read, so 6 CR 4 CR 0 is 640. Byte 26 ends the text, which
    // matters only before the third word is reached, as nothing is read after it. 4294967298 is
    // 2^32 + 2 and would pass as 2 if cut to 32 bits, hence its rows for the width and the data
    // type. Types 1 to 4 are accepted. The literal that begins with byte 26 is split in two,
    // because the hex escape would otherwise swallow the digits of 640.
    return {
        accepted("as written", "640 width\r\n480 height\r\n2 data_type\r\n", 640, 480, 2),
        accepted("LF line ends", "640 width\n480 height\n4 data_type\n", 640, 480, 4),
        accepted("all on one line", "512 w 400 h 4 x", 512, 400, 4),
        accepted("blank lines and tabs between", "\n\n  7\tWIDTH\n\n\n\t9 Height\r\n\r\n\r\n1 t", 7, 9, 1),
        accepted("words glued to the numbers", "512width 400height 3data_type", 512, 400, 3),
        accepted("word on the next line", "5\nw\n6\nh\n2\nt", 5, 6, 2),
        accepted("CR bytes anywhere are dropped", "6\r4\r0 wi\rdth\r\r\n48\r0 h 2 \rt", 640, 480, 2),
        accepted("no line end after the last word", "1 a 2 b 4 c", 1, 2, 4),
        accepted("whatever follows the third word is not read", "1 a 2 b 4 c\n\x1a junk 99 z\xff", 1, 2, 4),
        accepted("byte 26 right after the third word", "1 a 2 b 4 c\x1a", 1, 2, 4),
        accepted("signs", "+3 w -2 h +2 t", 3, -2, 2),
        accepted("a word of 300 characters", "3 " + longWord + " 2 " + longWord + " 2 " + longWord, 3, 2, 2),
        accepted("leading zeros", "007 w 0010 h 02 t", 7, 10, 2),
        accepted("a huge width is kept large, not wrapped", "99999999999999999999 w 5 h 2 t", int64_t(1) << 40, 5, 2),
        accepted("32-bit wrap value stays out of range", "4294967298 w 5 h 2 t", 4294967298, 5, 2),
        refused("numbers only, one per line", "512\n400\n2\n", Reason::RawHeaderUnreadable),
        refused("numbers only on one line", "512 400 2", Reason::RawHeaderUnreadable),
        refused("empty file", "", Reason::RawHeaderUnreadable),
        refused("only white space", " \r\n\t\n", Reason::RawHeaderUnreadable),
        refused("third word missing", "640 width\n480 height\n2", Reason::RawHeaderUnreadable),
        refused("third number missing", "640 width\n480 height\n", Reason::RawHeaderUnreadable),
        refused("a word where the height belongs", "640 width height 480 2 t", Reason::RawHeaderUnreadable),
        refused("a word before the first number", "width 640\nheight 480\ndata_type 2\n", Reason::RawHeaderUnreadable),
        refused("a sign without digits", "- 5 w 2 t", Reason::RawHeaderUnreadable),
        refused("byte 26 ends the text before the third word", "640 width\n480 height\n2\x1a data_type\n",
                Reason::RawHeaderUnreadable),
        refused("byte 26 at the start", "\x1a" "640 width\n480 height\n2 data_type\n", Reason::RawHeaderUnreadable),
        refused("data type 0", "1 a 1 b 0 c", Reason::RawDataType),
        refused("data type 5", "1 a 1 b 5 c", Reason::RawDataType),
        refused("data type -2", "1 a 1 b -2 c", Reason::RawDataType),
        refused("data type that wraps to 2 in 32 bits", "1 a 1 b 4294967298 c", Reason::RawDataType),
    };
}

TEST(RawHeaderReader, LooseFormsAndRefusals) {
    for (const auto& c : parseCases()) checkParse(c, formats::parseRawHeader(c.stored));
}

// The reader gets the name of the data file and adds the suffix itself. band.raw is not created
// here, so reading the header must not depend on the data file.
TEST(RawHeaderReader, ReadsFromTheFileBesideTheDataFile) {
    TempDir dir;
    for (const auto& c : parseCases()) {
        writeText(dir / "band.raw.hd1", c.stored);
        checkParse(c, formats::readRawHeader(dir / "band.raw"));
    }
}

TEST(RawHeaderReader, HeaderLongerThanOneReadChunk) {
    TempDir dir;
    // Entries spread over several chunks of the reader, one number cut by a chunk border.
    std::string text = std::string(4094, ' ') + "12345 " + std::string(5000, 'w') + "\n\n" +
                       std::string(3000, '\n') + "77 h 4 t";
    // The digits of 12345 start at offset 4094, so offset 4096 falls between 12 and 345. A reader
    // that ended a number at such a border would report a width of 12.
    writeText(dir / "a.hd1", text);
    auto h = formats::readRawHeader(dir / "a");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->width, 12345);
    EXPECT_EQ(h->height, 77);
    EXPECT_EQ(h->dataType, 4);
}

TEST(RawHeaderReader, AMissingHeaderCannotBeOpenedAndAFolderIsRefused) {
    TempDir dir;
    writeText(dir / "a.raw", "data without a header");
    auto missing = formats::readRawHeader(dir / "a.raw");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.reason(), formats::Reason::CannotOpen);
    ::mkdir((dir / "b.hd1").c_str(), 0755);
    // Opening a folder for reading succeeds on POSIX systems, so the refusal has to come from a
    // check of the file type and has a reason other than a failed open.
    auto folder = formats::readRawHeader(dir / "b");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.reason(), formats::Reason::NotRegularFile);
}

// Which line of a header file leaves the form of three lines, each a number and one word: what
// the command line tells of a header file it cannot read.
TEST(RawHeaderForm, NamesTheFirstLineOutOfForm) {
    struct Case {
        const char* name;
        std::string stored;
        bool found;
        // Index of the pair that was expected: 0 width, 1 height, 2 data type.
        int entry;
        // True when the text ran out before the expected pair began; there is then no line to
        // quote and text stays empty.
        bool ended;
        int64_t line;
        // The offending line without its CR, cut to 40 characters: in the last row 4 for the
        // number and blank, 30 w, a blank and 5 x.
        std::string text;
    } cases[] = {
        {"as written", "640 width\r\n480 height\r\n2 data_type\r\n", false, 0, false, 0, ""},
        {"LF, words glued, blanks around", "  640width \n\t480 h\n2 t   \n", false, 0, false, 0, ""},
        {"lines after the third are not read", "1 a\n2 b\n4 c\nanything at all\n", false, 0, false, 0, ""},
        {"numbers only, one per line", "512\n400\n2\n", true, 0, false, 1, "512"},
        {"a word before the number", "width 640\nheight 480\n", true, 0, false, 1, "width 640"},
        {"two words", "640 image width\n480 height\n2 t\n", true, 0, false, 1, "640 image width"},
        {"a sign without digits", "- 5 w\n", true, 0, false, 1, "- 5 w"},
        {"height without its word, CR dropped", "640 width\r\n480\r\n2 t\r\n", true, 1, false, 2, "480"},
        {"blank lines passed over but counted", "\n\n640 width\n \n480\n", true, 1, false, 5, "480"},
        {"third word missing, no line end", "640 width\n480 height\n2", true, 2, false, 3, "2"},
        {"empty file", "", true, 0, true, 0, ""},
        {"only white space", " \r\n\t\n", true, 0, true, 2, ""},
        {"third line missing", "640 width\n480 height\n", true, 2, true, 2, ""},
        {"byte 26 ends the text", "640 width\n480 height\n\x1a" "2 data_type\n", true, 2, true, 2, ""},
        {"a long line shown cut", "640 " + std::string(30, 'w') + " " + std::string(30, 'x') + "\n", true, 0, false, 1,
         "640 " + std::string(30, 'w') + " " + std::string(5, 'x')},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(dir / "band.hd1", c.stored);
        auto fromFile = formats::readRawHeaderFormFault(dir / "band");
        // Tells that the header file could be read; whether a fault was found is in the result's
        // own found field, which is false for a well-formed file.
        ASSERT_TRUE(fromFile);
        // The search in a string and the one in a file must agree, so the same expectations run on
        // both results.
        for (const formats::RawHeaderFormFault& f : {formats::findRawHeaderFormFault(c.stored), *fromFile}) {
            EXPECT_EQ(f.found, c.found);
            EXPECT_EQ(f.entry, c.entry);
            EXPECT_EQ(f.ended, c.ended);
            EXPECT_EQ(f.line, c.line);
            EXPECT_EQ(f.text, c.text);
        }
    }
}

// Every header file the reader cannot read has a line to point at.
TEST(RawHeaderForm, EveryUnreadableHeaderHasALineOutOfForm) {
    for (const auto& c : parseCases()) {
        // Rows refused for their data type are left out, since their pairs could be read. The
        // reverse is not claimed: the parser also takes looser layouts, such as all pairs on one
        // line.
        if (c.ok || c.reason != formats::Reason::RawHeaderUnreadable) continue;
        EXPECT_TRUE(formats::findRawHeaderFormFault(c.stored).found) << c.name;
    }
}

// Uses types 2 and 4, for which the writer adds the third line. With type 3 it writes two lines,
// which the reader refuses. The 65535 x 1 and 1 x 65535 rows would show a swap of width and
// height.
TEST(RawHeaderReader, ReadsBackWhatTheWriterWrites) {
    struct Case {
        uint32_t width, height;
        int dataType;
    } cases[] = {{640, 480, 2}, {640, 480, 4}, {0, 0, 2}, {65535, 1, 4}, {1, 65535, 2}};
    TempDir dir;
    for (const auto& c : cases) {
        writeText(dir / "x.hd1", formats::formatRawHeader(c.width, c.height, c.dataType));
        auto h = formats::readRawHeader(dir / "x");
        ASSERT_TRUE(h);
        EXPECT_EQ(h->width, c.width);
        EXPECT_EQ(h->height, c.height);
        EXPECT_EQ(h->dataType, c.dataType);
    }
}

// Both ends of the range are accepted, 0 as well as 65535. 4294967298 would look like 2 to a check
// done in 32 bits.
TEST(RawHeaderCheck, WidthAndHeightFrom0To65535) {
    struct Case {
        int64_t width, height;
        bool ok;
    } cases[] = {
        {0, 0, true},       {65535, 65535, true}, {640, 480, true},        {-1, 480, false},
        {640, -1, false},   {65536, 1, false},    {1, 65536, false},       {int64_t(1) << 40, 1, false},
        {4294967298, 1, false},
    };
    for (const auto& c : cases) {
        formats::RawHeader h;
        h.width = c.width;
        h.height = c.height;
        // A valid data type, so that the size alone decides the result.
        h.dataType = 2;
        formats::Status s = formats::checkRawSize(h);
        EXPECT_EQ(s.ok(), c.ok) << c.width << " x " << c.height;
        if (!s) {
            EXPECT_EQ(s.reason(), formats::Reason::RawSizeRange);
        }
    }
}

TEST(RawDataLayout, LineOffsetsAndFileSizeIn64Bits) {
    struct Case {
        const char* name;
        int64_t width, height;
        int dataType;
        uint64_t line, offset, fileSize;
    } cases[] = {
        {"16-bit, 3 x 2", 3, 2, 2, 1, 6, 12},
        {"32-bit, 3 x 2", 3, 2, 4, 1, 12, 24},
        {"1-byte, 3 x 2", 3, 2, 1, 1, 3, 6},
        {"4-byte long, 3 x 2: four bytes a sample, as data type 4", 3, 2, 3, 1, 12, 24},
        {"empty width", 0, 5, 4, 3, 0, 0},
        {"over 4 GiB", 65535, 65535, 4, 65534, 65534ull * 65535 * 4, 65535ull * 65535 * 4},
    };
    for (const auto& c : cases) {
        formats::RawHeader h;
        h.width = c.width;
        h.height = c.height;
        h.dataType = c.dataType;
        EXPECT_EQ(formats::rawLineOffset(h, c.line), c.offset) << c.name;
        EXPECT_EQ(formats::rawDataSize(h), c.fileSize) << c.name;
    }
}

}  // namespace
