/*
 * Builds the main form through ScriptedForm and checks what its constructor leaves behind:
 * captions, combo items, component order, parents and client size. A table of texts then goes
 * through the two combo readers without a form, since those are plain functions from text to
 * value. The last test drives a conversion job that throws halfway and follows it from conv::run,
 * which returns the ending, to conv::tell, which shows it on the scripted backend. Each test that
 * needs a form makes its own ScriptedForm, so nothing carries over from one to the next.
 */
#include <gtest/gtest.h>

#include <new>

#include "convert/combo_text.h"
#include "convert/conversion.h"
#include "convert/messages.h"
#include "support/support.h"

namespace {

// The leading space belongs to each item, and both channel boxes are compared with this one list,
// so an item changed in one box alone fails the test.
const std::vector<std::string> kChannelItems = {" 1", " 2", " 3", " 4", " 5", " 6",
                                                " 7", " 8", " 9", " 10", " 11", " 12"};

TEST(Form109, ConstructorSetsEveryTextAndItem) {
    ScriptedForm s;
    TForm109& f = s.form();
    // Constructing the ScriptedForm must also set the global Form109 to that same object, not to a
    // second form.
    EXPECT_EQ(&f, Form109);
    EXPECT_EQ(f.Caption.get(), "Vantor-Quillon ファイルコンバータ");
    struct Case {
        TControl* control;
        const char* caption;
    } cases[] = {
        {f.GroupBox1, "Vantor -> Quillon"},   {f.GroupBox2, "8ビットのビットマップを変換"},
        {f.GroupBox3, "24ビットのビットマップを変換"}, {f.GroupBox4, "RAWを変換"},
        {f.GroupBox5, "Quillon -> Vantor"},   {f.Button1, "変換"},
        {f.Button2, "変換"},                  {f.Button3, "変換"},
        {f.Button4, "変換"},                  {f.Label1, "チャンネル数 :"},
        {f.Label2, "チャンネル数 :"},         {f.Label3, "バイトオーダ :"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.control->Caption.get(), c.caption) << c.control->Name;
    EXPECT_EQ(f.ComboBox1->Text.get(), " 1");
    EXPECT_EQ(f.ComboBox2->Text.get(), " 1");
    EXPECT_EQ(f.ComboBox3->Text.get(), " Little Endian");
    EXPECT_EQ(f.ComboBox1->Items()->items(), kChannelItems);
    EXPECT_EQ(f.ComboBox2->Items()->items(), kChannelItems);
    EXPECT_EQ(f.ComboBox3->Items()->items(), (std::vector<std::string>{" Little Endian", " Big Endian"}));
}

// Every front end reads the boxes through these: the items, and what a user types for them.
TEST(Form109, ComboTextsAreReadAsTheItemsTheyName) {
    // Each text goes through both readers, so a row also shows that a channel count is no byte
    // order and the reverse. A count of 0 means "not a channel count": " 12" gives 12, while "
    // 13", " 03" and " +1" all give 0.
    struct Case {
        const char* text;
        int count;
        conv::ByteOrder order;
    } cases[] = {
        {" 1", 1, conv::ByteOrder::Unknown},     {" 12", 12, conv::ByteOrder::Unknown},
        {"2", 2, conv::ByteOrder::Unknown},      {" 2 ", 2, conv::ByteOrder::Unknown},
        {"\t7\t", 7, conv::ByteOrder::Unknown},  {" 10", 10, conv::ByteOrder::Unknown},
        {" 0", 0, conv::ByteOrder::Unknown},     {" 13", 0, conv::ByteOrder::Unknown},
        {" 03", 0, conv::ByteOrder::Unknown},    {" -1", 0, conv::ByteOrder::Unknown},
        {" +1", 0, conv::ByteOrder::Unknown},    {" １", 0, conv::ByteOrder::Unknown},
        {"1 2", 0, conv::ByteOrder::Unknown},    {"", 0, conv::ByteOrder::Unknown},
        {" Little Endian", 0, conv::ByteOrder::Little},  {" Big Endian", 0, conv::ByteOrder::Big},
        {" big endian", 0, conv::ByteOrder::Big},        {"Big Endian", 0, conv::ByteOrder::Big},
        {"BIG-ENDIAN", 0, conv::ByteOrder::Big},         {"littleendian", 0, conv::ByteOrder::Little},
        {" little  endian ", 0, conv::ByteOrder::Little}, {"big--endian", 0, conv::ByteOrder::Unknown},
        {"big", 0, conv::ByteOrder::Unknown},            {"endian", 0, conv::ByteOrder::Unknown},
        {"bigendian2", 0, conv::ByteOrder::Unknown},     {"b ig endian", 0, conv::ByteOrder::Unknown},
        {"middle endian", 0, conv::ByteOrder::Unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(conv::channelCountFromText(c.text), c.count) << "'" << c.text << "'";
        EXPECT_EQ(conv::byteOrderFromText(c.text), c.order) << "'" << c.text << "'";
    }
}

TEST(Form109, ComponentsInDeclaredOrderWithTheirParents) {
    ScriptedForm s;
    TForm109& f = s.form();
    std::vector<std::string> names;
    for (TComponent* c : f.Components()) names.push_back(c->Name);
    // The list compares order as well as names: Label3 and ComboBox3 come last although they sit
    // in GroupBox4, which appears much earlier.
    EXPECT_EQ(names, (std::vector<std::string>{"GroupBox1", "GroupBox2", "ComboBox1", "Label1", "Button1",
                                               "GroupBox3", "Button2", "GroupBox4", "Label2", "ComboBox2",
                                               "Button3", "GroupBox5", "Button4", "OpenDialog1",
                                               "SaveDialog1", "ProgressBar1", "Label3", "ComboBox3"}));
    EXPECT_EQ(f.ComboBox3->Parent(), f.GroupBox4);
    EXPECT_EQ(f.Label3->Parent(), f.GroupBox4);
    EXPECT_EQ(f.GroupBox5->Parent(), &f);
    EXPECT_EQ(f.ProgressBar1->Parent(), &f);
    EXPECT_EQ(f.ClientWidth, 459);
    EXPECT_EQ(f.ClientHeight, 422);
}

}  // namespace

namespace {

// Whatever runs out of memory inside a conversion, the user is told so, and nothing lands.
TEST(Conversion, OutOfMemoryIsARefusalOfItsOwn) {
    ScriptedForm s;
    TempDir dir;
    TForm109& form = s.form();
    // The job runs to its end before tell is entered, because its outcome is tell's argument. The
    // exception therefore has to become an outcome inside run.
    conv::tell(*form.ProgressBar1, conv::run(form.Surface(), [&](conv::Job& job) {
        formats::OutputFile& out = job.create(dir / "out.qln");
        // Seven bytes are written before the throw, so the empty folder listing below proves that
        // a started output is removed again, under its final name or a temporary one.
        conv::must(out.write("partial", 7));
        throw std::bad_alloc();
    }));
    EXPECT_EQ(s.backend.Messages(), std::vector<std::string>{uitext::reasonMessage(formats::Reason::OutOfMemory)});
    EXPECT_EQ(dir.list(), std::vector<std::string>{});
}

}  // namespace
