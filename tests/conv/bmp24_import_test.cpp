// The 24-bit bitmap import through the scripted backend: bytes, dialogs, messages, progress,
// refusals and failures.
#include <gtest/gtest.h>

#include <functional>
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
// The numeric values serve as factors in sample(), and their order is the order in which
// expectedQuillon writes the colours of a line.
enum Colour { kRed = 0, kGreen = 1, kBlue = 2 };

// Every sample tells its colour, image line and column.
uint8_t sample(Colour colour, int line, int column) {
    return static_cast<uint8_t>(colour * 80 + line * 10 + column);
}

// A 24-bit bitmap whose pixels are sample(colour, line, column), stored blue, green, red.
TestBitmap colourBitmap(int width, int height, bool topDown = false) {
    // A negative height is how the bitmap format marks rows stored from the top down.
    TestBitmap b{.width = width, .height = topDown ? -height : height, .bitCount = 24};
    for (int r = 0; r < height; ++r) {
        const int line = topDown ? r : height - 1 - r;
        Bytes row;
        for (int x = 0; x < width; ++x)
            for (Colour c : {kBlue, kGreen, kRed}) row.push_back(sample(c, line, x));
        b.storedRows.push_back(row);
    }
    return b;
}

// The output the import must give: the header, then for each image line from the top all its red
// samples, all its green and all its blue. With a width or height of 0 the header is all there is.
Bytes expectedQuillon(int width, int height) {
    auto header = formats::makeQuillonHeader({uint32_t(width), uint32_t(height), 8, 3});
    Bytes out(header.begin(), header.end());
    for (int y = 0; y < height; ++y)
        for (Colour c : {kRed, kGreen, kBlue})
            for (int x = 0; x < width; ++x) out.push_back(sample(c, y, x));
    return out;
}

// A window, a folder with the input in.bmp, and an older out.qln.
struct Bmp24 {
    // Members are initialised in this order, so dir has to stay above input and out, whose paths
    // are built from it.
    ScriptedForm s;
    TempDir dir;
    std::string input = dir / "in.bmp";
    std::string out = dir / "out.qln";
    // Bytes that no import can produce, since they are shorter than a header; finding them again
    // proves that out.qln was left alone.
    Bytes old = {'o', 'l', 'd'};

    explicit Bmp24(const Bytes& file) {
        writeFile(input, file);
        writeFile(out, old);
    }
    explicit Bmp24(const TestBitmap& bitmap) : Bmp24(makeBitmap(bitmap)) {}

    // Clicks Button2 with the answers for the open dialog and then the save dialog; nullopt stands
    // for a cancelled dialog. Clearing the recorded events first lets a test call this twice and
    // index the second run's events from 0.
    void convert(std::optional<std::string> inputName, std::optional<std::string> outputName) {
        s.backend.Clear();
        s.click(s.form().Button2, {std::move(inputName), std::move(outputName)});
    }
    void convert() { convert(input, out); }
    // Tells whether the import got past checking its input, since a refused bitmap must not lead
    // to a question about where to save.
    bool sawSaveDialog() const {
        for (const auto& e : s.backend.events)
            if (e.kind == Kind::SaveDialog) return true;
        return false;
    }
    // Checks three things after a refusal or cancel: no extra file such as a partial output, the
    // older out.qln still intact, and no finished conversion reported. The list is compared in
    // order, so the names stand sorted.
    void expectNothingWritten(const std::string& name) const {
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"in.bmp", "out.qln"})) << name;
        EXPECT_EQ(readFile(out), old) << name;
        EXPECT_FALSE(s.backend.Finished()) << name;
    }
};

