// The 8-bit bitmap import through the scripted backend: bytes, dialogs, messages, progress,
// refusals and failures.
#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/messages.h"
#include "formats/bytes.h"
#include "formats/file_io.h"
#include "formats/quillon.h"
#include "support/faults.h"
#include "support/support.h"

namespace {

using Kind = vcl::ScriptEvent::Kind;

// Every sample tells its channel (1-based), image line and column.
uint8_t sample(int channel, int line, int column) {
    return static_cast<uint8_t>(channel * 16 + line * 4 + column);
}

// Used for the stored rows of the input and for the expected output alike, so both sides agree on
// what a line holds.
Bytes imageLine(int channel, int line, int width) {
    Bytes row;
    for (int x = 0; x < width; ++x) row.push_back(sample(channel, line, x));
    return row;
}

// An 8-bit bitmap of one channel, rows stored bottom-up (or top-down).
TestBitmap channelBitmap(int channel, int width, int height, bool topDown = false) {
    // The sign of the height carries the row order: negative means that the first stored row is
    // the top line. The loop below then stores the lines in that order, so both forms describe the
    // same image.
    TestBitmap b{.width = width, .height = topDown ? -height : height, .bitCount = 8};
    for (int r = 0; r < height; ++r) b.storedRows.push_back(imageLine(channel, topDown ? r : height - 1 - r, width));
    return b;
}

// The Quillon file the channels of channelBitmap give, channel numbers as listed.
Bytes expectedQuillon(const std::vector<int>& channels, int width, int height) {
    // The channel count in the header is the length of the list, so a channel listed twice counts
    // twice.
    auto header = formats::makeQuillonHeader({uint32_t(width), uint32_t(height), 8, uint32_t(channels.size())});
    Bytes out(header.begin(), header.end());
    for (int y = 0; y < height; ++y)
        for (int k : channels) {
            // Channels are interleaved by line, not by pixel: the whole of line y from the first
            // channel, the whole of line y from the second, and then line y + 1.
            Bytes line = imageLine(k, y, width);
            out.insert(out.end(), line.begin(), line.end());
        }
    return out;
}

// A window, a folder with the inputs written as in1.bmp, in2.bmp ..., and an older out.qln.
struct Bmp8 {
    // Members are initialised in declaration order, and out is built from dir, so dir must stay
    // above it.
    ScriptedForm s;
    TempDir dir;
    std::vector<std::string> inputs;
    std::string out = dir / "out.qln";
    Bytes old = {'o', 'l', 'd'};

    // With oldOutput false the folder starts without out.qln. expectNothingWritten expects that
    // file with its old bytes, so it suits fixtures that keep the default.
    explicit Bmp8(const std::vector<Bytes>& files, bool oldOutput = true) {
        for (size_t i = 0; i < files.size(); ++i) {
            // Names count from 1, as the dialog titles do, while the index into files counts from
            // 0.
            inputs.push_back(dir / ("in" + std::to_string(i + 1) + ".bmp"));
            writeFile(inputs.back(), files[i]);
        }
        if (oldOutput) writeFile(out, old);
    }
    // Static, so that the constructor below can call it before the object exists and the case
    // tables can build their file lists with it.
    static std::vector<Bytes> make(const std::vector<TestBitmap>& bitmaps) {
        std::vector<Bytes> files;
        for (const auto& b : bitmaps) files.push_back(makeBitmap(b));
        return files;
    }
    // Encodes the bitmaps and hands over to the constructor that takes bytes, so both kinds of
    // test share one setup.
    explicit Bmp8(const std::vector<TestBitmap>& bitmaps, bool oldOutput = true) : Bmp8(make(bitmaps), oldOutput) {}

