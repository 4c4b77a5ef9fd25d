// vqconv-cli bmp8 and bmp24: the window's bitmap imports from the command line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "convert/messages.h"
#include "formats/quillon.h"
#include "support/support.h"

namespace {

// Builds an expected file from an 8-bit header and body bytes given in hex, so the tests spell out
// the sample order by hand. A full body has width x height x channels bytes, 12 for 3 x 2 x 2.
Bytes quillon(uint32_t width, uint32_t height, uint32_t channels, const std::string& bodyHex) {
    auto header = formats::makeQuillonHeader({width, height, 8, channels});
    Bytes out(header.begin(), header.end());
    Bytes body = hex(bodyHex);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Rows are listed as the bitmap stores them, bottom line first, so 04 05 06 is the top line and
// leads the expected body.
const TestBitmap kGrey1{.width = 3, .height = 2, .bitCount = 8, .storedRows = {hex("01 02 03"), hex("04 05 06")}};
const TestBitmap kGrey2{.width = 3, .height = 2, .bitCount = 8, .storedRows = {hex("11 12 13"), hex("14 15 16")}};
// Pixels are stored blue, green, red: those of the top line are 07 08 09 and 0A 0B 0C.
const TestBitmap kColour{.width = 2, .height = 2, .bitCount = 24,
                         .storedRows = {hex("01 02 03 04 05 06"), hex("07 08 09 0A 0B 0C")}};

// Expected bodies run from the top line down, and within a line channel by channel. For bmp8 each
// input is a channel in the order named, repeats included: b, a, b gives 14 15 16, 04 05 06, 14 15
// 16 for the top line. For bmp24 the channels are red, green, blue: 09 0C, 08 0B, 07 0A.
TEST(CliBitmaps, ConvertTheExamplesByteForByte) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // inputs are a.bmp, b.bmp, c.bmp in the folder
        Bytes expected;
        const char* out;  // stdout
    } cases[] = {
        {"bmp8, two channels", {"bmp8", "-o", "out.qln", "a.bmp", "b.bmp"},
         quillon(3, 2, 2, "04 05 06 14 15 16 01 02 03 11 12 13"), "変換終了\n"},
        {"bmp8, options after the names", {"bmp8", "b.bmp", "a.bmp", "b.bmp", "-o", "out.qln"},
         quillon(3, 2, 3, "14 15 16 04 05 06 14 15 16 11 12 13 01 02 03 11 12 13"), "変換終了\n"},
        {"bmp8, quiet", {"bmp8", "-q", "-o", "out.qln", "a.bmp"}, quillon(3, 2, 1, "04 05 06 01 02 03"), ""},
        {"bmp24", {"bmp24", "-o", "out.qln", "c.bmp"}, quillon(2, 2, 3, "09 0C 08 0B 07 0A 03 06 02 05 01 04"), "変換終了\n"},
        {"bmp24, quiet, no extension added", {"bmp24", "c.bmp", "-q", "-o", "out"}, quillon(2, 2, 3, "09 0C 08 0B 07 0A 03 06 02 05 01 04"), ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeFile(dir / "a.bmp", makeBitmap(kGrey1));
        writeFile(dir / "b.bmp", makeBitmap(kGrey2));
        writeFile(dir / "c.bmp", makeBitmap(kColour));
        std::vector<std::string> args = c.args;
        std::string outName;
        // The subcommand in args[0] stays as it is; every other word except the options becomes a
        // path in this case's folder, the output name included.
        for (size_t i = 1; i < args.size(); ++i)
            if (args[i] != "-o" && args[i] != "-q") args[i] = dir / args[i];
        // Runs after the paths are built, so that outName is the full path. The bound keeps args[i
        // + 1] inside the vector.
        for (size_t i = 1; i + 1 < args.size(); ++i)
            if (c.args[i] == "-o") outName = args[i + 1];
        CliResult r = runCli(args);
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(readFile(outName), c.expected) << c.name;
    }
}

TEST(CliBitmaps, RefusalsAndFailuresExit1AndLeaveTheOldFile) {
    // Still two lines, but of 4 pixels against the 3 in a.bmp, so the size is the only thing to
    // refuse.
    TestBitmap wider = kGrey2;
    wider.width = 4;
    wider.storedRows = {hex("11 12 13 14"), hex("15 16 17 18")};
    // Only the compression field changes; size, depth and stored rows stay those of c.bmp.
    TestBitmap compressed = kColour;
    compressed.compression = 1;
    struct Case {
        const char* name;
        std::vector<std::string> args;  // names relative to the folder
        std::string message;
    } cases[] = {
        {"bmp8 given a 24-bit bitmap", {"bmp8", "-o", "out.qln", "a.bmp", "c.bmp"}, uitext::reasonMessage(formats::Reason::BitmapIs24Bit)},
        {"bmp24 given an 8-bit bitmap", {"bmp24", "-o", "out.qln", "a.bmp"}, uitext::reasonMessage(formats::Reason::BitmapIs8Bit)},
        {"bmp8, sizes differ", {"bmp8", "-o", "out.qln", "a.bmp", "wide.bmp"}, uitext::reasonMessage(formats::Reason::PixelCountDiffers)},
        {"bmp24, compressed", {"bmp24", "-o", "out.qln", "rle.bmp"}, uitext::reasonMessage(formats::Reason::BitmapCompressed)},
        {"bmp8, not a bitmap", {"bmp8", "-o", "out.qln", "text.bmp"}, uitext::reasonMessage(formats::Reason::NotBitmap)},
        {"bmp8, output is an input", {"bmp8", "-o", "b.bmp", "a.bmp", "b.bmp"}, uitext::reasonMessage(formats::Reason::OutputIsInput)},
        {"bmp24, output folder missing", {"bmp24", "-o", "none/out.qln", "c.bmp"},
         uitext::reasonMessage(formats::Reason::OutputCreate) + std::string("\n{dir}/none: フォルダがありません")},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeFile(dir / "a.bmp", makeBitmap(kGrey1));
        writeFile(dir / "b.bmp", makeBitmap(kGrey2));
        writeFile(dir / "c.bmp", makeBitmap(kColour));
        writeFile(dir / "wide.bmp", makeBitmap(wider));
        writeFile(dir / "rle.bmp", makeBitmap(compressed));
        writeText(dir / "text.bmp", "not a picture\n");
        writeText(dir / "out.qln", "old");
        // Taken once the inputs and the old output exist, so the comparison below catches a
        // leftover temporary or a newly made folder "none".
        const auto listed = dir.list();
        // One case names b.bmp as its output as well, so its bytes are kept to show that the
        // refusal left it whole.
        const Bytes b = readFile(dir / "b.bmp");
        std::vector<std::string> args = c.args;
        for (size_t i = 1; i < args.size(); ++i)
            if (args[i] != "-o") args[i] = dir / args[i];
        CliResult r = runCli(args);
        EXPECT_EQ(r.exitCode, 1) << c.name;
        std::string message = c.message;  // a file named below the refusal lies in the test's folder
        // 5 is the length of "{dir}". Only the missing-folder case holds it, because the folder's
        // path is not known until TempDir has made it.
        if (const size_t at = message.find("{dir}"); at != std::string::npos) message.replace(at, 5, dir.path());
        EXPECT_EQ(r.err, message + "\n") << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(dir.list(), listed) << c.name;
        EXPECT_EQ(readFile(dir / "out.qln"), Bytes({'o', 'l', 'd'})) << c.name;
        EXPECT_EQ(readFile(dir / "b.bmp"), b) << c.name;
    }
}

}  // namespace
