#include "form/Unit109.h"

#include <algorithm>
#include <cctype>

#include "convert/combo_text.h"
#include "convert/conversions.h"
#include "convert/messages.h"
#include "formats/file_io.h"
#include "formats/path_names.h"
#include "formats/raw.h"

TForm109* Form109 = nullptr;

// The layout: every component with its parent, place, size, tab order and placeholder text.
// The constructor replaces every placeholder before the window is first shown.
void TForm109::CreateComponents() {
    ClientWidth = 459;
    ClientHeight = 422;
    Caption = "Form109";

    auto place = [](TControl* c, const char* name, int left, int top, int width, int height, int tab) {
        c->Name = name;
        c->Left = left;
        c->Top = top;
        c->Width = width;
        c->Height = height;
        c->TabOrder = tab;
    };
    GroupBox1 = new TGroupBox(this, this);
    place(GroupBox1, "GroupBox1", 17, 8, 233, 361, 0);
    GroupBox2 = new TGroupBox(this, GroupBox1);
    place(GroupBox2, "GroupBox2", 24, 16, 185, 113, 0);
    GroupBox2->Caption = "GroupBox2";
    ComboBox1 = new TComboBox(this, GroupBox2);
    place(ComboBox1, "ComboBox1", 88, 32, 73, 21, 0);
    ComboBox1->Text = "ComboBox1";
    Label1 = new TLabel(this, GroupBox2);
    place(Label1, "Label1", 16, 35, 31, 13, -1);
    Label1->Caption = "Label1";
    Button1 = new TButton(this, GroupBox2);
    place(Button1, "Button1", 56, 72, 75, 25, 1);
    Button1->Caption = "Button1";
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    GroupBox3 = new TGroupBox(this, GroupBox1);
    place(GroupBox3, "GroupBox3", 24, 135, 185, 74, 1);
    GroupBox3->Caption = "GroupBox3";
    Button2 = new TButton(this, GroupBox3);
    place(Button2, "Button2", 56, 32, 75, 25, 0);
    Button2->Caption = "Button2";
    Button2->OnClick = [this](TObject* s) { Button2Click(s); };
    GroupBox4 = new TGroupBox(this, GroupBox1);
    place(GroupBox4, "GroupBox4", 24, 215, 185, 130, 2);
    GroupBox4->Caption = "GroupBox4";
    Label2 = new TLabel(this, GroupBox4);
    place(Label2, "Label2", 16, 32, 31, 13, -1);
    Label2->Caption = "Label2";
    ComboBox2 = new TComboBox(this, GroupBox4);
    place(ComboBox2, "ComboBox2", 88, 29, 73, 21, 0);
    ComboBox2->Text = "ComboBox2";
    Button3 = new TButton(this, GroupBox4);
    place(Button3, "Button3", 56, 94, 75, 25, 1);
    Button3->Caption = "Button3";
    Button3->OnClick = [this](TObject* s) { Button3Click(s); };
    GroupBox5 = new TGroupBox(this, this);
    place(GroupBox5, "GroupBox5", 256, 8, 185, 105, 1);
    GroupBox5->Caption = "GroupBox5";
    Button4 = new TButton(this, GroupBox5);
    place(Button4, "Button4", 56, 46, 75, 25, 0);
    Button4->Caption = "Button4";
    Button4->OnClick = [this](TObject* s) { Button4Click(s); };
    OpenDialog1 = new TOpenDialog(this);
    OpenDialog1->Name = "OpenDialog1";
    SaveDialog1 = new TSaveDialog(this);
    SaveDialog1->Name = "SaveDialog1";
    ProgressBar1 = new TProgressBar(this, this);
    place(ProgressBar1, "ProgressBar1", 41, 386, 376, 17, 2);
    Label3 = new TLabel(this, GroupBox4);
    place(Label3, "Label3", 16, 59, 31, 13, -1);
    Label3->Caption = "Label3";
    ComboBox3 = new TComboBox(this, GroupBox4);
    place(ComboBox3, "ComboBox3", 88, 56, 89, 21, 2);
    ComboBox3->Text = "ComboBox3";
}

namespace {
// An ending as the window tells it: below a refusal that concerns an input its text does not
// name, that input's name; for a RAW header file out of form, which line is not and what the
// file should hold, as the command line says it.
conv::Outcome namingInput(conv::Outcome outcome) {
    if (outcome.ending != conv::Ending::Refused || conv::refusalMessage(outcome).empty() || !vcl::CurrentBackend() ||
        !vcl::CurrentBackend()->NamesRefusedInputs())
        return outcome;
    std::string named = outcome.refusedInput;
    if (outcome.reason == formats::Reason::RawHeaderUnreadable && !outcome.concerns.empty()) {
        named = formats::rawHeaderName(outcome.concerns);
        if (auto fault = formats::readRawHeaderFormFault(outcome.concerns); fault && fault->found) {
            named = uitext::rawHeaderFormDetail(named, *fault, "");
            named.pop_back();  // its last newline
        }
    }
    if (!named.empty() && conv::refusalMessage(outcome).find(named) == std::string::npos)
        outcome.detail.append(outcome.detail.empty() ? "" : "\n").append(named);
    return outcome;
}

// What the RAW import's open dialog says of a data file without its header file beside it.
std::string headerFileCheck(const std::string& dataFileName) {
    const std::string header = formats::rawHeaderName(dataFileName);
    formats::FileId id;
    if (!formats::identify(header, id)) return uitext::headerFileMissing(formats::baseNameOf(header));
    if (!formats::InputFile::open(header)) return uitext::headerFileUnopened(formats::baseNameOf(header));
    return {};
}
}  // namespace