    // Picks every input in order, then out.qln.
    void convert(const std::string& comboText) {
        // One answer for each open dialog, followed by the one for the save dialog. The order
        // matters, because the answers are matched to the dialogs by position.
        std::vector<std::optional<std::string>> answers(inputs.begin(), inputs.end());
        answers.push_back(out);
        convertWith(comboText, answers);
    }
    // Runs the import with answers chosen by the test; nullopt cancels the dialog it is given to.
    void convertWith(const std::string& comboText, const std::vector<std::optional<std::string>>& answers) {
        // The text is set directly, as if typed, so a test can try values that name no valid
        // count.
        s.form().ComboBox1->Text = comboText;
        // Clearing just before the click means the checks see the events of this run alone.
        s.backend.Clear();
        s.click(s.form().Button1, answers);
    }
    int saveDialogs() const {
        int n = 0;
        // The comparison adds 1 for a save dialog and 0 for other events.
        for (const auto& e : s.backend.events) n += e.kind == Kind::SaveDialog;
        return n;
    }
    // Nothing but the inputs and the old output, which is unchanged.
    void expectNothingWritten(const std::string& name) const {
        std::vector<std::string> expected;
        for (size_t i = 0; i < inputs.size(); ++i) expected.push_back("in" + std::to_string(i + 1) + ".bmp");
        expected.push_back("out.qln");
        // The names must be in string order to match the folder's list. From ten inputs on that
        // differs from the numbering, since "in10.bmp" sorts before "in2.bmp".
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.list(), expected) << name;
        EXPECT_EQ(readFile(out), old) << name;
        // Unchanged files alone would not show a false success, so the completion report must be
        // absent as well.
        EXPECT_FALSE(s.backend.Finished()) << name;
    }
};

TEST(Bmp8Import, TwoChannelExampleByteForByte) {
    Bmp8 t(std::vector<TestBitmap>{
        {.width = 3, .height = 2, .bitCount = 8, .storedRows = {hex("01 02 03"), hex("04 05 06")}},
        {.width = 3, .height = 2, .bitCount = 8, .storedRows = {hex("11 12 13"), hex("14 15 16")}},
    });
    t.convert(" 2");
    Bytes q = readFile(t.out);
    // 512 header bytes plus 2 lines x 2 channels x 3 samples. It stops the test on a mismatch,
    // because the ranges below need a file at least that long.
    ASSERT_EQ(q.size(), 524u);
    // The unequal sides show the order of the two fields: width 3 and then height 2, high byte
    // first.
    EXPECT_EQ(toHex(Bytes(q.begin() + 12, q.begin() + 16)), "00 03 00 02");
    EXPECT_EQ(toHex(Bytes(q.begin() + 24, q.begin() + 26)), "08 08");
    EXPECT_EQ(toHex(Bytes(q.begin() + 86, q.begin() + 88)), "00 02");
    EXPECT_EQ(toHex(Bytes(q.begin() + 512, q.end())), "04 05 06 14 15 16 01 02 03 11 12 13");
    auto header = formats::makeQuillonHeader({3, 2, 8, 2});
    // The literal checks above cover a few fields; this one covers the whole header and confirms
    // the function that expectedQuillon builds on.
    EXPECT_EQ(Bytes(q.begin(), q.begin() + 512), Bytes(header.begin(), header.end()));
    // The conversion must not leave any temporary file beside its output.
    EXPECT_EQ(t.dir.list(), (std::vector<std::string>{"in1.bmp", "in2.bmp", "out.qln"}));
}

TEST(Bmp8Import, DialogsProgressAndMessagesInTheirOrder) {
    // No older out.qln here, so this run creates its output and does not replace one.
    Bmp8 t(std::vector<TestBitmap>{channelBitmap(1, 3, 2), channelBitmap(2, 3, 2)}, false);
    int pumps = 0;
    // Counts the times the import lets the window handle messages, which is checked against the
    // amount of work below.
    t.s.backend.onPump = [&] { ++pumps; };
    t.convert(" 2");
    std::vector<ExpectedEvent> expected = {
        {Kind::OpenDialog, "ビットマップファイル１を開く", "BMPファイル (*.bmp) | *.bmp", "", 0},
        {Kind::OpenDialog, "ビットマップファイル２を開く", "BMPファイル (*.bmp) | *.bmp", "", 0},
        {Kind::SaveDialog, "保存先ファイル名を指定する", "quillonファイル (*.qln) | *.qln", ".qln", 0},
    };
    for (const auto& e : finishedEvents(2)) expected.push_back(e);
    const auto& events = t.s.backend.events;
    expectEvents(events, expected);
    // A fatal failure inside a helper ends that helper but not the test. Without this return the
    // indexing below could run past the end of a list of events that came out too short.
    if (HasFatalFailure()) return;
    // The second dialog opens at the name confirmed in the first: FileName is never set.
    EXPECT_EQ(events[0].startName, "");
    // The name confirmed in one open dialog carries over to the next, although the two ask for
    // different channels.
    EXPECT_EQ(events[1].startName, t.inputs[0]);
    // The save dialog does not take over the name of the bitmap chosen last.
    EXPECT_EQ(events[2].startName, "");
    // Two lines of two channels give 4, so the window is served more often than the bar's one step
    // per line when there are several channels.
    EXPECT_EQ(pumps, 2 * 2);  // once per channel line
    EXPECT_EQ(readFile(t.out), expectedQuillon({1, 2}, 3, 2));
}

