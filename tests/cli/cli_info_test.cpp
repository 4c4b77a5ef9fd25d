// vqconv-cli info and envi, and each subcommand's --help.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include "convert/messages.h"
#include "support/export_fixture.h"

namespace {

using Json = nlohmann::json;

Bytes cut(Bytes b, size_t by) {
    b.erase(b.end() - static_cast<ptrdiff_t>(by), b.end());
    return b;
}
Bytes grow(Bytes b, size_t by) {
    b.resize(b.size() + by, 0x55);
    return b;
}
// makeBitmap's palette is in colour; this makes entry i grey level i.
// Entry i grey level i; the core header's palette begins at 26 with 3-byte entries.
Bytes greyPalette(Bytes b, size_t start = 54, size_t entryBytes = 4) {
    for (size_t i = 0; i < 256; ++i)
        b[start + entryBytes * i] = b[start + entryBytes * i + 1] = b[start + entryBytes * i + 2] = static_cast<uint8_t>(i);
    return b;
}
Bytes withByte(Bytes b, size_t at, uint8_t value) {
    b[at] = value;
    return b;
}

TEST(CliHelp, EverySubcommandPrintsItsOwnUsageAndExitsZero) {
    for (const std::string sub : {"bmp8", "bmp24", "raw", "export", "info", "envi"}) {
        for (const std::string flag : {"--help", "-h"}) {
            SCOPED_TRACE(sub + " " + flag);
            // Other arguments around it, even wrong ones, give way to the help.
            CliResult r = runCli({sub, "-q", flag, "-x"});
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.out.rfind("Usage: vqconv-cli " + sub + " ", 0), 0u) << r.out;
            EXPECT_EQ(r.err, "");
        }
    }
}