// The buttons: each reads its group's combo boxes and runs that conversion on the window's
// dialogs and bar, then tells how it ended.
void TForm109::Button1Click(TObject* /*Sender*/) {
    conv::tell(*ProgressBar1,
               namingInput(conv::importBitmaps8(Surface(), conv::channelCountFromText(ComboBox1->Text))));
}
void TForm109::Button2Click(TObject* /*Sender*/) {
    conv::tell(*ProgressBar1, namingInput(conv::importBitmap24(Surface())));
}
void TForm109::Button3Click(TObject* /*Sender*/) {
    // The open dialog takes a data file only with its header file beside it: the conversion
    // would end without a word at a header file it cannot open.
    struct NameCheck {
        TOpenDialog* dialog;
        ~NameCheck() { dialog->CheckName = nullptr; }
    } check{OpenDialog1};
    OpenDialog1->CheckName = headerFileCheck;
    // Both choices are read once, before any dialog.
    conv::tell(*ProgressBar1, namingInput(conv::importRaw(Surface(), conv::channelCountFromText(ComboBox2->Text),
                                                          conv::byteOrderFromText(ComboBox3->Text))));
}
void TForm109::Button4Click(TObject* /*Sender*/) {
    conv::tell(*ProgressBar1, namingInput(conv::exportQuillon(Surface())));
}

conv::Surface TForm109::Surface() { return {*OpenDialog1, *SaveDialog1, *ProgressBar1}; }

namespace {
// Names in the order a person reads them: a run of digits by its value ("b2" before "b10").
bool nameBefore(const std::string& a, const std::string& b) {
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            std::string x = a.substr(i, ei - i), y = b.substr(j, ej - j);
            x.erase(0, std::min(x.find_first_not_of('0'), x.size()));
            y.erase(0, std::min(y.find_first_not_of('0'), y.size()));
            if (x.size() != y.size()) return x.size() < y.size();
            if (x != y) return x < y;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;
}

// A RAW drop: a header file dropped with its data file is read beside it, not counted as a
// channel of its own.
TDroppedFiles withoutHeaderFiles(TDroppedFiles files) {
    std::vector<std::string> kept;
    for (const std::string& name : files.Names) {
        const bool header = std::any_of(files.Names.begin(), files.Names.end(),
                                        [&name](const std::string& data) { return formats::rawHeaderName(data) == name; });
        if (!header) kept.push_back(name);
    }
    files.Names = std::move(kept);
    return files;
}
}  // namespace

void TForm109::FilesDropped(void (TForm109::*click)(TObject*), int count, const TDroppedFiles& files) {
    if (files.HasFolder) {
        ShowMessage(uitext::kDropFolder);
        return;
    }
    if (count > 0 && files.Names.size() != static_cast<size_t>(count)) {
        ShowMessage(uitext::dropCount(count));
        return;
    }
    std::vector<std::string> names = files.Names;
    std::stable_sort(names.begin(), names.end(), nameBefore);
    // Picks the conversion did not take (it ended early) are never taken by a later one.
    struct Unpick {
        TOpenDialog* dialog;
        ~Unpick() { dialog->Picked.clear(); }
    } unpick{OpenDialog1};
    OpenDialog1->Picked = names;
    (this->*click)(this);
}

TForm109::TForm109(TComponent* Owner) : TForm(Owner) {
    CreateComponents();
    GroupBox2->OnDropFiles = [this](TObject*, const TDroppedFiles& files) {
        FilesDropped(&TForm109::Button1Click, conv::channelCountFromText(ComboBox1->Text), files);
    };
    GroupBox3->OnDropFiles = [this](TObject*, const TDroppedFiles& files) {
        FilesDropped(&TForm109::Button2Click, 1, files);
    };
    GroupBox4->OnDropFiles = [this](TObject*, const TDroppedFiles& files) {
        const TDroppedFiles data = withoutHeaderFiles(files);
        const int count = conv::channelCountFromText(ComboBox2->Text);
        // A drop the conversion would take, but with a data file whose header file is not beside
        // it: told as the open dialog tells it, and nothing is started.
        if (!data.HasFolder && count > 0 && data.Names.size() == static_cast<size_t>(count)) {
            for (const std::string& name : data.Names) {
                if (const std::string wrong = headerFileCheck(name); !wrong.empty()) {
                    ShowMessage(wrong);
                    return;
                }
            }
        }
        FilesDropped(&TForm109::Button3Click, count, data);
    };
    GroupBox5->OnDropFiles = [this](TObject*, const TDroppedFiles& files) {
        FilesDropped(&TForm109::Button4Click, 1, files);
    };

    Form109->Caption = "Vantor-Quillon ファイルコンバータ";
    GroupBox1->Caption = "Vantor -> Quillon";
    GroupBox2->Caption = "8ビットのビットマップを変換";
    GroupBox3->Caption = "24ビットのビットマップを変換";
    GroupBox4->Caption = "RAWを変換";
    GroupBox5->Caption = "Quillon -> Vantor";
    Button1->Caption = "変換";
    Button2->Caption = "変換";
    Button3->Caption = "変換";
    Button4->Caption = "変換";
    Label1->Caption = "チャンネル数 :";
    Label2->Caption = "チャンネル数 :";
    Label3->Caption = "バイトオーダ :";
    ComboBox1->Text = ChannelCountItem(1);
    for (int n = 1; n <= kChannelCountItems; ++n) ComboBox1->Items()->Add(ChannelCountItem(n));
    ComboBox2->Text = ChannelCountItem(1);
    for (int n = 1; n <= kChannelCountItems; ++n) ComboBox2->Items()->Add(ChannelCountItem(n));
    ComboBox3->Text = kLittleEndianItem;
    ComboBox3->Items()->Add(kLittleEndianItem);
    ComboBox3->Items()->Add(kBigEndianItem);
}