// Follows the whole path for counts from 1 to 12: one open dialog per channel with its own title,
// a single save dialog, and the lines of all channels interleaved.
TEST(Bmp8Import, ChannelCountsTitlesAndInterleave) {
    struct Case {
        // The text as the combo box offers it, with a leading blank.
        const char* combo;
        int channels;
        int width, height;
    } cases[] = {{" 1", 1, 5, 3}, {" 3", 3, 3, 2}, {" 9", 9, 1, 1}, {" 10", 10, 2, 3}, {" 12", 12, 3, 2}};
    // The titles use full-width digits for 1 to 9 and ordinary ones from 10 on. The counts 9 and
    // 10 in the table lie on both sides of that change.
    const char* titles[] = {"ビットマップファイル１を開く", "ビットマップファイル２を開く", "ビットマップファイル３を開く",
                            "ビットマップファイル４を開く", "ビットマップファイル５を開く", "ビットマップファイル６を開く",
                            "ビットマップファイル７を開く", "ビットマップファイル８を開く", "ビットマップファイル９を開く",
                            "ビットマップファイル10を開く", "ビットマップファイル11を開く", "ビットマップファイル12を開く"};
    for (const auto& c : cases) {
        std::vector<TestBitmap> bitmaps;
        std::vector<int> numbers;
        for (int k = 1; k <= c.channels; ++k) {
            // Even channels are top-down and odd ones bottom-up, so the row order has to be
            // tracked for each input separately. One order applied to all would turn some channels
            // upside down.
            bitmaps.push_back(channelBitmap(k, c.width, c.height, k % 2 == 0));  // row orders mixed
            numbers.push_back(k);
        }
        Bmp8 t(bitmaps);
        t.convert(c.combo);
        // Takes as many titles as there are channels, so an open dialog too many or too few fails
        // as well as a wrong text.
        std::vector<std::string> expectedTitles(titles, titles + c.channels);
        expectedTitles.push_back("保存先ファイル名を指定する");
        EXPECT_EQ(t.s.backend.DialogTitles(), expectedTitles) << c.combo;
        EXPECT_EQ(t.s.backend.Messages(), std::vector<std::string>{"変換終了"}) << c.combo;
        EXPECT_EQ(readFile(t.out), expectedQuillon(numbers, c.width, c.height)) << c.combo;
    }
}

// A count typed without the leading blank, or with other blanks around it, is that count.
TEST(Bmp8Import, ATypedChannelCountIsTheNumberItNames) {
    // Blanks and tabs are ignored on both sides of the number.
    for (const char* text : {"3", " 3 ", "  3", "3\t", "\t3 "}) {
        Bmp8 t(Bmp8::make({channelBitmap(1, 3, 2), channelBitmap(2, 3, 2), channelBitmap(3, 3, 2)}));
        t.convert(text);
        EXPECT_EQ(t.s.backend.Messages(), std::vector<std::string>{"変換終了"}) << "'" << text << "'";
        EXPECT_EQ(readFile(t.out), expectedQuillon({1, 2, 3}, 3, 2)) << "'" << text << "'";
    }
}

