// Button4Click on 16- and 32-bit Quillon files: one little-endian RAW data file and one RAW
// header file per channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include "convert/messages.h"
#include "support/export_fixture.h"

namespace {

using Answers = std::vector<std::optional<std::string>>;

TEST(ExportRaw, SixteenBitTwoChannelExampleByteForByte) {
    const ExportExample run({3, 2, 16, 2}, {"b1.raw", "b2.raw"});
    const TempDir& dir = run.dir;
    const Bytes& quillon = run.quillon;
    const formats::QuillonHeader& h = run.header;
    EXPECT_EQ(eventLog(run.s.backend), run.finishedLines());

    // Channel 2: Quillon bytes 518 to 523 (line 0), then 530 to 535 (line 1), each pair swapped.
    Bytes want;
    // Each offset is the high byte of a big-endian sample; the byte after it goes out first.
    for (size_t at : {518, 520, 522, 530, 532, 534}) {
        want.push_back(quillon[at + 1]);
        want.push_back(quillon[at]);
    }
    const Bytes b2 = readFile(dir / "b2.raw");
    EXPECT_EQ(b2.size(), 12u);
    EXPECT_EQ(toHex(b2), toHex(want));
    EXPECT_EQ(toHex(readFile(dir / "b1.raw")), toHex(expectedRaw(h, 0)));
    // The data_type line gives the bytes per sample, 2 for 16 bits. Each line ends in CR LF, the
    // last one too.
    for (const char* name : {"b1.raw.hd1", "b2.raw.hd1"}) EXPECT_EQ(readText(dir / name), "3 width\r\n2 height\r\n2 data_type\r\n");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"b1.raw", "b1.raw.hd1", "b2.raw", "b2.raw.hd1", "in.qln"}));
}

