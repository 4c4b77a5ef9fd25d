// vqconv-cli export: the same conversion as Button4, names taken from the command line.
#include <gtest/gtest.h>

#include "convert/messages.h"
#include "support/export_fixture.h"

namespace {

// The sample bits choose the kind of output: 8 gives bitmaps, 16 and 32 give RAW files, each with
// a header file beside it. A header here reads pixels, lines, bits, channels, so {3, 2, 16, 2}
// must print 3 pixels, 2 lines and 2 files.
TEST(CliExport, ConvertsBothKindsAndPrintsTheWindowsMessages) {
    struct Case {
        const char* name;
        formats::QuillonHeader header;
        bool quiet;
        const char* out;  // stdout
    } cases[] = {
        {"8-bit to bitmaps", {5, 2, 8, 2}, false, "画像データファイルは2ファイルあります\n変換終了\n"},
        {"16-bit to RAW files", {3, 2, 16, 2}, false,
         "ピクセル数は 3 です。ライン数は 2 です\n画像データファイルは 2 ファイルあります\n変換終了\n"},
        {"32-bit to RAW files, quiet", {3, 2, 32, 2}, true, ""},
        {"8-bit, quiet", {7, 3, 8, 2}, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "in.qln", quillonFile(c.header));
        std::vector<std::string> args = {"export", dir / "in.qln", dir / "one", dir / "two"};
        if (c.quiet) args.push_back("-q");
        CliResult r = runCli(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        const bool bitmaps = c.header.sampleBits == 8;
        // Channel k belongs in the k-th name given, so outputs written in the wrong order fail
        // here.
        for (uint32_t k = 0; k < 2; ++k) {
            // Names are taken as given: no extension is added.
            const std::string name = dir / (k == 0 ? "one" : "two");
            if (bitmaps) {
                EXPECT_TRUE(readFile(name) == expectedBitmap(c.header.pixelCount, c.header.lineCount, k));
            } else {
                EXPECT_TRUE(readFile(name) == expectedRaw(c.header, k));
                EXPECT_EQ(readText(name + ".hd1"), expectedRawHeaderText(c.header));
            }
        }
        // in.qln and two bitmaps make 3; with RAW files each of the two also has its .hd1, so 1 +
        // 2 + 2 = 5. Anything left over breaks the count.
        EXPECT_EQ(dir.list().size(), bitmaps ? 3u : 5u);
    }
}

// Zero channels is a success, not wrong usage: the number of names needed is 0, and the messages
// are still printed.
TEST(CliExport, NoChannelsNeedsNoNames) {
    TempDir dir;
    writeFile(dir / "in.qln", quillonFile({4, 4, 8, 0}));
    CliResult r = runCli({"export", dir / "in.qln"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "画像データファイルは0ファイルあります\n変換終了\n");
    EXPECT_EQ(dir.list(), std::vector<std::string>{"in.qln"});
}

// Exit status 2 means the number of names does not match the channels, 1 that the file or an
// output was refused. The sample-bits row gives three names for three channels, so the count
// cannot be what fails it.
TEST(CliExport, WrongUsageAndRefusalsLeaveNothing) {
    const Bytes sound = quillonFile({5, 2, 8, 3});
    Bytes truncated = sound;
    truncated.pop_back();
    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::string> outputs;  // names in the folder; "in.qln" is the input itself
        int exitCode;
        std::string inErr;
    } cases[] = {
        {"too few names", sound, {"a", "b"}, 2, "has 3 channels: name 3 output files"},
        {"too many names", sound, {"a", "b", "c", "d"}, 2, "has 3 channels"},
        {"damaged: one byte short", truncated, {"a", "b", "c"}, 1,
         uitext::reasonMessage(formats::Reason::QuillonTruncated)},
        {"sample bits 24", quillonFile({5, 2, 24, 3}), {"a", "b", "c"}, 1,
         uitext::reasonMessage(formats::Reason::QuillonSampleBits)},
        {"too short for the header fields", Bytes(40, 0), {"a"}, 1,
         uitext::reasonMessage(formats::Reason::QuillonTooShort)},
        {"an output is the input", sound, {"a", "in.qln", "c"}, 1,
         uitext::reasonMessage(formats::Reason::OutputIsInput)},
        {"an output cannot be created", sound, {"a", "missing/b", "c"}, 1,
         uitext::reasonMessage(formats::Reason::OutputCreate)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "in.qln", c.file);
        std::vector<std::string> args = {"export", dir / "in.qln"};
        // Joined to the folder, "in.qln" becomes the very path of the input, and "missing/b" lies
        // in a folder that does not exist.
        for (const auto& o : c.outputs) args.push_back(dir / o);
        CliResult r = runCli(args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
        // The closing message must appear on neither stream, or a failed run would claim to have
        // finished.
        EXPECT_EQ(r.err.find("変換終了"), std::string::npos);
        EXPECT_EQ(r.out.find("変換終了"), std::string::npos);
        // In the last two rows "a" is named before the bad output, so this also shows that no
        // earlier output stays behind.
        EXPECT_EQ(dir.list(), std::vector<std::string>{"in.qln"});
        EXPECT_TRUE(readFile(dir / "in.qln") == c.file);
    }
}

}  // namespace
