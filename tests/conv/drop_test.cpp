// Files dropped on a conversion's group: they are its picked inputs, in the order of their
// names, and the conversion goes on as clicked (save dialog, messages, bytes); a drop it cannot
// take is refused before anything is asked or written.
#include <gtest/gtest.h>

#include <filesystem>

#include "convert/messages.h"
#include "formats/quillon.h"
#include "support/support.h"

namespace {

Bytes greyBitmap(int channel) {
    TestBitmap b{.width = 3, .height = 2, .bitCount = 8};
    for (int r = 0; r < 2; ++r) b.storedRows.push_back(Bytes{uint8_t(channel * 16 + r), uint8_t(channel * 16 + r + 4), 9});
    return makeBitmap(b);
}

TEST(DroppedFiles, StartTheirGroupsConversionOrAreRefusedWhole) {
    struct Case {
        const char* name;
        TGroupBox* TForm109::*group;
        const char* count;                 // ComboBox1's text
        std::vector<std::string> dropped;  // in the folder; a name ending in / is a folder
        std::string refusal;               // empty: converted into out.qln
    } cases[] = {
        {"three bitmaps, named out of order", &TForm109::GroupBox2, " 3", {"b10.bmp", "b2.bmp", "b1.bmp"}, ""},
        {"the count typed without its blank", &TForm109::GroupBox2, "2", {"b2.bmp", "b1.bmp"}, ""},
        {"fewer than the count", &TForm109::GroupBox2, " 3", {"b1.bmp", "b2.bmp"}, uitext::dropCount(3)},
        {"more than the count", &TForm109::GroupBox2, " 1", {"b1.bmp", "b2.bmp"}, uitext::dropCount(1)},
        {"a folder", &TForm109::GroupBox2, " 1", {"sub/"}, uitext::kDropFolder},
        {"files and a folder", &TForm109::GroupBox2, " 2", {"b1.bmp", "sub/"}, uitext::kDropFolder},
        {"no count: the conversion's own refusal", &TForm109::GroupBox2, "x", {"b1.bmp"}, uitext::reasonMessage(formats::Reason::ChannelCountChoices)},
        {"an 8-bit bitmap on the 24-bit group: its own check", &TForm109::GroupBox3, " 1", {"b1.bmp"}, uitext::reasonMessage(formats::Reason::BitmapIs8Bit)},
        {"two files on the export group", &TForm109::GroupBox5, " 1", {"b1.bmp", "b2.bmp"}, uitext::dropCount(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const char* n : {"b1.bmp", "b2.bmp", "b10.bmp"}) writeFile(dir / n, greyBitmap(n[1] - '0' + (n[2] == '0' ? 9 : 0)));
        std::filesystem::create_directory(dir / "sub");
        TDroppedFiles files;
        for (const auto& n : c.dropped) {
            files.Names.push_back(dir / n.substr(0, n.find('/')));
            files.HasFolder = files.HasFolder || n.back() == '/';
        }
        ScriptedForm s;
        s.form().ComboBox1->Text = c.count;
        s.backend.Answer(dir / "out.qln");
        Application->Initialize();
        (s.form().*c.group)->DropFiles(files);
        if (!c.refusal.empty()) {
            EXPECT_EQ(s.backend.Messages(), std::vector<std::string>{c.refusal});
            EXPECT_TRUE(s.backend.DialogTitles().empty()) << "nothing asked";
            EXPECT_FALSE(fileExists(dir / "out.qln"));
            // Nothing of the drop is left for a later click: its open dialog is shown.
            s.backend.Clear();
            s.form().ComboBox1->Text = " 1";
            s.click(s.form().Button1, {std::nullopt});
            EXPECT_EQ(s.backend.DialogTitles(), std::vector<std::string>{uitext::bitmapOpenTitle(1)});
            continue;
        }
        EXPECT_EQ(s.backend.DialogTitles(), std::vector<std::string>{uitext::kSaveTitle}) << "no open dialog";
        ASSERT_TRUE(s.backend.Finished());
        // The same file as the picks in name order give when clicked.
        ScriptedForm clicked;
        clicked.form().ComboBox1->Text = c.count;
        std::vector<std::optional<std::string>> answers;
        std::vector<std::string> sorted = {"b1.bmp", "b2.bmp", "b10.bmp"};
        sorted.resize(c.dropped.size());
        for (const auto& n : sorted) answers.push_back(dir / n);
        answers.push_back(dir / "clicked.qln");
        clicked.click(clicked.form().Button1, answers);
        ASSERT_TRUE(clicked.backend.Finished());
        EXPECT_EQ(readFile(dir / "out.qln"), readFile(dir / "clicked.qln"));
    }
}

// RAW data files are dropped with or without their header files: a header file beside its
// dropped data file is no channel of its own.
TEST(DroppedFiles, ARawHeaderFileDroppedWithItsDataFileIsNotCounted) {
    struct Case {
        const char* name;
        const char* count;  // ComboBox2's text
        std::vector<std::string> dropped;
        std::string refusal;  // empty: converted into out.qln, as b1.raw and b2.raw clicked
    } cases[] = {
        {"data files alone", " 2", {"b2.raw", "b1.raw"}, ""},
        {"data files with their header files", " 2", {"b1.raw.hd1", "b2.raw", "b1.raw", "b2.raw.hd1"}, ""},
        {"one header file too many is still counted", " 2", {"b1.raw", "b1.raw.hd1", "b2.raw", "b3.raw.hd1"},
         uitext::dropCount(2)},
        {"a data file and its header file are one channel", " 2", {"b1.raw", "b1.raw.hd1"}, uitext::dropCount(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (int k = 1; k <= 2; ++k) {
            const std::string data = dir / std::string("b").append(std::to_string(k)).append(".raw");
            writeFile(data, Bytes{uint8_t(k), 2, 3, 4});
            writeText(data + ".hd1", "2 width\n1 height\n2 data_type\n");
        }
        writeText(dir / "b3.raw.hd1", "2 width\n1 height\n2 data_type\n");
        TDroppedFiles files;
        for (const auto& n : c.dropped) files.Names.push_back(dir / n);
        ScriptedForm s;
        s.form().ComboBox2->Text = c.count;
        s.backend.Answer(dir / "out.qln");
        Application->Initialize();
        s.form().GroupBox4->DropFiles(files);
        if (!c.refusal.empty()) {
            EXPECT_EQ(s.backend.Messages(), std::vector<std::string>{c.refusal});
            EXPECT_FALSE(fileExists(dir / "out.qln"));
            continue;
        }
        ASSERT_TRUE(s.backend.Finished());
        ScriptedForm clicked;
        clicked.form().ComboBox2->Text = c.count;
        clicked.click(clicked.form().Button3, {dir / "b1.raw", dir / "b2.raw", dir / "clicked.qln"});
        ASSERT_TRUE(clicked.backend.Finished());
        EXPECT_EQ(readFile(dir / "out.qln"), readFile(dir / "clicked.qln"));
    }
}

}  // namespace