// A single sample per file keeps the expected bytes readable: all of the sample's bytes are
// reversed, so 32 bits are not swapped merely in pairs, which would give 34 12 78 56.
TEST(ExportRaw, EachSampleIsWrittenLittleEndian) {
    struct Case {
        const char* name;
        uint32_t sampleBits;
        const char* stored;   // in the Quillon body
        const char* written;  // in the RAW data file
        const char* dataTypeLine;
    } cases[] = {
        {"32-bit", 32, "12 34 56 78", "78 56 34 12", "4 data_type\r\n"},
        {"16-bit", 16, "01 02", "02 01", "2 data_type\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto header = formats::makeQuillonHeader({1, 1, c.sampleBits, 1});
        Bytes file(header.begin(), header.end());
        // The body is appended by hand, in file order, so that the stored bytes are exactly those
        // of the table and no helper's byte order comes in.
        for (uint8_t byte : hex(c.stored)) file.push_back(byte);
        writeFile(dir / "in.qln", file);
        ScriptedForm s;
        s.click(s.form().Button4, {dir / "in.qln", dir / "band.0"});
        ASSERT_TRUE(s.backend.Finished());
        EXPECT_EQ(toHex(readFile(dir / "band.0")), c.written);
        EXPECT_EQ(readText(dir / "band.0.hd1"), std::string("1 width\r\n1 height\r\n") + c.dataTypeLine);
    }
}

// The suffix is added to the full name and does not replace an extension: b1.raw gives b1.raw.hd1,
// not b1.hd1. Two data files that differ only in their extension thus keep separate header files.
TEST(ExportRaw, HeaderFileNameIsTheWholeDataFileNamePlusHd1) {
    struct Case {
        const char* name;
        std::string dataFile;  // in the folder
    } cases[] = {
        {"with an extension", "b1.raw"},
        {"the default extension", "band.0"},
        {"without an extension (as the command line gives it)", "band"},
        {"in a subfolder", "data/b1.raw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Needed by the subfolder case; the other cases leave the folder empty.
        ASSERT_EQ(::mkdir((dir / "data").c_str(), 0755), 0);
        writeFile(dir / "in.qln", quillonFile({2, 1, 16, 1}));
        ScriptedForm s;
        s.click(s.form().Button4, {dir / "in.qln", dir / c.dataFile});
        ASSERT_TRUE(s.backend.Finished());
        EXPECT_TRUE(fileExists(dir / c.dataFile));
        EXPECT_EQ(readText(dir / (c.dataFile + ".hd1")), "2 width\r\n1 height\r\n2 data_type\r\n");
    }
}

// RAW files -> Quillon file -> RAW files. Little-endian inputs come back byte for byte, header
// files included; big-endian inputs come back with every sample's bytes reversed.
TEST(ExportRaw, ImportThenExportGivesTheSamplesBackLittleEndian) {
    struct Case {
        const char* name;
        int dataType;
        const char* order;
        uint32_t width, height, channels;
    } cases[] = {
        {"16-bit little-endian", 2, " Little Endian", 5, 3, 2},
        {"32-bit little-endian", 4, " Little Endian", 3, 4, 3},
        {"16-bit big-endian", 2, " Big Endian", 5, 3, 2},
        {"32-bit big-endian", 4, " Big Endian", 7, 2, 1},
        {"twelve channels", 2, " Little Endian", 2, 2, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The data type is also the number of bytes per sample, 2 or 4, so it sets both the size
        // of the data written here and the stretch reversed at the end.
        const uint32_t b = static_cast<uint32_t>(c.dataType);
        const bool big = std::string(c.order) == " Big Endian";
        std::vector<std::optional<std::string>> imports, exports = {dir / "mid.qln"};
        for (uint32_t k = 0; k < c.channels; ++k) {
            const std::string n = std::to_string(k + 1);
            Bytes data;
            for (uint32_t j = 0; j < c.height; ++j)
                for (uint32_t i = 0; i < c.width; ++i)
                    for (uint32_t byte = 0; byte < b; ++byte) data.push_back(tellingByte(k, j, i, byte));
            writeFile(dir / ("in" + n + ".raw"), data);
            // Written with the same line order and CR LF ends as the export uses, because the
            // header files are compared as whole texts below.
            writeText(dir / ("in" + n + ".raw.hd1"), std::to_string(c.width) + " width\r\n" +
                                                        std::to_string(c.height) + " height\r\n" +
                                                        std::to_string(c.dataType) + " data_type\r\n");
            imports.push_back(dir / ("in" + n + ".raw"));
            exports.push_back(dir / ("out" + n + ".raw"));
        }
        imports.push_back(dir / "mid.qln");

        ScriptedForm s;
        // The RAW import takes its channel count from ComboBox2 and its byte order from ComboBox3;
        // the texts carry a leading blank, as the order strings in the table do.
        s.form().ComboBox2->Text = std::string(" ").append(std::to_string(c.channels));
        s.form().ComboBox3->Text = c.order;
        s.click(s.form().Button3, imports);
        ASSERT_TRUE(s.backend.Finished()) << ::testing::PrintToString(eventLog(s.backend));
        // Without this the import's events would still be in the log when the export is checked.
        s.backend.Clear();
        s.click(s.form().Button4, exports);
        ASSERT_TRUE(s.backend.Finished()) << ::testing::PrintToString(eventLog(s.backend));
        for (uint32_t k = 1; k <= c.channels; ++k) {
            const std::string n = std::to_string(k);
            Bytes want = readFile(dir / ("in" + n + ".raw"));
            // Quillon samples are big-endian and the export writes little-endian whatever the
            // import read, so a big-endian input is expected with each group of b bytes reversed.
            // The data is a whole number of samples long, so at + b never passes the end.
            if (big)
                for (size_t at = 0; at < want.size(); at += b) std::reverse(want.begin() + static_cast<long>(at),
                                                                            want.begin() + static_cast<long>(at + b));
            EXPECT_EQ(toHex(readFile(dir / ("out" + n + ".raw"))), toHex(want)) << "channel " << k;
            // Equal for big-endian inputs too: the header file holds only width, height and data
            // type, and says nothing of the byte order.
            EXPECT_EQ(readText(dir / ("out" + n + ".raw.hd1")), readText(dir / ("in" + n + ".raw.hd1")));
        }
    }
}

}  // namespace