TEST(Bmp24Import, TwoByTwoExampleByteForByte) {
    Bmp24 t(TestBitmap{.width = 2, .height = 2, .bitCount = 24,
                       .storedRows = {hex("01 02 03 04 05 06"), hex("07 08 09 0A 0B 0C")}});
    t.convert();
    Bytes q = readFile(t.out);
    // 512 header bytes plus 2 x 2 x 3 samples. This is an ASSERT because the ranges taken below
    // would run past the end of a shorter file.
    ASSERT_EQ(q.size(), 524u);
    // Width and then height, as 16-bit numbers with the high byte first.
    EXPECT_EQ(toHex(Bytes(q.begin() + 12, q.begin() + 16)), "00 02 00 02");
    EXPECT_EQ(toHex(Bytes(q.begin() + 24, q.begin() + 26)), "08 08");
    // The channel count, 3 for the three colours.
    EXPECT_EQ(toHex(Bytes(q.begin() + 86, q.begin() + 88)), "00 03");
    // The header fields above are pinned as literal bytes; this comparison covers the rest of the
    // 512 and ties the file to the same function that expectedQuillon relies on.
    auto header = formats::makeQuillonHeader({2, 2, 8, 3});
    EXPECT_EQ(Bytes(q.begin(), q.begin() + 512), Bytes(header.begin(), header.end()));
    EXPECT_EQ(toHex(Bytes(q.begin() + 512, q.end())), "09 0C 08 0B 07 0A 03 06 02 05 01 04");
}

TEST(Bmp24Import, DialogsProgressAndMessagesInTheirOrder) {
    Bmp24 t(colourBitmap(3, 2));
    // Counts how often the import lets the window handle its messages while it works.
    int pumps = 0;
    t.s.backend.onPump = [&] { ++pumps; };
    t.convert();
    std::vector<ExpectedEvent> expected = {
        {Kind::OpenDialog, "24ビットのビットファイルを開く", "BMPファイル (*.bmp) | *.bmp", "", 0},
        {Kind::SaveDialog, "保存先ファイル名を指定する", "quillonファイル (*.qln) | *.qln", ".qln", 0},
    };
    // The events that close a successful run are the same for both imports, so they come from a
    // shared helper, given the image's 2 lines.
    for (const auto& e : finishedEvents(2)) expected.push_back(e);
    expectEvents(t.s.backend.events, expected);
    EXPECT_EQ(pumps, 3 * 2);  // once per pixel
    EXPECT_EQ(readFile(t.out), expectedQuillon(3, 2));

    // The next conversion's dialogs open at the names confirmed in this one.
    t.convert();
    // Indexes 0 and 1 are the open and save dialogs of the second run, because convert() clears
    // the events of the first.
    EXPECT_EQ(t.s.backend.events[0].startName, t.input);
    EXPECT_EQ(t.s.backend.events[1].startName, t.out);
}

TEST(Bmp24Import, ChannelsAreRedGreenBlueInEveryShape) {
    // Five pixels take 15 bytes and are padded to a multiple of 4, so the file's last byte is
    // fill. A file that lacks it still holds all its pixels and must convert.
    Bytes noFinalFill = makeBitmap(colourBitmap(5, 3));
    noFinalFill.resize(noFinalFill.size() - 1);  // stride 16, 15 pixel bytes
    struct Case {
        const char* name;
        // Built in advance as raw bytes, so that a file altered after makeBitmap can stand in the
        // same table as untouched ones.
        Bytes file;
        int width, height;
    } cases[] = {
        {"width 1: one fill byte", makeBitmap(colourBitmap(1, 3)), 1, 3},
        {"width 4: no fill", makeBitmap(colourBitmap(4, 2)), 4, 2},
        {"width 5: stride 16", makeBitmap(colourBitmap(5, 3)), 5, 3},
        {"top-down rows", makeBitmap(colourBitmap(5, 3, true)), 5, 3},
        {"124-byte info header", makeBitmap(with(colourBitmap(3, 2), [](TestBitmap& b) { b.infoHeaderSize = 124; })), 3, 2},
        {"108-byte info header, top-down", makeBitmap(with(colourBitmap(2, 3, true), [](TestBitmap& b) { b.infoHeaderSize = 108; })), 2, 3},
        {"OS/2 core header, width 5", makeBitmap(with(colourBitmap(5, 3), [](TestBitmap& b) { b.infoHeaderSize = 12; })), 5, 3},
        {"a gap before the pixel data", makeBitmap(with(colourBitmap(3, 2), [](TestBitmap& b) { b.pixelDataOffset = 301; })), 3, 2},
        {"last row without its fill", noFinalFill, 5, 3},
        {"height 0", makeBitmap(colourBitmap(6, 0)), 6, 0},
        {"width 0", makeBitmap(colourBitmap(0, 2)), 0, 2},
        {"lines across several reads and blocks", makeBitmap(colourBitmap(301, 1500)), 301, 1500},
        {"lines across several reads and blocks, top-down", makeBitmap(colourBitmap(301, 1500, true)), 301, 1500},
    };
    for (const auto& c : cases) {
        // A new window and folder for each case, so no dialog name, progress value or output
        // carries over from the one before.
        Bmp24 t(c.file);
        t.convert();
        EXPECT_EQ(t.s.backend.Messages(), std::vector<std::string>{"変換終了"}) << c.name;
        EXPECT_EQ(readFile(t.out), expectedQuillon(c.width, c.height)) << c.name;
        // The bar counts image lines, so a bitmap of height 0 leaves its maximum at 0.
        EXPECT_EQ(t.s.form().ProgressBar1->Max.get(), c.height) << c.name;
        // After success the bar is back at the start, not left full.
        EXPECT_EQ(t.s.form().ProgressBar1->Position.get(), 0) << c.name;
    }
}

