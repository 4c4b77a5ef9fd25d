// vqconv-cli raw: the RAW import with the dialogs answered from the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include "convert/messages.h"
#include "formats/raw.h"
#include "support/support.h"

namespace {

// Both files of the two-channel, 16-bit worked example.
void writeExample(const TempDir& dir) {
    writeText(dir / "b1.raw.hd1", "3 width\r\n2 height\r\n2 data_type\r\n");
    writeFile(dir / "b1.raw", hex("01 02 03 04 05 06 07 08 09 0A 0B 0C"));
    writeText(dir / "b2.raw.hd1", "3 width\n2 height\n2 data_type\n");
    writeFile(dir / "b2.raw", hex("11 12 13 14 15 16 17 18 19 1A 1B 1C"));
}

std::string body(const std::string& path) {
    Bytes b = readFile(path);
    return b.size() < 512 ? "short" : toHex(Bytes(b.begin() + 512, b.end()));
}

TEST(CliRaw, ConvertsInEitherByteOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* body;
        const char* out;
    } cases[] = {
        {"default little", {}, "02 01 04 03 06 05 12 11 14 13 16 15 08 07 0A 09 0C 0B 18 17 1A 19 1C 1B", "変換終了\n"},
        {"-e little", {"-e", "little"}, "02 01 04 03 06 05 12 11 14 13 16 15 08 07 0A 09 0C 0B 18 17 1A 19 1C 1B",
         "変換終了\n"},
        {"-e big", {"-e", "big"}, "01 02 03 04 05 06 11 12 13 14 15 16 07 08 09 0A 0B 0C 17 18 19 1A 1B 1C",
         "変換終了\n"},
        {"-q after the names", {"-e", "big", "-q"},
         "01 02 03 04 05 06 11 12 13 14 15 16 07 08 09 0A 0B 0C 17 18 19 1A 1B 1C", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeExample(dir);
        // Options before the names, except -q, which stands after them.
        std::vector<std::string> args = {"raw"};
        for (const auto& o : c.options)
            if (o != "-q") args.push_back(o);
        for (const std::string& a : {std::string("-o"), dir / "out", dir / "b1.raw", dir / "b2.raw"}) args.push_back(a);
        if (std::find(c.options.begin(), c.options.end(), "-q") != c.options.end()) args.push_back("-q");
        CliResult r = runCli(args);
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        // No extension is added to the name given.
        EXPECT_EQ(body(dir / "out"), c.body) << c.name;
        EXPECT_FALSE(fileExists(dir / "out.qln")) << c.name;
    }
}

TEST(CliRaw, RefusalsExitOneAndLeaveNothing) {
    const std::string unreadable = std::string(uitext::reasonMessage(formats::Reason::RawHeaderUnreadable)) + "\n";
    const std::string form =
        "vqconv-cli: a RAW header file holds three lines, each a number and one word: \"640 width\",\n"
        "  \"480 height\", \"2 data_type\" (2: 16-bit samples, 4: 32-bit), with CR LF or LF line ends";
    struct Case {
        const char* name;
        const char* header2;  // channel 2's header file text; nullptr: none
        const char* output;   // relative to the folder
        std::string message;  // on stderr; empty: the CLI's own "cannot open" text
        int data2Size = 12;   // channel 2's data file; -1: none
    } cases[] = {
        {"data type 1", "3 w 2 h 1 t", "out.qln", uitext::reasonMessage(formats::Reason::RawOneByte)},
        {"data type 3", "3 w 2 h 3 t", "out.qln", uitext::reasonMessage(formats::Reason::RawFourByteLong)},
        {"width differs", "4 w 2 h 2 t", "out.qln", uitext::reasonMessage(formats::Reason::PixelCountDiffers)},
        {"height differs", "3 w 3 h 2 t", "out.qln", uitext::reasonMessage(formats::Reason::LineCountDiffers)},
        {"data types differ", "3 w 2 h 4 t", "out.qln", uitext::reasonMessage(formats::Reason::RawTypesDiffer)},
        // The window's message, and on the command line which line is out of form and the form.
        {"numbers without words", "3\n2\n2\n", "out.qln",
         unreadable + "vqconv-cli: {dir}/b2.raw.hd1, line 1: \"3\" is not a number and one word (the width, as in "
                      "\"640 width\")\n" + form},
        {"height without its word", "3 width\r\n\r\n2\r\n2 data_type\r\n", "out.qln",
         unreadable + "vqconv-cli: {dir}/b2.raw.hd1, line 3: \"2\" is not a number and one word (the height, as in "
                      "\"480 height\")\n" + form},
        {"header file ends early", "3 width\n2 height\n", "out.qln",
         unreadable + "vqconv-cli: {dir}/b2.raw.hd1 ends before the line of the data type, as in \"2 data_type\"\n" +
             form},
        {"data file shorter than stated", "3 w 2 h 2 t", "out.qln", uitext::reasonMessage(formats::Reason::RawDataTruncated), 11},
        {"data file missing", "3 w 2 h 2 t", "out.qln", std::string(uitext::reasonMessage(formats::Reason::RawDataMissing)) + ": {dir}/b2.raw", -1},
        {"output is an input", "3 w 2 h 2 t", "b1.raw", uitext::reasonMessage(formats::Reason::OutputIsInput)},
        {"header file missing", nullptr, "out.qln", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeExample(dir);
        ::unlink((dir / "b2.raw.hd1").c_str());
        if (c.header2) writeText(dir / "b2.raw.hd1", c.header2);
        ::unlink((dir / "b2.raw").c_str());
        if (c.data2Size >= 0) writeFile(dir / "b2.raw", Bytes(size_t(c.data2Size), 0x22));
        writeText(dir / "out.qln", "old");
        const auto before = dir.list();
        const Bytes input1 = readFile(dir / "b1.raw");
        CliResult r = runCli({"raw", "-o", dir / c.output, dir / "b1.raw", dir / "b2.raw"});
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        if (!c.message.empty()) {
            std::string message = c.message;  // "{dir}" is the folder
            for (size_t at; (at = message.find("{dir}")) != std::string::npos;) message.replace(at, 5, dir.path());
            EXPECT_EQ(r.err, message + "\n") << c.name;
        } else {
            EXPECT_EQ(r.err.rfind("エラー\n", 0), 0u) << c.name << "\n" << r.err;
        }
        EXPECT_EQ(dir.list(), before) << c.name;
        EXPECT_EQ(readFile(dir / "out.qln"), Bytes({'o', 'l', 'd'})) << c.name;
        EXPECT_TRUE(readFile(dir / "b1.raw") == input1) << c.name;
    }
}

TEST(CliRaw, TwelveChannelsOfThirtyTwoBits) {
    TempDir dir;
    std::vector<std::string> args = {"raw", "-q", "-o", dir / "out.qln"};
    std::string expected;
    for (int k = 1; k <= 12; ++k) {
        std::string base = "c";
        base += std::to_string(k);
        std::string name = dir / base;
        writeText(name + ".hd1", "1 width\r\n1 height\r\n4 data_type\r\n");
        writeFile(name, Bytes{uint8_t(k), 0x00, 0xAB, 0xCD});  // little-endian 0xCDAB00kk
        args.push_back(name);
        if (k > 1) expected += ' ';
        expected += toHex(Bytes{0xCD, 0xAB, 0x00, uint8_t(k)});
    }
    CliResult r = runCli(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Bytes out = readFile(dir / "out.qln");
    ASSERT_EQ(out.size(), 512u + 48);
    EXPECT_EQ(toHex(Bytes(out.begin() + 86, out.begin() + 88)), "00 0C");
    EXPECT_EQ(toHex(Bytes(out.begin() + 24, out.begin() + 26)), "20 20");
    EXPECT_EQ(body(dir / "out.qln"), expected);
}

// RAW -> Quillon -> RAW gives back the little-endian data files and their header files.
TEST(CliRaw, RoundTripThroughAQuillonFile) {
    struct Case {
        const char* name;
        int dataType;
        uint32_t width, height;
    } cases[] = {
        {"16-bit, odd width", 2, 5, 3},
        {"32-bit", 4, 3, 4},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::vector<std::string> args = {"raw", "-q", "-o", dir / "mid.qln"};
        std::vector<Bytes> inputs;
        for (int k = 1; k <= 3; ++k) {
            Bytes data;
            for (uint32_t i = 0; i < c.width * c.height * uint32_t(c.dataType); ++i)
                data.push_back(uint8_t(k << 6 | i));  // channel in the top bits, position below
            std::string name = dir / ("in" + std::to_string(k));
            writeFile(name, data);
            writeText(name + ".hd1", formats::formatRawHeader(c.width, c.height, c.dataType));
            args.push_back(name);
            inputs.push_back(data);
        }
        CliResult imported = runCli(args);
        ASSERT_EQ(imported.exitCode, 0) << c.name << "\n" << imported.err;
        CliResult exported = runCli({"export", "-q", dir / "mid.qln", dir / "out1", dir / "out2", dir / "out3"});
        ASSERT_EQ(exported.exitCode, 0) << c.name << "\n" << exported.err;
        for (int k = 1; k <= 3; ++k) {
            std::string in = dir / ("in" + std::to_string(k)), out = dir / ("out" + std::to_string(k));
            EXPECT_TRUE(readFile(out) == inputs[size_t(k - 1)]) << c.name << " channel " << k;
            EXPECT_TRUE(readFile(out + ".hd1") == readFile(in + ".hd1")) << c.name << " channel " << k;
        }
    }
}

}  // namespace