// One file of each kind info tells apart, sound or refused: what it says must be the very
// refusal the conversion that reads that kind gives.
TEST(CliInfo, SaysWhatEachFileIsAndRefusesAsTheConversionsDo) {
    const Bytes qln = quillonFile({5, 2, 16, 3});
    const Bytes bmp8 = greyPalette(
        makeBitmap({.width = 3, .height = -2, .bitCount = 8, .storedRows = {hex("01 02 03"), hex("04 05 06")}}));
    const Bytes bmp24 = makeBitmap({.width = 1, .height = 1, .bitCount = 24, .storedRows = {hex("01 02 03")}});
    const Bytes rawData = hex("01 02 03 04 05 06 07 08 09 0A 0B 0C");
    struct Case {
        const char* name;
        Bytes bytes;
        const char* hd1;          // written as NAME.hd1 when not null
        const char* conversion;   // the subcommand that reads such a file
        bool usable;
        Json fields;              // expected among the JSON fields
        const char* line;         // expected in the lines for a person
    } cases[] = {
        {"whole Quillon file", qln, nullptr, "export", true,
         {{"kind", "quillon"}, {"pixels", 5}, {"lines", 2}, {"sample_bits", 16}, {"channels", 3}, {"interleave", "BIL"},
          {"body_bytes", {{"expected", 60}, {"found", 60}, {"state", "whole"}}}},
         "  body            60 bytes expected, 60 found: whole\n"},
        {"Quillon file with bytes beyond", grow(qln, 7), nullptr, "export", true,
         {{"body_bytes", {{"expected", 60}, {"found", 67}, {"state", "beyond"}}}}, "found: 7 bytes beyond\n"},
        {"Quillon file cut short", cut(qln, 5), nullptr, "export", false,
         {{"body_bytes", {{"expected", 60}, {"found", 55}, {"state", "short"}}}, {"reason", "QuillonTruncated"}}, "found: short by 5 bytes\n"},
        {"Quillon file of 12-bit samples", withByte(qln, 24, 12), nullptr, "export", false, {{"sample_bits", 12}, {"reason", "QuillonSampleBits"}},
         "  sample bits     12\n"},
        {"too short for a Quillon header", Bytes(40, 0), nullptr, "export", false, {{"kind", "quillon"}, {"reason", "QuillonTooShort"}},
         "  file size       40\n"},
        {"8-bit bitmap", bmp8, nullptr, "bmp8", true,
         {{"kind", "bitmap"}, {"width", 3}, {"height", 2}, {"bit_count", 8}, {"rows", "top-down"}, {"compression", 0},
          {"palette", {{"stated", 256}, {"held", 256}, {"grey", true}, {"grey_in_index_order", true}}}},
         "  bmp24 import    エラー\n                  このファイルのビットカウントは8ビットです\n"},
        {"24-bit bitmap", bmp24, nullptr, "bmp24", true, {{"bit_count", 24}, {"rows", "bottom-up"}},
         "  bmp24 import    takes it\n"},
        {"8-bit bitmap, OS/2 core header", greyPalette(makeBitmap({.width = 3, .height = 2, .bitCount = 8,
                                                                   .storedRows = {hex("01 02 03"), hex("04 05 06")},
                                                                   .infoHeaderSize = 12}),
                                                       26, 3),
         nullptr, "bmp8", true,
         {{"width", 3}, {"height", 2}, {"bit_count", 8}, {"rows", "bottom-up"}, {"compression", 0},
          {"info_header_bytes", 12}, {"pixel_data_offset", 794},
          {"palette", {{"stated", 256}, {"held", 256}, {"grey", true}, {"grey_in_index_order", true}}}},
         "  info header     12 bytes (OS/2 core header: 16-bit width and height, 3-byte palette entries)\n"},
        {"24-bit bitmap, OS/2 core header",
         makeBitmap({.width = 1, .height = 1, .bitCount = 24, .storedRows = {hex("01 02 03")}, .infoHeaderSize = 12}),
         nullptr, "bmp24", true, {{"bit_count", 24}, {"pixel_data_offset", 26}, {"palette", nullptr}},
         "  bmp24 import    takes it\n"},
        {"compressed 8-bit bitmap",
         makeBitmap({.width = 3, .height = 1, .bitCount = 8, .storedRows = {hex("01 02 03")}, .compression = 1}),
         nullptr, "bmp8", false, {{"compression", 1}, {"reason", "BitmapCompressed"}}, "  compression     1 (RLE8)\n"},
        {"4-bit bitmap", makeBitmap({.width = 2, .height = 1, .bitCount = 4, .storedRows = {hex("12")}}), nullptr,
         "bmp8", false, {{"bit_count", 4}, {"reason", "BitmapBitCount"}, {"palette", {{"stated", 16}, {"held", 16}, {"grey", false}, {"grey_in_index_order", false}}}},
         "  bit count       4\n"},
        {"bitmap cut short", cut(bmp8, 4), nullptr, "bmp8", false, {{"kind", "bitmap"}, {"reason", "BitmapTruncated"}}, "  bmp8 import     エラー\n"},
        {"24-bit bitmap cut short", cut(bmp24, 3), nullptr, "bmp24", false, {{"bit_count", 24}, {"reason", "BitmapTruncated"}}, "  bmp8 import     エラー\n"},
        {"RAW data file", rawData, "3 width\r\n2 height\r\n2 data_type\r\n", "raw", true,
         {{"kind", "raw"}, {"width", 3}, {"height", 2}, {"data_type", 2},
          {"data_bytes", {{"expected", 12}, {"found", 12}, {"state", "whole"}}}},
         "  data            12 bytes expected, 12 found: whole\n"},
        {"RAW data file cut short", cut(rawData, 1), "3 width\n2 height\n2 data_type\n", "raw", false,
         {{"data_bytes", {{"expected", 12}, {"found", 11}, {"state", "short"}}}, {"reason", "RawDataTruncated"}}, "found: short by 1 bytes\n"},
        {"RAW data file of 1-byte samples", rawData, "3 width\n2 height\n1 data_type\n", "raw", false, {{"data_type", 1}, {"reason", "RawOneByte"}},
         "  data type       1 (1-byte samples)\n"},
        {"RAW data file of 4-byte longs", rawData, "1 width\n3 height\n3 data_type\n", "raw", false, {{"data_type", 3}, {"reason", "RawFourByteLong"}},
         "  data            12 bytes expected, 12 found: whole\n"},
        {"RAW header file unreadable", rawData, "3 width\n", "raw", false, {{"kind", "raw"}, {"reason", "RawHeaderUnreadable"}}, "  refused         エラー\n"},
        {"RAW size out of range", rawData, "70000 width\n1 height\n2 data_type\n", "raw", false, {{"width", 70000}, {"reason", "RawSizeRange"}},
         "  width           70000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string name = dir / "in";
        writeFile(name, c.bytes);
        if (c.hd1) writeText(name + ".hd1", c.hd1);
        const std::vector<std::string> before = dir.list();

        CliResult json = runCli({"info", "--json", name});
        EXPECT_EQ(json.exitCode, c.usable ? 0 : 1) << json.err;
        EXPECT_EQ(json.err, "");
        Json data = Json::parse(json.out);
        EXPECT_EQ(data["file"], name);
        EXPECT_EQ(data["usable"], c.usable);
        for (const auto& [key, value] : c.fields.items()) EXPECT_EQ(data[key], value) << key;

        CliResult human = runCli({"info", name});
        EXPECT_EQ(human.exitCode, c.usable ? 0 : 1);
        EXPECT_NE(human.out.find(c.line), std::string::npos) << human.out;
        EXPECT_EQ(runCli({"info", "-q", name}).out, "");

        // The conversion's own verdict on the same file.
        const std::string conversion = c.conversion;
        std::vector<std::string> convert = {conversion, "-q", name};
        if (conversion == "export") {
            for (int k = 0; k < 3; ++k) convert.push_back(dir / ("out" + std::to_string(k)));
        } else {
            convert.insert(convert.end(), {"-o", dir / "out.qln"});
        }
        CliResult converted = runCli(convert);
        if (c.usable) {
            EXPECT_EQ(converted.exitCode, 0) << converted.err;
            EXPECT_TRUE(data["refusal"].is_null());
            EXPECT_TRUE(data["reason"].is_null());
            EXPECT_TRUE(data["english"].is_null());
        } else {
            EXPECT_EQ(converted.exitCode, 1);
            ASSERT_TRUE(data["refusal"].is_string());
            EXPECT_EQ(converted.err, data["refusal"].get<std::string>() + "\n");
            EXPECT_NE(human.out.find("エラー"), std::string::npos);
            // Beside the Japanese text, for scripts: the identifier and the table's English words.
            ASSERT_TRUE(data["reason"].is_string());
            ASSERT_TRUE(data["english"].is_string());
            EXPECT_NE(data["english"].get<std::string>(), "");
        }
        // The conversion's --json ending names the same reason, and its refusal is what stderr shows.
        convert.push_back("--json");
        CliResult scripted = runCli(convert);
        EXPECT_EQ(scripted.exitCode, converted.exitCode);
        const Json ending = Json::parse(scripted.out);
        EXPECT_EQ(ending["ending"], c.usable ? "finished" : "refused");
        EXPECT_EQ(ending["status"], converted.exitCode);
        EXPECT_EQ(ending["reason"], data["reason"]);
        EXPECT_EQ(ending["english"], data["english"]);
        if (!c.usable) {
            EXPECT_EQ(scripted.err.rfind(ending["refusal"].get<std::string>() + "\n", 0), 0u) << scripted.err;
        }
        // info itself wrote nothing.
        if (!c.usable) {
            EXPECT_EQ(dir.list(), before);
        }
    }
}

TEST(CliInfo, SeveralFilesOneStatusAndAPaletteInColour) {
    TempDir dir;
    writeFile(dir / "a.qln", quillonFile({2, 2, 8, 1}));
    Bytes bytes = greyPalette(makeBitmap({.width = 1, .height = 1, .bitCount = 8, .storedRows = {hex("00")}}));
    bytes[54 + 4 * 7 + 2] = 0xFF;  // entry 7's red
    writeFile(dir / "b.bmp", bytes);
    CliResult r = runCli({"info", dir / "a.qln", dir / "b.bmp"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("  palette         256 entries, colours"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n\n" + dir / "b.bmp" + ": bitmap\n"), std::string::npos) << r.out;

    r = runCli({"info", "--json", dir / "a.qln", dir / "missing", dir / "b.bmp"});
    EXPECT_EQ(r.exitCode, 1);
    std::vector<Json> lines;
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(Json::parse(r.out.substr(at, end - at)));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1]["usable"], false);
    EXPECT_EQ(lines[2]["palette"]["grey"], false);
}

// What GDAL needs to read each file in place; the readback itself is proved with GDAL in
// tests/gdal.
TEST(CliEnvi, DescribesTheLayoutAsItIs) {
    struct Case {
        const char* name;
        const char* file;  // written in the folder
        formats::QuillonHeader header;  // 0 sample bits: a RAW data file of 3 x 2 16-bit samples
        std::vector<std::string> options;
        const char* headerFile;
        const char* expected;
        const char* older = nullptr;  // an ENVI header already under the name
    } cases[] = {
        {"8-bit Quillon file", "a.qln", {5, 2, 8, 3}, {}, "a.hdr",
         "ENVI\ndescription = {Quillon file, described by vqconv}\nsamples = 5\nlines = 2\nbands = 3\n"
         "header offset = 512\nfile type = ENVI Standard\ndata type = 1\ninterleave = bil\nbyte order = 1\n"
         "band names = {channel 1, channel 2, channel 3}\n"},
        {"16-bit, signed", "x.y/b.qln", {3, 4, 16, 1}, {"--type", "int"}, "x.y/b.hdr", "data type = 2\n"},
        {"16-bit, unsigned", "c.qln", {3, 4, 16, 1}, {}, "c.hdr", "data type = 12\n"},
        {"32-bit, unsigned", "c.qln", {3, 4, 32, 2}, {"--type", "uint"}, "c.hdr", "data type = 13\n"},
        {"32-bit, signed", "c.qln", {3, 4, 32, 2}, {"--type", "int"}, "c.hdr", "data type = 3\n"},
        {"32-bit, float", "c.qln", {3, 4, 32, 2}, {"--type", "float"}, "c.hdr", "data type = 4\n"},
        {"no extension", "x.y/noext", {3, 4, 8, 1}, {}, "x.y/noext.hdr", "samples = 3\n"},
        {"an older ENVI header replaced", "c.qln", {3, 4, 16, 1}, {}, "c.hdr", "samples = 3\n",
         "ENVI\nsamples = 9\nlines = 9\n"},
        {"an older ENVI header with CR LF replaced", "c.qln", {3, 4, 16, 1}, {}, "c.hdr", "samples = 3\n",
         "ENVI\r\nsamples = 9\r\n"},
        {"a header of only its first line replaced", "c.qln", {3, 4, 16, 1}, {}, "c.hdr", "samples = 3\n", "ENVI"},
        {"RAW data file", "r.raw", {}, {}, "r.hdr",
         "ENVI\ndescription = {RAW data file, described by vqconv}\nsamples = 3\nlines = 2\nbands = 1\n"
         "header offset = 0\nfile type = ENVI Standard\ndata type = 12\ninterleave = bil\nbyte order = 0\n"
         "band names = {channel 1}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ::mkdir((dir / "x.y").c_str(), 0777);
        const std::string in = dir / c.file;
        if (c.header.sampleBits) {
            writeFile(in, quillonFile(c.header));
        } else {
            writeFile(in, Bytes(12, 1));
            writeText(in + ".hd1", "3 width\n2 height\n2 data_type\n");
        }
        if (c.older) writeText(dir / c.headerFile, c.older);
        std::vector<std::string> args = {"envi", in};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CliResult r = runCli(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, dir / c.headerFile + "\n");
        const std::string header = readText(dir / c.headerFile);
        EXPECT_NE(header.find(c.expected), std::string::npos) << header;
    }
}

// Each row's folder holds in.hdr, an older ENVI header, and the files of the row; after the
// refusal every file is as it was and nothing was added. "{dir}" in a message is the folder.
TEST(CliEnvi, RefusalsLeaveEveryFileAsItWas) {
    const Bytes qln = quillonFile({5, 2, 16, 3});
    const std::string olderHeader = "ENVI\nsamples = 9\n";
    const Bytes rawData(12, 1);
    const std::string rawHeader = "3 width\n2 height\n2 data_type\n";
    const std::string shared = std::string(uitext::reasonMessage(formats::Reason::OutputNamedTwice)) + "\n";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, Bytes>> files;
        std::vector<std::string> inputs;  // names in the folder, in order
        std::vector<std::string> options;
        int exitCode;
        std::string err;  // expected in stderr
        std::string older = "ENVI\nsamples = 9\n";  // in.hdr before the run
        std::vector<std::pair<std::string, std::string>> links = {};  // name -> what it leads to
    };
    auto file = [](const char* name, const Bytes& bytes) { return std::pair<std::string, Bytes>(name, bytes); };
    auto textFile = [](const char* name, const std::string& t) {
        return std::pair<std::string, Bytes>(name, Bytes(t.begin(), t.end()));
    };
    const Case cases[] = {
        {"cut short", {file("in.qln", cut(qln, 1))}, {"in.qln"}, {}, 1,
         std::string(uitext::reasonMessage(formats::Reason::QuillonTruncated)) + "\n"},
        {"12-bit samples", {file("in.qln", withByte(qln, 24, 12))}, {"in.qln"}, {}, 1,
         uitext::reasonMessage(formats::Reason::QuillonSampleBits)},
        {"float for 16-bit samples", {file("in.qln", qln)}, {"in.qln"}, {"--type", "float"}, 1,
         "vqconv-cli: {dir}/in.qln: no header written: --type float does not fit its 16-bit samples"},
        {"signed 8-bit", {file("in.qln", quillonFile({5, 2, 8, 1}))}, {"in.qln"}, {"--type", "int"}, 1,
         "--type int does not fit its 8-bit samples"},
        {"no channels", {file("in.qln", quillonFile({5, 2, 8, 0}))}, {"in.qln"}, {}, 1, "holds no samples"},
        {"a bitmap", {file("in.qln", makeBitmap({.width = 1, .height = 1, .bitCount = 8, .storedRows = {hex("00")}}))},
         {"in.qln"}, {}, 2, "is a bitmap"},
        {"an unknown type", {file("in.qln", qln)}, {"in.qln"}, {"--type", "double"}, 2, "--type takes uint, int or float"},
        {"a RAW header file out of form", {file("in.raw", rawData), textFile("in.raw.hd1", "3\n2\n2\n")}, {"in.raw"}, {},
         1,
         std::string(uitext::reasonMessage(formats::Reason::RawHeaderUnreadable)) +
             "\nvqconv-cli: {dir}/in.raw.hd1, line 1: \"3\" is not a number and one word (the width, as in "
             "\"640 width\")\nvqconv-cli: a RAW header file holds three lines"},
        // Header names: never one header for two files, never in place of a file that is not one.
        {"a Quillon file and a RAW data file of one stem",
         {file("in.qln", qln), file("in.raw", rawData), textFile("in.raw.hd1", rawHeader)}, {"in.qln", "in.raw"}, {}, 1,
         shared + "vqconv-cli: {dir}/in.qln and {dir}/in.raw both have the header {dir}/in.hdr\n"
                  "vqconv-cli: no header written\n"},
        {"one file given twice", {file("in.qln", qln)}, {"in.qln", "in.qln"}, {}, 1,
         shared + "vqconv-cli: {dir}/in.qln and {dir}/in.qln both have the header {dir}/in.hdr\n"},
        {"one folder named two ways", {file("in.qln", qln), file("in.raw", rawData), textFile("in.raw.hd1", rawHeader)},
         {"in.qln", "./in.raw"}, {}, 1,
         shared + "vqconv-cli: {dir}/in.qln and {dir}/./in.raw both have the header {dir}/./in.hdr\n"},
        {"a later pair, after a file that is fine", {file("ok.qln", qln), file("in.qln", qln), file("in.raw", rawData),
                                                     textFile("in.raw.hd1", rawHeader)},
         {"ok.qln", "in.qln", "in.raw"}, {}, 1, shared + "vqconv-cli: {dir}/in.qln and {dir}/in.raw both have"},
        {"a header name linked to another's", {file("in.qln", qln), file("b.qln", qln)}, {"in.qln", "b.qln"}, {}, 1,
         shared + "vqconv-cli: {dir}/in.qln and {dir}/b.qln both have the header {dir}/b.hdr\n", olderHeader,
         {{"b.hdr", "in.hdr"}}},
        {"notes under the header's name", {file("in.qln", qln)}, {"in.qln"}, {}, 1,
         std::string(uitext::reasonMessage(formats::Reason::NotEnviHeader)) +
             "\nvqconv-cli: {dir}/in.hdr exists and is not an ENVI header\nvqconv-cli: {dir}/in.qln: no header written\n",
         "older notes\n"},
        {"a first line that only begins with ENVI", {file("in.qln", qln)}, {"in.qln"}, {}, 1, uitext::reasonMessage(formats::Reason::NotEnviHeader),
         "ENVIRONMENT\n"},
        {"ENVI further down", {file("in.qln", qln)}, {"in.qln"}, {}, 1, uitext::reasonMessage(formats::Reason::NotEnviHeader), "\nENVI\n"},
        {"an empty file", {file("in.qln", qln)}, {"in.qln"}, {}, 1, uitext::reasonMessage(formats::Reason::NotEnviHeader), ""},
        {"a RAW data file's name taken", {file("in.raw", rawData), textFile("in.raw.hd1", rawHeader)}, {"in.raw"}, {}, 1,
         std::string(uitext::reasonMessage(formats::Reason::NotEnviHeader)) + "\nvqconv-cli: {dir}/in.hdr exists and is not an ENVI header\n"
                                              "vqconv-cli: {dir}/in.raw: no header written\n",
         std::string(6, '\x01')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeText(dir / "in.hdr", c.older);
        for (const auto& [name, bytes] : c.files) writeFile(dir / name, bytes);
        for (const auto& [name, target] : c.links) ASSERT_EQ(::symlink(target.c_str(), (dir / name).c_str()), 0);
        std::vector<std::pair<std::string, Bytes>> before;
        for (const std::string& name : dir.list()) before.emplace_back(name, readFile(dir / name));
        std::vector<std::string> args = {"envi"};
        for (const std::string& in : c.inputs) args.push_back(dir / in);
        args.insert(args.end(), c.options.begin(), c.options.end());
        CliResult r = runCli(args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        std::string err = c.err;
        for (size_t at; (at = err.find("{dir}")) != std::string::npos;) err.replace(at, 5, dir.path());
        EXPECT_NE(r.err.find(err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        std::vector<std::pair<std::string, Bytes>> after;
        for (const std::string& name : dir.list()) after.emplace_back(name, readFile(dir / name));
        EXPECT_TRUE(after == before);
    }
}

TEST(CliEnvi, AHeaderNameThatIsTheInputIsRefused) {
    TempDir dir;
    const Bytes qln = quillonFile({2, 2, 8, 1});
    writeFile(dir / "in.hdr", qln);
    CliResult r = runCli({"envi", dir / "in.hdr"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind(uitext::reasonMessage(formats::Reason::OutputIsInput), 0), 0u) << r.err;
    EXPECT_TRUE(readFile(dir / "in.hdr") == qln);
}

}  // namespace