TEST(Bmp24Import, LinesWiderThan40000Pixels) {
    // Widths on both sides of 40000, and 65535, the widest that is accepted: the refusal table
    // below starts at 65536.
    for (int width : {40000, 40001, 65535}) {
        // Odd widths are stored top-down, so 40001 and 65535 use that order and 40000 the
        // bottom-up one.
        Bmp24 t(colourBitmap(width, 2, width % 2 == 1));
        t.convert();
        ASSERT_EQ(t.s.backend.Messages(), std::vector<std::string>{"変換終了"}) << width;
        EXPECT_EQ(readFile(t.out), expectedQuillon(width, 2)) << width;
    }
}

// Each of these is found from the input file alone, so the user gets the reason straight after
// choosing it. An 8-bit file is named as such even when it is also compressed, which fixes the
// order of those two checks.
TEST(Bmp24Import, RefusalsBeforeTheSaveDialog) {
    const TestBitmap ok = colourBitmap(3, 2);
    const TestBitmap grey{.width = 3, .height = 2, .bitCount = 8, .storedRows = {Bytes(3, 1), Bytes(3, 2)}};
    Bytes truncated = makeBitmap(ok);
    // A row of 3 pixels is 9 bytes in a stride of 12, so cutting 4 bytes goes past the three fill
    // bytes and takes the last sample with it.
    truncated.resize(truncated.size() - 4);  // the fill byte and one pixel of the last row
    Bytes offsetInHeaders = makeBitmap(ok);
    // Byte 10 of a bitmap file holds the offset of the pixel data. 14 is where the info header
    // begins, so the pixels would overlap it.
    formats::storeLE32(&offsetInHeaders[10], 14);
    struct Case {
        const char* name;
        Bytes file;
        std::string message;
    } cases[] = {
        {"8-bit", makeBitmap(grey), uitext::reasonMessage(formats::Reason::BitmapIs8Bit)},
        {"8-bit, compressed", makeBitmap(with(grey, [](TestBitmap& b) { b.compression = 1; })), uitext::reasonMessage(formats::Reason::BitmapIs8Bit)},
        {"32 bits per pixel", makeBitmap(with(ok, [](TestBitmap& b) { b.bitCount = 32; })), uitext::reasonMessage(formats::Reason::BitmapBitCount)},
        {"16 bits per pixel", makeBitmap(with(ok, [](TestBitmap& b) { b.bitCount = 16; })), uitext::reasonMessage(formats::Reason::BitmapBitCount)},
        {"1 bit per pixel", makeBitmap(with(grey, [](TestBitmap& b) { b.bitCount = 1; })), uitext::reasonMessage(formats::Reason::BitmapBitCount)},
        {"no BM mark", makeBitmap(with(ok, [](TestBitmap& b) { b.mark[1] = 'm'; })), uitext::reasonMessage(formats::Reason::NotBitmap)},
        {"shorter than the headers", Bytes{'B', 'M', 0, 0}, uitext::reasonMessage(formats::Reason::NotBitmap)},
        {"16-byte info header", makeBitmap(with(ok, [](TestBitmap& b) { b.infoHeaderSize = 16; })), uitext::reasonMessage(formats::Reason::NotBitmap)},
        {"OS/2 core header, 8-bit", makeBitmap(with(grey, [](TestBitmap& b) { b.infoHeaderSize = 12; })), uitext::reasonMessage(formats::Reason::BitmapIs8Bit)},
        {"pixel data inside the headers", offsetInHeaders, uitext::reasonMessage(formats::Reason::NotBitmap)},
        {"bit fields", makeBitmap(with(ok, [](TestBitmap& b) { b.compression = 3; })), uitext::reasonMessage(formats::Reason::BitmapCompressed)},
        {"wider than 65535", makeBitmap(with(ok, [](TestBitmap& b) { b.width = 65536, b.storedRows = {}; })), uitext::reasonMessage(formats::Reason::BitmapSizeOutOfRange)},
        {"taller than 65535", makeBitmap(with(ok, [](TestBitmap& b) { b.height = 65536; })), uitext::reasonMessage(formats::Reason::BitmapSizeOutOfRange)},
        {"negative width", makeBitmap(with(ok, [](TestBitmap& b) { b.width = -2; })), uitext::reasonMessage(formats::Reason::BitmapSizeOutOfRange)},
        {"last row cut short", truncated, uitext::reasonMessage(formats::Reason::BitmapTruncated)},
        {"top-down, a row missing", makeBitmap(with(ok, [](TestBitmap& b) { b.height = -3; })), uitext::reasonMessage(formats::Reason::BitmapTruncated)},
    };
    for (const auto& c : cases) {
        Bmp24 t(c.file);
        // Taken after the fixture has written its files and compared after the click, so an input
        // left open on a refusal shows up as a higher count.
        const int before = openFileCount();
        t.convert();
        EXPECT_EQ(t.s.backend.Messages(), std::vector<std::string>{c.message}) << c.name;
        EXPECT_FALSE(t.sawSaveDialog()) << c.name;
        EXPECT_FALSE(progressTouched(t.s.backend)) << c.name;
        EXPECT_EQ(openFileCount(), before) << c.name;
        t.expectNothingWritten(c.name);
    }
}