TEST(Bmp8Import, AComboTextThatNamesNoCountIsRefusedBeforeAnyDialog) {
    // 0 and 13 lie just outside the range of 1 to 12. The others are not plain numbers: a leading
    // zero, a full-width digit, a sign, a trailing letter, a blank between digits, or no text at
    // all. " 03" is refused although "3" is accepted, so the text must match and not merely have
    // the right value.
    for (const char* text : {" 0", " 13", "", " 03", " ３", " -1", " +3", " 1x", "3 3", " 100", "ten"}) {
        Bmp8 t(std::vector<TestBitmap>{channelBitmap(1, 3, 2)});
        t.convert(text);
        EXPECT_EQ(t.s.backend.Messages(), std::vector<std::string>{uitext::reasonMessage(formats::Reason::ChannelCountChoices)}) << "'" << text << "'";
        // The count decides how many files to ask for, so it has to be settled before the first
        // dialog opens.
        EXPECT_TRUE(t.s.backend.DialogTitles().empty()) << text;
        EXPECT_FALSE(progressTouched(t.s.backend)) << text;
        t.expectNothingWritten(text);
    }
}

// Each bitmap is checked as soon as it is picked, so the user is not asked for more files once one
// is unusable. The table also fixes which reason wins when several apply: 24 bits per pixel comes
// before a size difference, and a differing pixel count before a differing line count.
TEST(Bmp8Import, RefusalsRightAfterThePickInTheirOrder) {
    const TestBitmap ok = channelBitmap(1, 3, 2);
    // Rows of 9 bytes, 3 pixels of 3 samples, make this a well-formed 24-bit file whose depth is
    // the one thing wrong with it.
    const TestBitmap colour{.width = 3, .height = 2, .bitCount = 24, .storedRows = {Bytes(9, 1), Bytes(9, 2)}};
    Bytes truncated = makeBitmap(ok);
    // A row is 3 pixel bytes and 1 fill byte, so cutting 2 bytes removes the fill and also the
    // last pixel.
    truncated.resize(truncated.size() - 2);
    Bytes offsetPastEnd = makeBitmap(ok);
    // Overwrites the pixel data offset, kept at byte 10 of the file, with a position far beyond
    // this small file.
    formats::storeLE32(&offsetPastEnd[10], 100000);
    struct Case {
        const char* name;
        std::vector<Bytes> files;
        std::string message;
        // For "24-bit third of four" this is 3: the fourth file is not asked for once the third is
        // refused.
        size_t openDialogs;  // shown before the refusal
    } cases[] = {
        {"second one pixel wider", {makeBitmap(ok), makeBitmap(channelBitmap(2, 4, 2))}, uitext::reasonMessage(formats::Reason::PixelCountDiffers), 2},
        {"second one line taller", {makeBitmap(ok), makeBitmap(channelBitmap(2, 3, 3))}, uitext::reasonMessage(formats::Reason::LineCountDiffers), 2},
        {"second differs in both", {makeBitmap(ok), makeBitmap(channelBitmap(2, 2, 5))}, uitext::reasonMessage(formats::Reason::PixelCountDiffers), 2},
        {"third differs from the first two", {makeBitmap(ok), makeBitmap(ok), makeBitmap(channelBitmap(3, 3, 1)), makeBitmap(ok)}, uitext::reasonMessage(formats::Reason::LineCountDiffers), 3},
        {"24-bit first", {makeBitmap(colour), makeBitmap(ok)}, uitext::reasonMessage(formats::Reason::BitmapIs24Bit), 1},
        {"24-bit third of four", {makeBitmap(ok), makeBitmap(ok), makeBitmap(colour), makeBitmap(ok)}, uitext::reasonMessage(formats::Reason::BitmapIs24Bit), 3},
        {"24-bit and another size", {makeBitmap(ok), makeBitmap(with(colour, [](TestBitmap& b) { b.width = 9; }))}, uitext::reasonMessage(formats::Reason::BitmapIs24Bit), 2},
        {"4 bits per pixel", {makeBitmap(with(ok, [](TestBitmap& b) { b.bitCount = 4; }))}, uitext::reasonMessage(formats::Reason::BitmapBitCount), 1},
        {"32 bits per pixel", {makeBitmap(ok), makeBitmap(with(colour, [](TestBitmap& b) { b.bitCount = 32; }))}, uitext::reasonMessage(formats::Reason::BitmapBitCount), 2},
        {"no BM mark", {makeBitmap(with(ok, [](TestBitmap& b) { b.mark[0] = 'X'; }))}, uitext::reasonMessage(formats::Reason::NotBitmap), 1},
        {"a text file", {Bytes{'h', 'e', 'l', 'l', 'o', '\n'}}, uitext::reasonMessage(formats::Reason::NotBitmap), 1},
        {"an empty file", {Bytes{}}, uitext::reasonMessage(formats::Reason::NotBitmap), 1},
        {"run-length coded", {makeBitmap(with(ok, [](TestBitmap& b) { b.compression = 1; }))}, uitext::reasonMessage(formats::Reason::BitmapCompressed), 1},
        {"wider than 65535", {makeBitmap(with(ok, [](TestBitmap& b) { b.width = 65536, b.storedRows = {}; }))}, uitext::reasonMessage(formats::Reason::BitmapSizeOutOfRange), 1},
        {"top-down, taller than 65535", {makeBitmap(with(ok, [](TestBitmap& b) { b.height = -65536; }))}, uitext::reasonMessage(formats::Reason::BitmapSizeOutOfRange), 1},
        {"negative width", {makeBitmap(with(ok, [](TestBitmap& b) { b.width = -3; }))}, uitext::reasonMessage(formats::Reason::BitmapSizeOutOfRange), 1},
        {"last row cut short", {makeBitmap(ok), truncated}, uitext::reasonMessage(formats::Reason::BitmapTruncated), 2},
        {"pixel data past the end", {offsetPastEnd}, uitext::reasonMessage(formats::Reason::BitmapTruncated), 1},
        // A later file whose size differs from the first's is named for its size, even when the
        // converter could not read it anyway.
        {"cut short and another size", {makeBitmap(ok), makeBitmap(with(channelBitmap(2, 5, 2), [](TestBitmap& b) { b.height = 3; }))}, uitext::reasonMessage(formats::Reason::PixelCountDiffers), 2},
        {"compressed and another width", {makeBitmap(ok), makeBitmap(with(channelBitmap(2, 4, 2), [](TestBitmap& b) { b.compression = 1; }))}, uitext::reasonMessage(formats::Reason::PixelCountDiffers), 2},
        {"16 bits per pixel and another height", {makeBitmap(ok), makeBitmap(with(channelBitmap(2, 3, 3), [](TestBitmap& b) { b.bitCount = 16; }))}, uitext::reasonMessage(formats::Reason::LineCountDiffers), 2},
        {"wider than 65535, second", {makeBitmap(ok), makeBitmap(with(ok, [](TestBitmap& b) { b.width = 65536, b.storedRows = {}; }))}, uitext::reasonMessage(formats::Reason::PixelCountDiffers), 2},
    };
    for (const auto& c : cases) {
        Bmp8 t(c.files);
        // The baseline includes whatever the test program itself holds open, so the check below
        // looks for a difference and not for zero.
        const int before = openFileCount();
        // The number of files doubles as the channel count: four files give the combo text " 4".
        t.convert(std::string(" ").append(std::to_string(c.files.size())));
        EXPECT_EQ(t.s.backend.Messages(), std::vector<std::string>{c.message}) << c.name;
        // The titles are counted rather than compared; with no save dialog shown, this number is
        // the number of open dialogs.
        EXPECT_EQ(t.s.backend.DialogTitles().size(), c.openDialogs) << c.name;
        EXPECT_EQ(t.saveDialogs(), 0) << c.name;
        EXPECT_FALSE(progressTouched(t.s.backend)) << c.name;
        // Files accepted before the refused one must be closed too, not just the one that was
        // refused.
        EXPECT_EQ(openFileCount(), before) << c.name;
        t.expectNothingWritten(c.name);
    }
}

