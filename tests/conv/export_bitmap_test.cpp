// Button4Click on 8-bit Quillon files: one grey bitmap per channel.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "convert/messages.h"
#include "formats/bitmap.h"
#include "formats/bytes.h"
#include "support/export_fixture.h"

namespace {

using Answers = std::vector<std::optional<std::string>>;

// Five samples a row are padded to 8 bytes, a multiple of 4, so two rows make an image of 16
// bytes. File header, info header and grey palette take 14 + 40 + 256 * 4 = 1078 bytes before it,
// which gives the 1094 checked for each channel.
TEST(ExportBitmaps, FiveByTwoThreeChannelExampleByteForByte) {
    const ExportExample run({5, 2, 8, 3}, {"c1.bmp", "c2.bmp", "c3.bmp"});
    const TempDir& dir = run.dir;
    const Bytes& quillon = run.quillon;
    EXPECT_EQ(eventLog(run.s.backend), run.finishedLines());

    for (uint32_t c = 0; c < 3; ++c) {
        const Bytes bmp = readFile(dir / ("c" + std::to_string(c + 1) + ".bmp"));
        // This has to be an ASSERT: the loads below index the file up to byte 37 and would read
        // past the end of a shorter one.
        ASSERT_EQ(bmp.size(), 1094u) << "channel " << c + 1;
        EXPECT_EQ(formats::loadLE32(&bmp[2]), 1094u);   // file size
        EXPECT_EQ(formats::loadLE32(&bmp[18]), 5u);     // width
        EXPECT_EQ(formats::loadLE32(&bmp[22]), 2u);     // height, rows bottom-up
        EXPECT_EQ(formats::loadLE32(&bmp[34]), 16u);    // image size
        EXPECT_EQ(toHex(bmp), toHex(expectedBitmap(5, 2, c))) << "channel " << c + 1;
    }
    // Channel 2: stored row 0 is image line 1, read from 532; stored row 1 is line 0, from 517.
    const Bytes c2 = readFile(dir / "c2.bmp");
    EXPECT_EQ(toHex(slice(c2, 1078, 8)), toHex(slice(quillon, 532, 5)) + " 00 00 00");
    EXPECT_EQ(toHex(slice(c2, 1086, 8)), toHex(slice(quillon, 517, 5)) + " 00 00 00");
    // The exact listing also shows that no header file or temporary file stays beside the bitmaps.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"c1.bmp", "c2.bmp", "c3.bmp", "in.qln"}));
}

TEST(ExportBitmaps, DialogsAreSetBeforeEveryExecuteAndStartAtTheLastName) {
    TempDir dir;
    writeFile(dir / "in.qln", quillonFile({2, 1, 8, 3}));
    ScriptedForm s;
    // Whatever a dialog is left holding, the next one is set up anew.
    s.backend.onDialog = [](TOpenDialog& d, bool) {
        // These are the three properties compared below. If the export set them once for all its
        // save dialogs, a later dialog could come up with the stale values and its line would
        // differ.
        d.Title = "stale";
        d.Filter = "stale | *";
        d.DefaultExt = ".stale";
    };
    s.click(s.form().Button4, {dir / "in.qln", dir / "a.bmp", dir / "b.bmp", dir / "c.bmp"});
    ASSERT_TRUE(s.backend.Finished());
    std::vector<std::string> saves;
    std::vector<std::string> startNames;
    for (const auto& e : s.backend.events)
        if (e.kind == vcl::ScriptEvent::Kind::SaveDialog) {
            saves.push_back("save " + e.text + " | " + e.filter + " | " + e.defaultExt);
            startNames.push_back(e.startName);
        }
    // The expected lines are for 8 bits and 3 channels: one save dialog per channel, with nothing
    // extra before, between or after them.
    EXPECT_EQ(saves, exportSaveLines(8, 3));
    // FileName is never set: each save dialog opens with the name confirmed in the one before.
    EXPECT_EQ(startNames[1], dir / "a.bmp");
    EXPECT_EQ(startNames[2], dir / "b.bmp");
}

// Two channels of two lines make four steps. The pump must see 0 to 3, the position before each
// step; pumping after the step would record 1 to 4 instead. The bar is back at 0 once the export
// has finished.
TEST(ExportBitmaps, EventsArePumpedBeforeEachStep) {
    TempDir dir;
    writeFile(dir / "in.qln", quillonFile({3, 2, 8, 2}));
    ScriptedForm s;
    std::vector<int> positionsAtPump;
    s.backend.onPump = [&] { positionsAtPump.push_back(s.form().ProgressBar1->Position); };
    s.click(s.form().Button4, {dir / "in.qln", dir / "a.bmp", dir / "b.bmp"});
    ASSERT_TRUE(s.backend.Finished());
    EXPECT_EQ(positionsAtPump, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(s.form().ProgressBar1->Position.get(), 0);
}

// The file is built from width, height, sample bits and channel count. Each case changes one
// header byte outside these four, and both bitmaps must come out as from the unchanged file. The
// second case matters most: 16 sample bits would mean RAW files, so the copy at byte 25 must not
// choose the branch.
TEST(ExportBitmaps, OnlyTheFourFieldsDecide) {
    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
    } cases[] = {
        {"signature not KORVELIN", 0, 'X'},
        {"second copy of sample bits 16", 25, 16},
        {"interleave tag changed", 132, 'B'},
        {"a fixed word changed", 65, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Bytes file = quillonFile({5, 2, 8, 2});
        // All the offsets lie in the 512-byte header, so the samples and the file size stay as
        // they were.
        file[c.offset] = c.value;
        writeFile(dir / "in.qln", file);
        ScriptedForm s;
        s.click(s.form().Button4, {dir / "in.qln", dir / "a.bmp", dir / "b.bmp"});
        ASSERT_TRUE(s.backend.Finished());
        EXPECT_TRUE(readFile(dir / "a.bmp") == expectedBitmap(5, 2, 0));
        EXPECT_TRUE(readFile(dir / "b.bmp") == expectedBitmap(5, 2, 1));
    }
}

// The first output name is good in every case and only the second fails, so the check covers an
// output named before the failure as well as the failing one.
TEST(ExportBitmaps, AnOutputThatCannotBeCreatedStopsWithNothingLeft) {
    struct Case {
        const char* name;
        std::string secondOutput;
    } cases[] = {
        {"folder missing", "missing/b.bmp"},
        {"name of a folder", "sub"},
        {"empty name", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "in.qln", quillonFile({5, 2, 8, 3}));
        // The folder is made for all cases, though only one names it, so that a single expected
        // listing fits them all.
        ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
        ScriptedForm s;
        // An empty name is answered as it is. Joined to the folder it would become a path to the
        // folder, which the case before already covers.
        s.click(s.form().Button4,
                {dir / "in.qln", dir / "a.bmp", c.secondOutput.empty() ? "" : dir / c.secondOutput, dir / "c.bmp"});
        EXPECT_EQ(refusalText(s.backend.Messages().back()), uitext::reasonMessage(formats::Reason::OutputCreate));
        EXPECT_FALSE(s.backend.Finished());
        // No a.bmp here: the good first output must not be left behind.
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"in.qln", "sub"}));
        EXPECT_EQ(s.form().ProgressBar1->Position.get(), 0);
    }
}

