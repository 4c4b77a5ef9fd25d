// The RAW import behind Button3, driven through the scripted backend.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/messages.h"
#include "formats/file_io.h"
#include "formats/quillon.h"
#include "formats/raw.h"
#include "support/faults.h"
#include "support/support.h"

namespace {

using Kind = vcl::ScriptEvent::Kind;
using Answers = std::vector<std::optional<std::string>>;

const char kLittle[] = " Little Endian";
const char kBig[] = " Big Endian";

// Width and height are wider than 32 bits and signed, so that the refusal rows can state sizes
// such as -3 or 4294967299. For 3, 2 and 2 the text is three CRLF lines: "3 width", "2 height", "2
// data_type".
std::string headerText(long long width, long long height, int dataType) {
    return std::to_string(width) + " width\r\n" + std::to_string(height) + " height\r\n" +
           std::to_string(dataType) + " data_type\r\n";
}

// A data file and its header file beside it.
void writeRaw(const std::string& name, const std::string& header, const Bytes& data) {
    writeText(formats::rawHeaderName(name), header);
    writeFile(name, data);
}

// A sample that tells its channel, line and column apart: channel in the top four bits, then
// line, then column (16 bits: 4 + 4 + 8 bits; 32 bits: 4 + 12 + 16 bits).
uint32_t sampleValue(int channel, uint32_t line, uint32_t column, int bytes) {
    if (bytes == 2) return (uint32_t(channel) << 12) | ((line & 0xF) << 8) | (column & 0xFF);
    return (uint32_t(channel) << 28) | ((line & 0xFFF) << 16) | (column & 0xFFFF);
}

void putSample(Bytes& out, uint32_t value, int bytes, bool bigEndian) {
    for (int i = 0; i < bytes; ++i) {
        // The shift picks which byte goes out next. For 0x2305 in two bytes, big-endian shifts by
        // 8 and then 0, giving 23 05; little-endian shifts by 0 and then 8, giving 05 23.
        int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// One channel's RAW data file in the given byte order.
Bytes rawData(int channel, uint32_t width, uint32_t height, int bytes, bool bigEndian) {
    // Samples follow each other line by line with no padding, so the size is width * height *
    // bytes. A width or height of 0 gives an empty file.
    Bytes out;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) putSample(out, sampleValue(channel, y, x, bytes), bytes, bigEndian);
    return out;
}

// The Quillon file those channels must give, built independently of the program's own layout
// code: the header fields byte by byte, then big-endian samples line by line, channel by channel.
Bytes expectedQuillon(int channels, uint32_t width, uint32_t height, int bytes) {
    // The header takes 512 bytes, and whatever is not set below must be 0 in the program's output
    // too, since tests compare the whole file with this one.
    Bytes out(512, 0);
    const char* sig = "KORVELIN    ";
    std::copy(sig, sig + 12, out.begin());
    // Sizes are stored high byte first: a width of 60001 (0xEA61) becomes EA 61. Two bytes hold at
    // most 65535, the largest size the import accepts.
    out[12] = uint8_t(width >> 8), out[13] = uint8_t(width);
    out[14] = uint8_t(height >> 8), out[15] = uint8_t(height);
    // Bits per sample, in both bytes: 16 (hex 10) for two-byte samples and 32 (hex 20) for
    // four-byte ones.
    out[24] = out[25] = uint8_t(bytes * 8);
    out[65] = out[67] = out[81] = out[83] = 1;
    out[86] = uint8_t(channels >> 8), out[87] = uint8_t(channels);
    out[132] = 'B', out[133] = 'I', out[134] = 'L';
    for (uint32_t y = 0; y < height; ++y)
        for (int c = 1; c <= channels; ++c)
            for (uint32_t x = 0; x < width; ++x) putSample(out, sampleValue(c, y, x, bytes), bytes, true);
    return out;
}

struct Fixture {
    TempDir dir;
    ScriptedForm s;

    // Sets the texts exactly as given, without checking them against the combo's items, so tests
    // can also enter wrong or oddly spaced choices.
    void setChoices(const std::string& count, const std::string& order) {
        s.form().ComboBox2->Text = count;
        s.form().ComboBox3->Text = order;
    }
    // The answers are used up one per dialog, in order: a data file for each channel, then the
    // output name. An empty optional cancels its dialog.
    void click(const Answers& answers) { s.click(s.form().Button3, answers); }
    std::vector<vcl::ScriptEvent> events(Kind kind) const {
        std::vector<vcl::ScriptEvent> out;
        for (const auto& e : s.backend.events)
            if (e.kind == kind) out.push_back(e);
        return out;
    }
};

// ---- Worked examples ----

TEST(RawImport, TwoChannelSixteenBitExampleInBothByteOrders) {
    // The stored bytes are the same in both cases and only the chosen order differs. Read as
    // little-endian, 01 02 is 0x0201 and is written big-endian as 02 01; read as big-endian it
    // goes through unchanged. Each group of six bytes in the body is one line of one channel.
    struct Case {
        const char* order;
        const char* body;
    } cases[] = {
        {kLittle, "02 01 04 03 06 05 12 11 14 13 16 15 08 07 0A 09 0C 0B 18 17 1A 19 1C 1B"},
        {kBig, "01 02 03 04 05 06 11 12 13 14 15 16 07 08 09 0A 0B 0C 17 18 19 1A 1B 1C"},
    };
    for (const auto& c : cases) {
        Fixture f;
        writeRaw(f.dir / "b1.raw", headerText(3, 2, 2), hex("01 02 03 04 05 06 07 08 09 0A 0B 0C"));
        writeRaw(f.dir / "b2.raw", headerText(3, 2, 2), hex("11 12 13 14 15 16 17 18 19 1A 1B 1C"));
        f.setChoices(" 2", c.order);
        f.click({f.dir / "b1.raw", f.dir / "b2.raw", f.dir / "out.qln"});
        EXPECT_EQ(f.s.backend.Messages(), std::vector<std::string>{"変換終了"}) << c.order;
        Bytes out = readFile(f.dir / "out.qln");
        // 512 header bytes plus 2 channels * 2 lines * 3 samples * 2 bytes = 24. The assertion
        // also has to come first, because the slices below reach up to byte 512.
        ASSERT_EQ(out.size(), 536u) << c.order;
        EXPECT_EQ(toHex(Bytes(out.begin() + 12, out.begin() + 16)), "00 03 00 02");
        EXPECT_EQ(toHex(Bytes(out.begin() + 24, out.begin() + 26)), "10 10");
        EXPECT_EQ(toHex(Bytes(out.begin() + 86, out.begin() + 88)), "00 02");
        EXPECT_EQ(toHex(Bytes(out.begin() + 512, out.end())), c.body) << c.order;
        Bytes expected = expectedQuillon(2, 3, 2, 2);
        EXPECT_EQ(toHex(Bytes(out.begin(), out.begin() + 512)), toHex(Bytes(expected.begin(), expected.begin() + 512)));
    }
}

// What a user types into the boxes is read as the item it names: a count without the leading
// blank, a byte order in other case or spacing.
TEST(RawImport, TypedComboTextsAreReadAsTheItemTheyName) {
    struct Case {
        const char* count;
        const char* order;
        bool big;
    } cases[] = {
        {"2", kLittle, false},         {" 2 ", kBig, true},
        {"\t2", " big endian", true},   {" 2", "Big Endian", true},
        {" 2", " Big Endian ", true},   {" 2", "Little Endian", false},
        {" 2", "LITTLE-ENDIAN", false}, {" 2", "  little   endian ", false},
        {" 2", "bigendian", true},
    };
    for (const auto& c : cases) {
        const std::string name = std::string("'") + c.count + "' '" + c.order + "'";
        Fixture f;
        // The data is stored in the order the text should be read as, so taking the text for the
        // other order would swap every sample's bytes and fail the comparison below.
        for (int k = 1; k <= 2; ++k)
            writeRaw(f.dir / std::string("c").append(std::to_string(k)), headerText(3, 2, 2), rawData(k, 3, 2, 2, c.big));
        f.setChoices(c.count, c.order);
        f.click({f.dir / "c1", f.dir / "c2", f.dir / "out.qln"});
        EXPECT_EQ(f.s.backend.Messages(), std::vector<std::string>{"変換終了"}) << name;
        EXPECT_EQ(readFile(f.dir / "out.qln"), expectedQuillon(2, 3, 2, 2)) << name;
    }
}

TEST(RawImport, ThirtyTwoBitSampleReachesTheQuillonFileBigEndian) {
    // Both cases store the value 0x12345678, so both must give the same four output bytes. All
    // four bytes differ, so a swap within 16-bit halves would show as well.
    struct Case {
        const char* order;
        const char* stored;
    } cases[] = {{kLittle, "78 56 34 12"}, {kBig, "12 34 56 78"}};
    for (const auto& c : cases) {
        Fixture f;
        writeRaw(f.dir / "a", headerText(1, 1, 4), hex(c.stored));
        f.setChoices(" 1", c.order);
        f.click({f.dir / "a", f.dir / "out.qln"});
        Bytes out = readFile(f.dir / "out.qln");
        ASSERT_EQ(out.size(), 516u) << c.order;
        EXPECT_EQ(toHex(Bytes(out.begin() + 24, out.begin() + 26)), "20 20") << c.order;
        EXPECT_EQ(toHex(Bytes(out.begin() + 512, out.end())), "12 34 56 78") << c.order;
    }
}

// ---- Shapes: every sample tells its channel, line and column ----

TEST(RawImport, SamplesLandInLineThenChannelOrder) {
    // With a width or height of 0 the output is the 512-byte header alone. In the block cases a
    // channel's data comes to 301 * 700 * 4 = 842800 bytes and 1001 * 600 * 2 = 1201200 bytes.
    struct Case {
        const char* name;
        int channels;
        uint32_t width, height;
        int bytes;
    } cases[] = {
        {"one channel, odd width, 16-bit", 1, 5, 3, 2},
        {"three channels, 16-bit", 3, 7, 4, 2},
        {"three channels, 32-bit", 3, 7, 4, 4},
        {"twelve channels", 12, 3, 2, 4},
        {"one column", 2, 1, 5, 2},
        {"one line", 2, 9, 1, 4},
        {"width 0", 2, 0, 4, 2},
        {"height 0", 2, 4, 0, 4},
        {"32-bit line longer than 40000 and 60000 samples", 2, 60001, 2, 4},
        {"16-bit line of 65535 samples", 1, 65535, 2, 2},
        {"lines across several blocks, the last one short, 32-bit", 3, 301, 700, 4},
        {"lines across several blocks, the last one short, 16-bit", 2, 1001, 600, 2},
    };
    for (const auto& c : cases) {
        for (const char* order : {kLittle, kBig}) {
            Fixture f;
            Answers answers;
            // Numbered from 1 to match expectedQuillon. The same k also picks the answer's place,
            // so a channel written in the wrong position shows in the top four bits of its
            // samples.
            for (int k = 1; k <= c.channels; ++k) {
                std::string name = f.dir / ("band" + std::to_string(k) + ".raw");
                writeRaw(name, headerText(c.width, c.height, c.bytes),
                         rawData(k, c.width, c.height, c.bytes, order == kBig));
                answers.push_back(name);
            }
            answers.push_back(f.dir / "out.qln");
            f.setChoices(" " + std::to_string(c.channels), order);
            f.click(answers);
            EXPECT_TRUE(f.s.backend.Finished()) << c.name << order;
            Bytes out = readFile(f.dir / "out.qln");
            Bytes expected = expectedQuillon(c.channels, c.width, c.height, c.bytes);
            // Ends the whole test on a wrong size, including the cases still to come; the content
            // is compared only between files of equal length.
            ASSERT_EQ(out.size(), expected.size()) << c.name << order;
            EXPECT_TRUE(out == expected) << c.name << order;
        }
    }
}

// Picking one file twice is accepted, and each channel reads it from its own start: the single
// line of four bytes appears once per channel.
TEST(RawImport, TheSameDataFileForTwoChannelsGivesBothTheSameSamples) {
    Fixture f;
    writeRaw(f.dir / "a", headerText(2, 1, 2), hex("01 02 03 04"));
    f.setChoices(" 2", kBig);
    f.click({f.dir / "a", f.dir / "a", f.dir / "out.qln"});
    Bytes out = readFile(f.dir / "out.qln");
    EXPECT_EQ(toHex(Bytes(out.begin() + 512, out.end())), "01 02 03 04 01 02 03 04");
}

TEST(RawImport, DataFileLongerThanItsHeaderStatesIsReadFromTheStart) {
    Fixture f;
    // The header asks for 2 * 1 * 2 = 4 bytes and the file has 7. The three EE bytes must not
    // reach the output, neither as samples nor as a reason to start reading later.
    writeRaw(f.dir / "a", headerText(2, 1, 2), hex("01 02 03 04 EE EE EE"));
    f.setChoices(" 1", kLittle);
    f.click({f.dir / "a", f.dir / "out.qln"});
    Bytes out = readFile(f.dir / "out.qln");
    EXPECT_EQ(toHex(Bytes(out.begin() + 512, out.end())), "02 01 04 03");
}

TEST(RawImport, LooseHeaderFormsAreRead) {
    // What counts is three pairs of a number and a word, in the order width, height, data type.
    // The words themselves are free, line ends are just blanks, and text after the third pair is
    // ignored, even another number such as 99.
    const std::vector<std::pair<const char*, std::string>> headers = {
        {"all on one line", "3 w 2 h 2 x"},
        {"LF line ends", "3 width\n2 height\n2 data_type\n"},
        {"blank lines between", "\r\n3 width\r\n\r\n\r\n2 height\r\n\r\n2 data_type"},
        {"other words", "3 PIXELS 2 lines 2 type trailing text 99"},
    };
    for (const auto& [name, text] : headers) {
        Fixture f;
        writeRaw(f.dir / "a.raw", text, rawData(1, 3, 2, 2, true));
        f.setChoices(" 1", kBig);
        f.click({f.dir / "a.raw", f.dir / "out.qln"});
        EXPECT_TRUE(f.s.backend.Finished()) << name;
        EXPECT_TRUE(readFile(f.dir / "out.qln") == expectedQuillon(1, 3, 2, 2)) << name;
    }
}

// ---- Dialogs, progress, pumping ----

TEST(RawImport, DialogsProgressAndMessagesInTheirOrder) {
    Fixture f;
    const int channels = 12;
    Answers answers;
    for (int k = 1; k <= channels; ++k) {
        std::string name = f.dir / ("b" + std::to_string(k));
        writeRaw(name, headerText(4, 3, 2), rawData(k, 4, 3, 2, false));
        answers.push_back(name);
    }
    // No extension is given here, and the output is read back below under exactly this name.
    answers.push_back(f.dir / "out");
    f.setChoices(" 12", kLittle);
    // The counter belongs to the shared Application object, so only the difference across the
    // click says anything about this import.
    uint64_t pumpsBefore = Application->ProcessMessagesCalls();
    f.click(answers);

    // Numbers 1 to 9 are full-width digits in the titles, while 10 to 12 are plain ASCII ones.
    std::vector<std::string> expectedTitles = {"RAWファイル１を開く", "RAWファイル２を開く", "RAWファイル３を開く",
                                               "RAWファイル４を開く", "RAWファイル５を開く", "RAWファイル６を開く",
                                               "RAWファイル７を開く", "RAWファイル８を開く", "RAWファイル９を開く",
                                               "RAWファイル10を開く", "RAWファイル11を開く", "RAWファイル12を開く",
                                               "保存先ファイル名を指定する"};
    EXPECT_EQ(f.s.backend.DialogTitles(), expectedTitles);

    const auto& ev = f.s.backend.events;
    // Twelve open dialogs and one save dialog, five progress events, the closing message and the
    // final reset. The indexing below relies on this count, hence the assertion.
    ASSERT_EQ(ev.size(), 13u + 5 + 1 + 1);
    for (int k = 0; k < channels; ++k) {
        EXPECT_EQ(ev[k].kind, Kind::OpenDialog);
        EXPECT_EQ(ev[k].filter, "RAWファイル (*.*) | *.*");
    }
    EXPECT_EQ(ev[12].kind, Kind::SaveDialog);
    EXPECT_EQ(ev[12].filter, "quillonファイル (*.qln) | *.qln");
    EXPECT_EQ(ev[12].defaultExt, ".qln");
    // The bar's maximum is the 3 lines, not 3 * 12 channel lines, and the three steps appear as
    // one StepIt event with the value 3. The position goes back to 0 only after the closing
    // message, so the bar is still full while that is shown.
    struct Step {
        Kind kind;
        const char* text;
        long long value;
    } steps[] = {
        {Kind::Progress, "Min", 0},      {Kind::Progress, "Max", 3},  {Kind::Progress, "Position", 0},
        {Kind::Progress, "Step", 1},     {Kind::Progress, "StepIt", 3}, {Kind::Message, "変換終了", 0},
        {Kind::Progress, "Position", 0},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(ev[13 + i].kind, steps[i].kind) << i;
        EXPECT_EQ(ev[13 + i].text, steps[i].text) << i;
        EXPECT_EQ(ev[13 + i].value, steps[i].value) << i;
    }
    // Once after each channel's line.
    EXPECT_EQ(Application->ProcessMessagesCalls() - pumpsBefore, uint64_t(channels) * 3);
    EXPECT_EQ(f.s.backend.unexpectedDialogs, 0);
    EXPECT_TRUE(readFile(f.dir / "out") == expectedQuillon(12, 4, 3, 2));
}

TEST(RawImport, PumpsAfterEachChannelLineAndStepsOncePerLine) {
    Fixture f;
    writeRaw(f.dir / "a", headerText(2, 3, 2), rawData(1, 2, 3, 2, false));
    writeRaw(f.dir / "b", headerText(2, 3, 2), rawData(2, 2, 3, 2, false));
    f.setChoices(" 2", kLittle);
    // The bar's position at each pump: two pumps per line, the step after both.
    std::vector<int> positions;
    // Records the position as each pump sees it. Three lines of two channels make six pumps; the
    // step to 3 comes after the last of them and so is not in the list.
    f.s.backend.onPump = [&] { positions.push_back(f.s.form().ProgressBar1->Position); };
    f.click({f.dir / "a", f.dir / "b", f.dir / "out.qln"});
    EXPECT_EQ(positions, (std::vector<int>{0, 0, 1, 1, 2, 2}));
    EXPECT_TRUE(f.s.backend.Finished());
}

TEST(RawImport, CombosAreReadOnceBeforeAnyDialog) {
    Fixture f;
    writeRaw(f.dir / "a", headerText(1, 2, 2), hex("01 02 03 04"));
    writeRaw(f.dir / "b", headerText(1, 2, 2), hex("11 12 13 14"));
    f.setChoices(" 2", kBig);
    // The user changes both choices while the dialogs are open and while the body runs.
    auto change = [&] {
        f.s.form().ComboBox2->TextEdited(" 1");
        f.s.form().ComboBox3->TextEdited(kLittle);
    };
    f.s.backend.onDialog = [&](TOpenDialog&, bool) { change(); };
    f.s.backend.onPump = change;
    f.click({f.dir / "a", f.dir / "b", f.dir / "out.qln"});
    EXPECT_EQ(f.s.backend.DialogTitles().size(), 3u);
    Bytes out = readFile(f.dir / "out.qln");
    EXPECT_EQ(toHex(Bytes(out.begin() + 512, out.end())), "01 02 11 12 03 04 13 14");
}

TEST(RawImport, AnExistingOutputIsReplaced) {
    Fixture f;
    writeRaw(f.dir / "a", headerText(1, 1, 2), hex("01 02"));
    // Longer than the 514 bytes to come (a 512-byte header and one sample), so that old content
    // left at the end would show in the size.
    writeText(f.dir / "out.qln", std::string(2000, 'x'));
    f.setChoices(" 1", kBig);
    f.click({f.dir / "a", f.dir / "out.qln"});
    Bytes out = readFile(f.dir / "out.qln");
    ASSERT_EQ(out.size(), 514u);
    EXPECT_EQ(toHex(Bytes(out.begin() + 512, out.end())), "01 02");
    // The folder holds only the input, its header and the output, so no temporary file is left
    // after a successful import either.
    EXPECT_EQ(f.dir.list(), (std::vector<std::string>{"a", "a.hd1", "out.qln"}));
}

// ---- Ends without output ----

struct Refusal {
    const char* name = "";
    std::string count = " 3";
    std::string order = kLittle;
    // Header texts and data sizes of the three inputs a, b, c (empty header: none written).
    std::vector<std::string> headers = {headerText(3, 2, 2), headerText(3, 2, 2), headerText(3, 2, 2)};
    // A negative size means the data file is not written at all, while 0 writes an empty one.
    std::vector<long> dataSizes = {12, 12, 12};
    std::string output = "out.qln";  // the name given to the save dialog
    std::string message;             // empty: ends silently
    // Three open dialogs and the save dialog. Rows that end earlier give the number of the pick
    // after which the import stopped, or 0 if the combos were refused before any dialog.
    size_t dialogs = 4;              // how many dialogs ran before the end
    // If given, these replace the default answers completely, and output is then not used.
    Answers answers = {};            // default: a, b, c, output
};

Refusal row(const char* name) {
    Refusal r;
    r.name = name;
    return r;
}

std::vector<Refusal> refusals() {
    using formats::Reason;
    auto msg = [](Reason r) { return std::string(uitext::reasonMessage(r)); };
    std::vector<Refusal> rows;
    // Takes its row by value, so r can be filled again afterwards. Each line below starts from a
    // fresh row(), so no change carries over into the next case.
    auto add = [&](Refusal r) { rows.push_back(std::move(r)); };
    Refusal r;

    r = row("channel count 13"); r.count = " 13"; r.message = uitext::reasonMessage(formats::Reason::ChannelCountChoices); r.dialogs = 0; add(r);
    r = row("channel count empty"); r.count = ""; r.message = uitext::reasonMessage(formats::Reason::ChannelCountChoices); r.dialogs = 0; add(r);
    r = row("channel count with a leading zero"); r.count = " 03"; r.message = uitext::reasonMessage(formats::Reason::ChannelCountChoices); r.dialogs = 0; add(r);
    r = row("channel count in words"); r.count = "three"; r.message = uitext::reasonMessage(formats::Reason::ChannelCountChoices); r.dialogs = 0; add(r);
    // Both choices are wrong, and the one message expected fixes the order of the checks: count
    // before byte order.
    r = row("both combos wrong: channel count first"); r.count = " 0"; r.order = "x"; r.message = uitext::reasonMessage(formats::Reason::ChannelCountChoices); r.dialogs = 0; add(r);
    r = row("byte order of one word"); r.order = " Big"; r.message = uitext::reasonMessage(formats::Reason::ByteOrderChoices); r.dialogs = 0; add(r);
    r = row("byte order with more words"); r.order = " Big Endian x"; r.message = uitext::reasonMessage(formats::Reason::ByteOrderChoices); r.dialogs = 0; add(r);
    r = row("byte order in Japanese"); r.order = "ビッグエンディアン"; r.message = uitext::reasonMessage(formats::Reason::ByteOrderChoices); r.dialogs = 0; add(r);

    r = row("data type 1 on channel 2"); r.headers[1] = headerText(3, 2, 1); r.message = uitext::reasonMessage(formats::Reason::RawOneByte); r.dialogs = 2; add(r);
    r = row("data type 3 on channel 1"); r.headers[0] = headerText(3, 2, 3); r.message = uitext::reasonMessage(formats::Reason::RawFourByteLong); r.dialogs = 1; add(r);
    r = row("data type 0"); r.headers[1] = headerText(3, 2, 0); r.message = msg(Reason::RawDataType); r.dialogs = 2; add(r);
    r = row("data type 5"); r.headers[0] = headerText(3, 2, 5); r.message = msg(Reason::RawDataType); r.dialogs = 1; add(r);
    r = row("numbers without words"); r.headers[1] = "3\r\n2\r\n2\r\n"; r.message = msg(Reason::RawHeaderUnreadable); r.dialogs = 2; add(r);
    r = row("numbers without words, later channel"); r.headers[2] = "3\n2\n2\n"; r.message = msg(Reason::RawHeaderUnreadable); r.dialogs = 3; add(r);
    // A single blank, because an empty text would mean that no header file is written, which is a
    // different case with a silent end.
    r = row("empty header file"); r.headers[0] = " "; r.message = msg(Reason::RawHeaderUnreadable); r.dialogs = 1; add(r);
    r = row("width below 0"); r.headers[0] = headerText(-3, 2, 2); r.message = msg(Reason::RawSizeRange); r.dialogs = 1; add(r);
    r = row("height below 0"); r.headers[0] = headerText(3, -2, 2); r.message = msg(Reason::RawSizeRange); r.dialogs = 1; add(r);
    // On a later channel a size that differs from the first's is named for that, out of range or not.
    r = row("height below 0, on a later channel"); r.headers[1] = headerText(3, -2, 2); r.message = uitext::reasonMessage(formats::Reason::LineCountDiffers); r.dialogs = 2; add(r);
    r = row("width 70000, on a later channel"); r.headers[1] = headerText(70000, 2, 2); r.message = uitext::reasonMessage(formats::Reason::PixelCountDiffers); r.dialogs = 2; add(r);
    r = row("width above 65535"); r.headers[0] = headerText(65536, 2, 2); r.message = msg(Reason::RawSizeRange); r.dialogs = 1; add(r);
    r = row("height above 65535, on a later channel"); r.headers[2] = headerText(3, 65536, 2); r.message = uitext::reasonMessage(formats::Reason::LineCountDiffers); r.dialogs = 3; add(r);
    // 4294967299 is 2^32 + 3, so a width cut to 32 bits would come out as 3 and pass as valid.
    r = row("width past 32 bits"); r.headers[0] = headerText(4294967299LL, 2, 2); r.message = msg(Reason::RawSizeRange); r.dialogs = 1; add(r);
    // The data size follows the changed header, 4 * 2 * 2 = 16 bytes, so the file is long enough
    // and only the width is at fault. The next rows do the same: 4 * 5 * 2 = 40, 3 * 3 * 2 = 18
    // and 3 * 2 * 4 = 24.
    r = row("width differs on channel 3"); r.headers[2] = headerText(4, 2, 2); r.dataSizes[2] = 16; r.message = uitext::reasonMessage(formats::Reason::PixelCountDiffers); r.dialogs = 3; add(r);
    r = row("width and height differ: pixel count first"); r.headers[2] = headerText(4, 5, 2); r.dataSizes[2] = 40; r.message = uitext::reasonMessage(formats::Reason::PixelCountDiffers); r.dialogs = 3; add(r);
    r = row("height differs"); r.headers[1] = headerText(3, 3, 2); r.dataSizes[1] = 18; r.message = uitext::reasonMessage(formats::Reason::LineCountDiffers); r.dialogs = 2; add(r);
    r = row("data types differ"); r.headers[1] = headerText(3, 2, 4); r.dataSizes[1] = 24; r.message = msg(Reason::RawTypesDiffer); r.dialogs = 2; add(r);
    r = row("size differs before data type"); r.headers[1] = headerText(3, 1, 4); r.dataSizes[1] = 12; r.message = uitext::reasonMessage(formats::Reason::LineCountDiffers); r.dialogs = 2; add(r);
    r = row("data file missing"); r.dataSizes[1] = -1; r.message = msg(Reason::RawDataMissing); r.dialogs = 2; add(r);
    // One byte less than the 12 that the header asks for.
    r = row("data file one byte short"); r.dataSizes[2] = 11; r.message = msg(Reason::RawDataTruncated); r.dialogs = 3; add(r);
    r = row("data file empty"); r.dataSizes[0] = 0; r.message = msg(Reason::RawDataTruncated); r.dialogs = 1; add(r);
    // Such a clash can show only once the output is named, so these rows keep the default of four
    // dialogs.
    r = row("output is a data file"); r.output = "b"; r.message = msg(Reason::OutputIsInput); add(r);
    r = row("output is a header file"); r.output = "c.hd1"; r.message = msg(Reason::OutputIsInput); add(r);
    r = row("output cannot be created"); r.output = "no/such/folder/out.qln"; r.message = msg(Reason::OutputCreate); add(r);

    r = row("open dialog of channel 1 cancelled"); r.answers = {std::nullopt}; r.dialogs = 1; add(r);
    r = row("open dialog of channel 2 cancelled"); r.answers = {"a", std::nullopt}; r.dialogs = 2; add(r);
    r = row("save dialog cancelled"); r.answers = {"a", "b", "c", std::nullopt}; r.dialogs = 4; add(r);
    // A missing header ends the import without a message, just like a cancelled dialog, whereas a
    // missing data file is reported. With both missing, the next row expects the silent end.
    r = row("header file missing"); r.headers[1] = ""; r.dialogs = 2; add(r);
    r = row("header file missing, data file too"); r.headers[1] = ""; r.dataSizes[1] = -1; r.dialogs = 2; add(r);
    r = row("a folder picked as data file"); r.answers = {"a", "folder"}; r.message = msg(Reason::NotRegularFile); r.dialogs = 2; add(r);
    return rows;
}

TEST(RawImport, RefusalsAndCancelsWriteNothing) {
    for (const Refusal& r : refusals()) {
        Fixture f;
        const std::vector<std::string> names = {"a", "b", "c"};
        for (size_t i = 0; i < names.size(); ++i) {
            if (!r.headers[i].empty()) writeText(f.dir / (names[i] + ".hd1"), r.headers[i]);
            // Each file has its own fill byte (0x40, 0x41, 0x42), so one input overwritten with
            // another's content would be noticed.
            if (r.dataSizes[i] >= 0) writeFile(f.dir / names[i], Bytes(size_t(r.dataSizes[i]), uint8_t(0x40 + i)));
        }
        writeText(f.dir / "out.qln", "an earlier output");
        ::mkdir((f.dir / "folder").c_str(), 0755);
        // The folder gets a matching header, so the row that picks it is refused for being a
        // folder and not for lacking a header.
        writeText(f.dir / "folder.hd1", headerText(3, 2, 2));
        // Taken after all the setup and just before the click, so that any later difference comes
        // from the import. contentsBefore runs parallel to this list, with an empty entry for the
        // folder, which cannot be read as a file.
        const std::vector<std::string> before = f.dir.list();
        std::vector<Bytes> contentsBefore;
        for (const auto& n : before) contentsBefore.push_back(n == "folder" ? Bytes() : readFile(f.dir / n));

        Answers answers = r.answers;
        if (answers.empty()) answers = {"a", "b", "c", r.output};
        // Turns the short names into paths in the test's folder; cancelled answers stay empty.
        for (auto& a : answers)
            if (a) a = f.dir / *a;
        f.setChoices(r.count, r.order);
        f.click(answers);

        std::vector<std::string> expectedMessages;
        if (!r.message.empty()) expectedMessages.push_back(r.message);
        std::vector<std::string> shown;  // a file error's cause line is checked where its cause is
        for (const auto& m : f.s.backend.Messages()) shown.push_back(refusalText(m));
        EXPECT_EQ(shown, expectedMessages) << r.name;
        EXPECT_TRUE(f.s.backend.Errors().empty()) << r.name;
        EXPECT_EQ(f.s.backend.DialogTitles().size(), r.dialogs) << r.name;
        // No refusal or cancel may even set up the bar, including those that come after the save
        // dialog.
        EXPECT_FALSE(progressTouched(f.s.backend)) << r.name;
        // No new file, no temporary, and every file as it was.
        EXPECT_EQ(f.dir.list(), before) << r.name;
        for (size_t i = 0; i < before.size(); ++i) {
            if (before[i] == "folder") continue;
            EXPECT_TRUE(readFile(f.dir / before[i]) == contentsBefore[i]) << r.name << ": " << before[i];
        }
    }
}

TEST(RawImport, ARefusalComesRightAfterThePickConcerned) {
    // Channel 2 of 3 is refused: channel 3 is never asked for.
    Fixture f;
    writeRaw(f.dir / "a", headerText(3, 2, 2), Bytes(12));
    // Six bytes are enough for 3 x 2 one-byte samples, so the data type is the only thing wrong
    // with this channel.
    writeRaw(f.dir / "b", headerText(3, 2, 1), Bytes(6));
    f.setChoices(" 3", kLittle);
    f.click({f.dir / "a", f.dir / "b", f.dir / "a", f.dir / "out.qln"});
    EXPECT_EQ(f.s.backend.DialogTitles(), (std::vector<std::string>{"RAWファイル１を開く", "RAWファイル２を開く"}));
    // Two of the four answers are left over, which shows that neither the third open dialog nor
    // the save dialog took one.
    EXPECT_EQ(f.s.backend.answers.size(), 2u);
}

// ---- Failures after the output was begun ----

TEST(RawImport, AFullDiskShowsAnErrorAndKeepsTheOldFile) {
    // The header is 512 bytes and the samples are 2 channels * 2 lines * 64 * 2 = 512 more. The
    // budgets run out at once, inside the header, one byte before its end, right after it, among
    // the samples and one byte before the end of the file.
    const long long budgets[] = {0, 100, 511, 512, 700, 1023};  // the output is 1024 bytes
    for (long long budget : budgets) {
        Fixture f;
        writeRaw(f.dir / "a", headerText(64, 2, 2), rawData(1, 64, 2, 2, false));
        writeRaw(f.dir / "b", headerText(64, 2, 2), rawData(2, 64, 2, 2, false));
        writeText(f.dir / "out.qln", "old");
        const auto before = f.dir.list();
        f.setChoices(" 2", kLittle);
        // Set only after the inputs and the old output are written, since those writes would use
        // up the budget too, and lifted right after the click so that the next case can write its
        // files.
        faults::writeBudget = budget;
        f.click({f.dir / "a", f.dir / "b", f.dir / "out.qln"});
        faults::writeBudget = -1;
        EXPECT_EQ(f.s.backend.Messages(),
                  std::vector<std::string>{std::string(uitext::reasonMessage(formats::Reason::OutputWrite)) + "\n" +
                                           (f.dir / "out.qln") + ": " + std::string("ディスクの空きが足りません")})
            << budget;
        EXPECT_EQ(f.dir.list(), before) << budget;
        // The old content must survive even when nearly all of the new file was written, so the
        // output may take its final name only once it is complete.
        EXPECT_EQ(readFile(f.dir / "out.qln"), Bytes({'o', 'l', 'd'})) << budget;
    }
}

}  // namespace