// Stops the import at various points in its row of four dialogs, three to open and one to save.
// Wherever it stops, it gives no message and changes nothing.
TEST(Bmp8Import, ACancelOrAnUnreadableNameEndsSilently) {
    const auto files = Bmp8::make({channelBitmap(1, 3, 2), channelBitmap(2, 3, 2), channelBitmap(3, 3, 2)});
    struct Case {
        const char* name;
        // The answers are the three inputs at 0 to 2 and the output at 3, so 3 means the save
        // dialog.
        int replaced;  // which answer (0-based) is replaced
        std::optional<std::string> answer;
        // Dialogs shown in total, one more than the index replaced, because the dialog that gets
        // this answer is the last to open.
        size_t dialogs;
    } cases[] = {
        {"first open dialog cancelled", 0, std::nullopt, 1},
        {"third open dialog cancelled", 2, std::nullopt, 3},
        {"save dialog cancelled", 3, std::nullopt, 4},
        {"a name that does not exist", 1, "missing.bmp", 2},
        {"an empty name", 0, "", 1},
    };
    for (const auto& c : cases) {
        Bmp8 t(files);
        std::vector<std::optional<std::string>> answers(t.inputs.begin(), t.inputs.end());
        answers.push_back(t.out);
        // A bare name such as missing.bmp is placed in this case's folder. A cancel, an empty name
        // and an absolute path go through as they are, since joining an empty name to the folder
        // would give a different case.
        answers[static_cast<size_t>(c.replaced)] = c.answer && !c.answer->empty() && c.answer->front() != '/'
                                                       ? std::optional<std::string>(t.dir / *c.answer)
                                                       : c.answer;
        const int before = openFileCount();
        t.convertWith(" 3", answers);
        EXPECT_TRUE(t.s.backend.Messages().empty()) << c.name;
        // Errors are recorded apart from ordinary messages, so both lists have to be empty for the
        // run to count as silent.
        EXPECT_TRUE(t.s.backend.Errors().empty()) << c.name;
        EXPECT_EQ(t.s.backend.DialogTitles().size(), c.dialogs) << c.name;
        EXPECT_FALSE(progressTouched(t.s.backend)) << c.name;
        // By the third dialog two bitmaps have already been accepted, so a cancel there must
        // release them.
        EXPECT_EQ(openFileCount(), before) << c.name;
        t.expectNothingWritten(c.name);
    }
}