// A cancel is not an error, and a name that cannot be opened is treated the same way: no message,
// no progress and no change in the folder.
TEST(Bmp24Import, ACancelOrAnUnreadableNameEndsSilently) {
    struct Case {
        const char* name;
        std::optional<std::string> input, output;  // relative to the folder
        // Whether the save dialog is expected; it is when the input was accepted and the cancel
        // came at the save step.
        bool saveDialog;
    } cases[] = {
        {"open dialog cancelled", std::nullopt, "out.qln", false},
        {"save dialog cancelled", "in.bmp", std::nullopt, true},
        {"a name that does not exist", "missing.bmp", "out.qln", false},
    };
    for (const auto& c : cases) {
        Bmp24 t(colourBitmap(3, 2));
        // Turns a bare name into a path in this case's folder and passes nullopt through, so that
        // a cancel stays a cancel.
        auto inFolder = [&](const std::optional<std::string>& n) {
            return n ? std::optional<std::string>(t.dir / *n) : std::nullopt;
        };
        t.convert(inFolder(c.input), inFolder(c.output));
        EXPECT_TRUE(t.s.backend.Messages().empty()) << c.name;
        EXPECT_EQ(t.sawSaveDialog(), c.saveDialog) << c.name;
        EXPECT_FALSE(progressTouched(t.s.backend)) << c.name;
        t.expectNothingWritten(c.name);
    }
    Bmp24 t(colourBitmap(3, 2));
    // Passed directly, because joining it to the folder would give the folder's path and not an
    // empty name.
    t.convert(std::string(), t.out);  // an empty name
    EXPECT_TRUE(t.s.backend.Messages().empty());
    t.expectNothingWritten("empty name");
}

}  // namespace
