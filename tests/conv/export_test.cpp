// Button4Click, the cases the two exports share, one table keyed by the sample bits: 8-bit
// Quillon files give one grey bitmap per channel, 16- and 32-bit ones a RAW data file and its
// header file per channel.
#include <gtest/gtest.h>

#include "support/export_fixture.h"

namespace {

using Answers = std::vector<std::optional<std::string>>;

// Compares each output byte for byte with the one the fixture builds for that channel. Bitmap
// lines are filled up to a multiple of 4 bytes, so the widths 8, 1, 6 and 7 take 0, 3, 2 and 1
// fill bytes a line. A case without lines or pixels must still give its files: a bitmap that is
// header alone, or an empty RAW data file beside its header file.
TEST(Export, ShapesSampleSizesAndChannelCounts) {
    struct Case {
        const char* name;
        formats::QuillonHeader header;
    } cases[] = {
        {"8-bit, width a multiple of 4: no fill", {8, 3, 8, 2}},
        {"8-bit, width 1", {1, 3, 8, 1}},
        {"8-bit, width 6", {6, 2, 8, 2}},
        {"8-bit, width 7, four lines", {7, 4, 8, 3}},
        {"8-bit, no lines: header alone", {5, 0, 8, 2}},
        {"8-bit, no pixels: header alone, height kept", {0, 3, 8, 2}},
        {"8-bit, twelve channels", {3, 2, 8, 12}},
        {"8-bit, more than twelve channels", {3, 2, 8, 14}},
        {"8-bit, lines across several read blocks", {3001, 1500, 8, 3}},
        {"16-bit, odd width", {5, 3, 16, 3}},
        {"32-bit, odd width", {5, 3, 32, 3}},
        {"16-bit, no lines: empty data files", {4, 0, 16, 2}},
        {"32-bit, no pixels: empty data files", {0, 4, 32, 2}},
        {"32-bit, twelve channels", {3, 2, 32, 12}},
        {"16-bit, more than twelve channels", {3, 2, 16, 14}},
        {"32-bit lines of 65535 samples", {65535, 3, 32, 2}},
        {"16-bit lines of 65535 samples", {65535, 3, 16, 2}},
        {"16-bit, lines across several read blocks", {1001, 1500, 16, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const formats::QuillonHeader& h = c.header;
        const bool bitmaps = h.sampleBits == 8;
        TempDir dir;
        writeFile(dir / "in.qln", quillonFile(h));
        Answers answers = {dir / "in.qln"};
        for (uint32_t k = 1; k <= h.channelCount; ++k) answers.push_back(dir / ("out" + std::to_string(k) + (bitmaps ? ".bmp" : "")));

        ScriptedForm s;
        s.click(s.form().Button4, answers);
        ASSERT_TRUE(s.backend.Finished()) << ::testing::PrintToString(eventLog(s.backend));
        // Lines times channels, whatever the width: 4 lines of 3 channels give 12, and a file
        // without lines gives 0.
        EXPECT_EQ(s.form().ProgressBar1->Max.get(), static_cast<int>(h.lineCount * h.channelCount));
        for (uint32_t k = 1; k <= h.channelCount; ++k) {
            // answers[0] is the input, so answers[k] is the output of channel k, whose expected
            // contents are counted from 0 as k - 1.
            const std::string name = *answers[k];
            const Bytes written = readFile(name);
            const Bytes want = bitmaps ? expectedBitmap(h.pixelCount, h.lineCount, k - 1) : expectedRaw(h, k - 1);
            ASSERT_EQ(written.size(), want.size()) << "channel " << k;
            EXPECT_TRUE(written == want) << "channel " << k;
            if (!bitmaps) {
                EXPECT_EQ(readText(name + ".hd1"), expectedRawHeaderText(h)) << "channel " << k;
            }
        }
        // A RAW data file has its header file beside it.
        EXPECT_EQ(dir.list().size(), (bitmaps ? 1 : 2) * h.channelCount + 1u) << "no temporary file is left";
    }
}

TEST(Export, CancelEndsSilentlyAndWritesNothing) {
    struct Case {
        const char* name;
        formats::QuillonHeader header;
        Answers answers;  // after the Quillon file's name
        // Kept apart from answers, which hold the save dialogs' part alone: with no input chosen,
        // no save dialog may open.
        bool openCancelled = false;
    } cases[] = {
        {"bitmaps, cancel at the open dialog", {5, 2, 8, 4}, {}, true},
        {"bitmaps, cancel at the first of four", {5, 2, 8, 4}, {std::nullopt}},
        {"bitmaps, cancel at the third of four", {5, 2, 8, 4}, {"a.bmp", "b.bmp", std::nullopt}},
        {"bitmaps, cancel at the last of four", {5, 2, 8, 4}, {"a.bmp", "b.bmp", "c.bmp", std::nullopt}},
        {"RAW, cancel at the first of three", {3, 2, 32, 3}, {std::nullopt}},
        {"RAW, cancel at the second of three", {3, 2, 32, 3}, {"a", std::nullopt}},
        {"RAW, cancel at the third of three", {3, 2, 32, 3}, {"a", "b", std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "in.qln", quillonFile(c.header));
        Answers answers = {c.openCancelled ? std::optional<std::string>() : dir / "in.qln"};
        // Names are put into the folder; a cancel is passed on as it is, since an empty optional
        // has no name to read.
        for (const auto& a : c.answers) answers.push_back(a ? dir / *a : a);
        ScriptedForm s;
        s.click(s.form().Button4, answers);

        // The cancelled dialog counts as opened: for a.bmp, b.bmp and a cancel the log holds the
        // start lines with three save dialogs and ends there.
        const std::vector<std::string> expected =
            c.openCancelled ? std::vector<std::string>{kExportOpenLine} : exportStartLines(c.header, c.answers.size());
        EXPECT_EQ(eventLog(s.backend), expected) << "no further message, the progress bar untouched";
        // Names accepted before the cancel must not have become files.
        EXPECT_EQ(dir.list(), std::vector<std::string>{"in.qln"});
    }
}

TEST(Export, ChannelCountZeroShowsTheCountsAndFinishesWithoutDialogs) {
    // One header for each branch, bitmaps and RAW.
    for (const formats::QuillonHeader& h : {formats::QuillonHeader{5, 2, 8, 0}, formats::QuillonHeader{640, 480, 16, 0}}) {
        SCOPED_TRACE(std::to_string(h.sampleBits) + "-bit");
        TempDir dir;
        writeFile(dir / "in.qln", quillonFile(h));
        ScriptedForm s;
        // The open dialog's answer is the only one queued, as no channel means no output to name.
        s.click(s.form().Button4, {dir / "in.qln"});
        std::vector<std::string> expected = exportStartLines(h, 0);
        // The bar is still set up, with Max 480 * 0 = 0 for the second header, and the closing
        // message still comes. Position 0 stands twice: once as the bar is set up and once after
        // that message.
        for (const char* line : {"Min 0", "Max 0", "Position 0", "Step 1", "message 変換終了", "Position 0"})
            expected.push_back(line);
        EXPECT_EQ(eventLog(s.backend), expected);
        EXPECT_EQ(s.backend.unexpectedDialogs, 0);
        EXPECT_EQ(dir.list(), std::vector<std::string>{"in.qln"});
    }
}

}  // namespace