// Valid bitmaps of less usual shapes: other info headers, short or missing palettes, either row
// order, and images without any pixels. The samples must come out as stored, whatever palette the
// file has.
TEST(Bmp8Import, BitmapsOutsideTheNarrowSubsetConvertCorrectly) {
    Bytes noFinalFill = makeBitmap(channelBitmap(2, 5, 3));
    // Five pixel bytes are padded to 8, so these 3 bytes are all fill and no pixel is lost.
    noFinalFill.resize(noFinalFill.size() - 3);  // stride 8, 5 pixel bytes
    struct Case {
        const char* name;
        std::vector<Bytes> files;
        // The channel numbers expected in the output, in order; {7, 7} is one image used for two
        // channels.
        std::vector<int> channels;
        int width, height;
    } cases[] = {
        {"odd width: fill bytes never copied", Bmp8::make({channelBitmap(1, 5, 3), channelBitmap(2, 5, 3)}), {1, 2}, 5, 3},
        {"top-down rows", Bmp8::make({channelBitmap(1, 3, 4, true), channelBitmap(2, 3, 4)}), {1, 2}, 3, 4},
        {"16-entry palette", Bmp8::make({with(channelBitmap(1, 3, 2), [](TestBitmap& b) { b.paletteEntries = 16; })}), {1}, 3, 2},
        {"no palette at all", Bmp8::make({with(channelBitmap(1, 3, 2), [](TestBitmap& b) { b.paletteEntries = 0; })}), {1}, 3, 2},
        {"124-byte info header", Bmp8::make({with(channelBitmap(1, 3, 2), [](TestBitmap& b) { b.infoHeaderSize = 124; })}), {1}, 3, 2},
        {"OS/2 core header, odd width, with a 40-byte one", Bmp8::make({with(channelBitmap(1, 5, 3), [](TestBitmap& b) { b.infoHeaderSize = 12; }), channelBitmap(2, 5, 3)}), {1, 2}, 5, 3},
        {"OS/2 core header, 16-entry palette", Bmp8::make({with(channelBitmap(1, 3, 2), [](TestBitmap& b) { b.infoHeaderSize = 12, b.paletteEntries = 16; })}), {1}, 3, 2},
        {"last row without its fill", {makeBitmap(channelBitmap(1, 5, 3)), noFinalFill}, {1, 2}, 5, 3},
        {"the same bitmap twice", Bmp8::make({channelBitmap(7, 3, 2), channelBitmap(7, 3, 2)}), {7, 7}, 3, 2},
        {"height 0", Bmp8::make({channelBitmap(1, 6, 0), channelBitmap(2, 6, 0)}), {1, 2}, 6, 0},
        {"width 0", Bmp8::make({channelBitmap(1, 0, 3)}), {1}, 0, 3},
    };
    for (const auto& c : cases) {
        Bmp8 t(c.files);
        t.convert(std::string(" ").append(std::to_string(c.files.size())));
        EXPECT_EQ(t.s.backend.Messages(), std::vector<std::string>{"変換終了"}) << c.name;
        // In the odd-width cases a copied fill byte would shift the samples after it, so the
        // comparison of whole files catches it.
        EXPECT_EQ(readFile(t.out), expectedQuillon(c.channels, c.width, c.height)) << c.name;
        // The maximum is the number of image lines, not lines times channels: two bitmaps of
        // height 3 still give 3.
        EXPECT_EQ(t.s.form().ProgressBar1->Max.get(), c.height) << c.name;
        EXPECT_EQ(t.s.form().ProgressBar1->Position.get(), 0) << c.name;
    }
}

