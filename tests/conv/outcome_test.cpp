// The conversions as functions: what each returns of how it ended, and how the window tells it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>

#include "convert/conversions.h"
#include "convert/messages.h"
#include "formats/bitmap.h"
#include "formats/quillon.h"
#include "formats/raw.h"
#include "support/support.h"

namespace {

using conv::Ending;
using formats::Reason;

// One row of the table below: how to set up the folder, which conversion to run, and what its
// outcome must hold. Conversion and setup are callables, so a single loop can drive imports and
// exports alike.
struct Case {
    const char* name;
    // Writes the inputs into the folder and returns the dialogs' answers.
    std::function<std::vector<std::optional<std::string>>(const TempDir&)> prepare;
    // Gets only the Surface, as the conversions do; fixed arguments such as the channel count are
    // bound inside the row's lambda.
    std::function<conv::Outcome(const conv::Surface&)> convert;
    Ending ending;
    const char* message;  // the refusal's first two lines; "" for none
    std::optional<Reason> reason;
    // A file that could not be opened is reported apart from the file a refusal is about. The RAW
    // rows show the difference: missing data fills this field, an unreadable header fills the next
    // one.
    const char* unopened;  // the name in the folder, "" for none
    const char* concerns;  // the same
};

Bytes grey2x2() { return makeBitmap({2, 2, 8, tellingRows(2, 2)}); }
// A 1x1 image at 8 bits needs one data byte per channel, so the file is the header plus `channels`
// bytes. With 3 channels, three bytes of 0x42 follow the header.
Bytes quillon8(uint32_t channels) {
    auto header = formats::makeQuillonHeader({1, 1, 8, channels});
    // (Filled, then the header copied in: MinGW's GCC takes a resize after the header's bytes for
    // an overlap.)
    Bytes file(header.size() + channels, 0x42);
    std::copy(header.begin(), header.end(), file.begin());
    return file;
}

TEST(ConversionOutcome, EachEndingComesBackAsAValueAndNothingOfItIsTold) {
    const Case cases[] = {
        {"8-bit import finished",
         [](const TempDir& d) -> std::vector<std::optional<std::string>> {
             // Two channels take two input bitmaps, so the answers are two open names and then the
             // save name, in the order the dialogs appear.
             writeFile(d / "a.bmp", grey2x2());
             writeFile(d / "b.bmp", grey2x2());
             return {d / "a.bmp", d / "b.bmp", d / "out.qln"};
         },
         [](const conv::Surface& s) { return conv::importBitmaps8(s, 2); }, Ending::Finished, "", {}, "", ""},
        {"a channel count no box offers",
         [](const TempDir&) -> std::vector<std::optional<std::string>> { return {}; },
         [](const conv::Surface& s) { return conv::importBitmaps8(s, 13); }, Ending::Refused,
         uitext::reasonMessage(formats::Reason::ChannelCountChoices), Reason::ChannelCountChoices, "", ""},
        {"no channel count",
         [](const TempDir&) -> std::vector<std::optional<std::string>> { return {}; },
         [](const conv::Surface& s) { return conv::importRaw(s, 0, conv::ByteOrder::Little); }, Ending::Refused,
         uitext::reasonMessage(formats::Reason::ChannelCountChoices), Reason::ChannelCountChoices, "", ""},
        {"no byte order",
         [](const TempDir&) -> std::vector<std::optional<std::string>> { return {}; },
         [](const conv::Surface& s) { return conv::importRaw(s, 1, conv::ByteOrder::Unknown); }, Ending::Refused,
         uitext::reasonMessage(formats::Reason::ByteOrderChoices), Reason::ByteOrderChoices, "", ""},
        {"open dialog cancelled",
         [](const TempDir&) -> std::vector<std::optional<std::string>> { return {std::nullopt}; },
         [](const conv::Surface& s) { return conv::importBitmap24(s); }, Ending::Cancelled, "", {}, "", ""},
        {"input that does not open",
         [](const TempDir& d) -> std::vector<std::optional<std::string>> { return {d / "missing.bmp"}; },
         [](const conv::Surface& s) { return conv::importBitmap24(s); }, Ending::Cancelled, "", {}, "missing.bmp", ""},
        {"8-bit bitmap given to the 24-bit import",
         [](const TempDir& d) -> std::vector<std::optional<std::string>> {
             // The bitmap itself is valid; only its depth is wrong for this import. The refusal
             // comes before a save name is asked for, hence the single answer.
             writeFile(d / "a.bmp", grey2x2());
             return {d / "a.bmp"};
         },
         [](const conv::Surface& s) { return conv::importBitmap24(s); }, Ending::Refused, uitext::reasonMessage(formats::Reason::BitmapIs8Bit), Reason::BitmapIs8Bit, "",
         ""},
        {"RAW header file that cannot be read",
         [](const TempDir& d) -> std::vector<std::optional<std::string>> {
             // The header text lacks the data_type line that the next row has, and that alone
             // makes it unreadable. The outcome concerns the picked a.raw, not the a.raw.hd1
             // beside it.
             writeFile(d / "a.raw", hex("01 02"));
             writeText(d / "a.raw.hd1", "1 width\n1 height\n");
             return {d / "a.raw"};
         },
         [](const conv::Surface& s) { return conv::importRaw(s, 1, conv::ByteOrder::Big); }, Ending::Refused,
         uitext::reasonMessage(Reason::RawHeaderUnreadable), Reason::RawHeaderUnreadable, "", "a.raw"},
        {"RAW data file that does not open",
         [](const TempDir& d) -> std::vector<std::optional<std::string>> {
             // Only the header file is written. It is complete, so the conversion gets past it and
             // fails on a.raw itself, which is then the name in `unopened`.
             writeText(d / "a.raw.hd1", "1 width\n1 height\n2 data_type\n");
             return {d / "a.raw"};
         },
         [](const conv::Surface& s) { return conv::importRaw(s, 1, conv::ByteOrder::Little); }, Ending::Refused,
         uitext::reasonMessage(Reason::RawDataMissing), Reason::RawDataMissing, "a.raw", ""},
        {"export over its own input",
         [](const TempDir& d) -> std::vector<std::optional<std::string>> {
             // The same path answers both the open and the save dialog, which is what brings on
             // the OutputIsInput refusal.
             writeFile(d / "in.qln", quillon8(1));
             return {d / "in.qln", d / "in.qln"};
         },
         [](const conv::Surface& s) { return conv::exportQuillon(s); }, Ending::Refused,
         uitext::reasonMessage(Reason::OutputIsInput), Reason::OutputIsInput, "", ""},
        {"export of a damaged file",
         [](const TempDir& d) -> std::vector<std::optional<std::string>> {
             // The header still announces two channels, but the file is cut to 513 bytes, short of
             // the data they need. The refusal comes before a save dialog, so only the input name
             // is queued.
             writeFile(d / "in.qln", slice(quillon8(2), 0, 513));
             return {d / "in.qln"};
         },
         [](const conv::Surface& s) { return conv::exportQuillon(s); }, Ending::Refused,
         uitext::reasonMessage(Reason::QuillonTruncated), Reason::QuillonTruncated, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ScriptedForm s;
        // All answers are queued before the conversion starts, in the order it will ask. A
        // std::nullopt stands for a cancelled dialog.
        for (auto& answer : c.prepare(dir)) s.backend.Answer(answer);
        TForm109& f = s.form();
        const conv::Outcome outcome = c.convert(f.Surface());
        EXPECT_EQ(outcome.ending, c.ending);
        EXPECT_EQ(refusalText(conv::refusalMessage(outcome)), c.message);
        EXPECT_EQ(outcome.reason, c.reason);
        // An empty string in the row must be compared with an empty string: joining it to the
        // folder would give a path instead. "missing.bmp" becomes the full path the conversion was
        // given.
        EXPECT_EQ(outcome.unopened, *c.unopened ? dir / c.unopened : "");
        EXPECT_EQ(outcome.concerns, *c.concerns ? dir / c.concerns : "");
        EXPECT_FALSE(outcome.outputsMixed);
        EXPECT_EQ(outcome.signal, 0);
        EXPECT_TRUE(outcome.notes.empty());
        // The caller tells the ending: the conversion itself showed nothing of it (the export's
        // count of files is told on its way).
        for (const std::string& shown : s.backend.Messages()) {
            EXPECT_NE(shown, uitext::kFinished);
            // rfind with position 0 can match only at the very start, so it returns 0 exactly when
            // the message begins with that word.
            EXPECT_NE(shown.rfind("エラー", 0), 0u) << shown;
        }
        // Together these two pin the number of dialogs: none beyond the queued answers, and no
        // answer left over. For the rows with an empty list, such as 13 channels, the refusal must
        // therefore come before the first dialog.
        EXPECT_EQ(s.backend.unexpectedDialogs, 0);
        EXPECT_TRUE(s.backend.answers.empty());
        // Only the finished import names out.qln, so for the other rows this guards against an
        // output appearing unasked.
        EXPECT_EQ(fileExists(dir / "out.qln"), c.ending == Ending::Finished);
    }
}

// A stop asked for before the commit: nothing written, and the signal in the value.
TEST(ConversionOutcome, ASignalBeforeTheCommitIsAnInterruption) {
    TempDir dir;
    ScriptedForm s;
    writeFile(dir / "a.bmp", grey2x2());
    s.backend.Answer(dir / "a.bmp");
    s.backend.Answer(dir / "out.qln");
    TForm109& f = s.form();
    // The request is already pending when the conversion starts. Both answers are valid, so the
    // interruption is the only thing that can keep the import from finishing.
    vcl::RequestInterrupt(SIGTERM);
    const conv::Outcome outcome = conv::importBitmaps8(f.Surface(), 1);
    // The request is made through a free function and not through this form, so it is withdrawn at
    // once; left pending, it could interrupt conversions in later tests.
    vcl::RequestInterrupt(0);
    EXPECT_EQ(outcome.ending, Ending::Interrupted);
    EXPECT_EQ(outcome.signal, SIGTERM);
    EXPECT_TRUE(conv::refusalMessage(outcome).empty());
    EXPECT_FALSE(outcome.reason);
    EXPECT_FALSE(fileExists(dir / "out.qln"));
    // Comparing the whole listing also catches a leftover temporary file, which the check for
    // out.qln alone would miss.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"a.bmp"}));
}

// The window's way of telling an ending, message by message and with the bar.
TEST(ConversionOutcome, TheWindowTellsTheEndingThenTheNotes) {
    // The outcomes are built by hand, so tell is tested apart from the conversions and can be
    // given combinations such as a refusal without a reason.
    struct TellCase {
        const char* name;
        conv::Outcome outcome;
        std::vector<std::string> messages;
        // The bar goes back to 0 only after a finished conversion; for the other endings it must
        // stay where it stood.
        int barAfter;
    } cases[] = {
        {"finished", {Ending::Finished, {}, "", "", "", false, 0, {"注意\nA"}, {}}, {uitext::kFinished, "注意\nA"}, 0},
        {"refused", {Ending::Refused, Reason::NotBitmap, "", "", "", false, 0, {"注意\nB"}, {}},
         {uitext::reasonMessage(Reason::NotBitmap), "注意\nB"}, 5},
        // The text is made here: the name in the refusal's own form, the cause below it.
        {"refused naming the output", {Ending::Refused, Reason::OutputUnchecked, "out.qln: 許可がありません", "", "out.qln", false, 0, {}, {}},
         {uitext::outputUnchecked("out.qln") + "\nout.qln: 許可がありません"}, 5},
        {"refused for a choice", {Ending::Refused, Reason::ChannelCountChoices, "", "", "", false, 0, {}, {}},
         {uitext::reasonMessage(Reason::ChannelCountChoices)}, 5},
        {"error shown otherwise", {Ending::Refused, {}, "", "", "", false, 0, {}, {}}, {}, 5},
        {"cancelled", {Ending::Cancelled, Reason::CannotOpen, "", "in.bmp", "", false, 0, {}, {}}, {}, 5},
        {"interrupted", {Ending::Interrupted, {}, "", "", "", false, 2, {"注意\nC"}, {}}, {"注意\nC"}, 5},
    };
    for (const TellCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedForm s;
        s.form().ProgressBar1->Max = 10;
        // Halfway, 5 of 10, differs from both ends, so a reset to 0 and a bar left alone can be
        // told apart.
        s.form().ProgressBar1->Position = 5;
        conv::tell(*s.form().ProgressBar1, c.outcome);
        // The order counts: the ending's message comes first, then the notes. The cancelled row
        // carries a reason and an unopened name and still expects no message, while the
        // interrupted row expects its note alone.
        EXPECT_EQ(s.backend.Messages(), c.messages);
        EXPECT_EQ(s.form().ProgressBar1->Position.get(), c.barAfter);
    }
}

// Names given in advance, as the command line gives them: the conversion asks for each in its
// own order with the titles its dialogs would show, and shows no dialog; an export refuses
// outputs that are not one per channel before it says or asks anything else.
TEST(ConversionNames, GivenInAdvanceTheyAreTakenInTheConversionsOrder) {
    // Stands in for names given beforehand and logs each request before answering it, so `asked`
    // also holds requests that get no name.
    struct ListNames : conv::Names {
        std::vector<std::string> inputs, outputs;
        std::vector<std::string> asked;
        size_t nextIn = 0;
        // Hands out the inputs one by one. Once they are used up it returns std::nullopt.
        std::optional<std::string> nextInput(const std::string& title, const char*) override {
            asked.push_back("in: " + title);
            if (nextIn >= inputs.size()) return std::nullopt;
            return inputs[nextIn++];
        }
        std::optional<std::string> output(int channel, const std::string& title, const char*, const char*) override {
            asked.push_back("out " + std::to_string(channel) + ": " + title);
            // Channel 0 is the single output of an import, while export channels count from 1.
            // Both 0 and 1 therefore map to the first name, and channel 3 maps to index 2.
            const size_t at = channel == 0 ? 0 : static_cast<size_t>(channel) - 1;
            if (at >= outputs.size()) return std::nullopt;
            return outputs[at];
        }
        // Gives the number of names up front, which lets an export compare it with the file's
        // channel count before it asks for an output.
        std::optional<size_t> outputsNamed() const override { return outputs.size(); }
    };
    // The prefix is a std::string so that a title held as a plain character pointer can be
    // appended with +.
    const std::string in = "in: ", open1 = uitext::bitmapOpenTitle(1), open2 = uitext::bitmapOpenTitle(2);
    struct NamesCase {
        const char* name;
        bool export3;  // an export of a 3-channel file, else an 8-bit import of two bitmaps
        std::vector<std::string> outputs;
        Ending ending;
        std::optional<Reason> reason;
        std::vector<std::string> asked;
        std::vector<std::string> messages;  // shown on the way
    } cases[] = {
        {"import: the inputs, then the output", false, {"out.qln"}, Ending::Finished, {},
         {in + open1, in + open2, "out 0: " + std::string(uitext::kSaveTitle)}, {}},
        {"export: one name per channel", true, {"a.bmp", "b.bmp", "c.bmp"}, Ending::Finished, {},
         {in + uitext::kQuillonOpenTitle, "out 1: " + uitext::exportSaveTitle(1), "out 2: " + uitext::exportSaveTitle(2),
          "out 3: " + uitext::exportSaveTitle(3)},
         {uitext::bitmapExportChannels(3)}},
        {"export: a name too few", true, {"a.bmp", "b.bmp"}, Ending::Refused, Reason::OutputCountDiffers,
         {in + uitext::kQuillonOpenTitle}, {}},
        {"export: a name too many", true, {"a.bmp", "b.bmp", "c.bmp", "d.bmp"}, Ending::Refused,
         Reason::OutputCountDiffers, {in + uitext::kQuillonOpenTitle}, {}},
    };
    for (const NamesCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ListNames names;
        if (c.export3) {
            // Three channels in the header mean three bitmaps, so lists of two and four names miss
            // the count by one on either side.
            writeFile(dir / "in.qln", quillon8(3));
            names.inputs = {dir / "in.qln"};
        } else {
            writeFile(dir / "a.bmp", grey2x2());
            writeFile(dir / "b.bmp", grey2x2());
            names.inputs = {dir / "a.bmp", dir / "b.bmp"};
        }
        // The rows hold bare names because each round has its own folder; they become full paths
        // only here.
        for (const std::string& output : c.outputs) names.outputs.push_back(dir / output);
        ScriptedForm s;
        TForm109& f = s.form();
        const conv::Surface window = f.Surface();
        // Dialogs and bar are the window's own, and the fourth argument adds the names. Were the
        // conversion to fall back on a dialog, the scripted backend would record it. The surface
        // is given a pointer to `names`, which therefore has to stay alive through the conversion.
        const conv::Surface given(window.open, window.save, window.bar, &names);
        const conv::Outcome outcome = c.export3 ? conv::exportQuillon(given) : conv::importBitmaps8(given, 2);
        EXPECT_EQ(outcome.ending, c.ending);
        EXPECT_EQ(outcome.reason, c.reason);
        // For a wrong number of names the log must end after the input: the file has to be opened
        // to learn its channel count, but no output may be asked for.
        EXPECT_EQ(names.asked, c.asked);
        EXPECT_EQ(s.backend.Messages(), c.messages);
        EXPECT_EQ(s.backend.unexpectedDialogs, 0);
        EXPECT_TRUE(s.backend.DialogTitles().empty());
        // Only the two export rows with a wrong count have a reason. Their outcome must carry the
        // number wanted, 3 for this file, and the input it was taken from.
        if (c.reason) {
            EXPECT_EQ(outcome.outputsWanted, std::optional<uint64_t>(3));
            EXPECT_EQ(outcome.concerns, dir / "in.qln");
        }
        // A refused export must leave none of its outputs behind, not even those whose names would
        // have matched a channel.
        for (const std::string& output : c.outputs)
            EXPECT_EQ(fileExists(dir / output), c.ending == Ending::Finished) << output;
    }
}

}  // namespace