// 8-bit bitmaps in the form the export writes (grey palette, zero fill) come back from an
// import and an export byte for byte.
TEST(ExportBitmaps, ImportThenExportGivesTheSameFiles) {
    struct Case {
        const char* name;
        uint32_t width, height, channels;
    } cases[] = {
        {"odd width, three channels", 5, 3, 3},
        {"width a multiple of 4", 8, 2, 2},
        {"one pixel, twelve channels", 1, 1, 12},
        {"width 3, tall", 3, 17, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::optional<std::string>> imports, exports;
        for (uint32_t k = 0; k < c.channels; ++k) {
            const std::string n = std::to_string(k + 1);
            auto header = formats::makeGreyBitmapHeader(c.width, c.height);
            Bytes bmp(header.begin(), header.end());
            // Integer division rounds the width up to a multiple of 4: 5 gives 8 / 4 * 4 = 8, 8
            // stays 8, 1 and 3 give 4. The bytes from width to stride are written as zero, because
            // the comparison at the end includes the fill.
            const uint32_t stride = (c.width + 3) / 4 * 4;
            for (uint32_t r = 0; r < c.height; ++r)
                for (uint32_t i = 0; i < stride; ++i) bmp.push_back(i < c.width ? tellingByte(k, r, i, 0) : 0);
            writeFile(dir / ("in" + n + ".bmp"), bmp);
            imports.push_back(dir / ("in" + n + ".bmp"));
            exports.push_back(dir / ("out" + n + ".bmp"));
        }
        // The Quillon file is the last answer of the import, its save name, but the first of the
        // export, the file to open.
        imports.push_back(dir / "mid.qln");
        exports.insert(exports.begin(), dir / "mid.qln");

        ScriptedForm s;
        s.form().ComboBox1->Text = " " + std::to_string(c.channels);
        s.click(s.form().Button1, imports);
        ASSERT_TRUE(s.backend.Finished()) << ::testing::PrintToString(eventLog(s.backend));
        // Drops the import's events, so that the checks after the next click are about the export
        // alone.
        s.backend.Clear();
        s.click(s.form().Button4, exports);
        ASSERT_TRUE(s.backend.Finished()) << ::testing::PrintToString(eventLog(s.backend));
        for (uint32_t k = 1; k <= c.channels; ++k) {
            const std::string n = std::to_string(k);
            EXPECT_EQ(toHex(readFile(dir / ("out" + n + ".bmp"))), toHex(readFile(dir / ("in" + n + ".bmp"))))
                << "channel " << k;
        }
    }
}

}  // namespace