TEST(Bmp8Import, LinesWiderThan40000Pixels) {
    // 65535 is the widest bitmap accepted, since 65536 is refused above. The two channels use
    // opposite row orders, so long lines are read both ways in one run.
    for (int width : {40001, 65535}) {
        Bmp8 t(std::vector<TestBitmap>{channelBitmap(1, width, 2), channelBitmap(2, width, 2, true)});
        t.convert(" 2");
        // Stops the test if the run did not succeed, before two large files are compared.
        ASSERT_EQ(t.s.backend.Messages(), std::vector<std::string>{"変換終了"}) << width;
        EXPECT_EQ(readFile(t.out), expectedQuillon({1, 2}, width, 2)) << width;
    }
}

TEST(Bmp8Import, UnwritableFolder) {
    Bmp8 t(std::vector<TestBitmap>{channelBitmap(1, 3, 2)});
    // Set after the fixture has written its files, because the constructor needs a writable
    // folder. Reading and listing stay allowed, so the input opens and the failure comes from
    // creating the output. The mode is restored at the end.
    ASSERT_EQ(::chmod(t.dir.path().c_str(), 0555), 0);
    // Permission bits do not stop the superuser, so the conversion runs without those rights;
    // otherwise it would succeed when the tests are run as root.
    unprivileged([&] {
        t.convert(" 1");
        // A failed ASSERT returns from the lambda and not from the test, so the folder still gets
        // its write permission back.
        ASSERT_EQ(t.s.backend.Messages().size(), 1u);
        EXPECT_EQ(refusalText(t.s.backend.Messages().front()), uitext::reasonMessage(formats::Reason::OutputCreate));
#ifndef _WIN32
        // The full message is the reason, a line break, the output path and the system's own
        // explanation. That last part depends on the platform, so this check is left out on
        // Windows.
        EXPECT_EQ(t.s.backend.Messages().front(),
                  std::string(uitext::reasonMessage(formats::Reason::OutputCreate)) + "\n" + t.out + ": アクセス権がありません");
#endif
        // out.qln itself was writable, yet the older file must survive when the folder refuses new
        // ones.
        t.expectNothingWritten("unwritable");
    });
    ::chmod(t.dir.path().c_str(), 0755);
}

}  // namespace
