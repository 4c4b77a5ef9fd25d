#pragma once
// The converter's one window: its components, and its buttons' handlers, which run the four
// conversions (convert/conversions.h) with the choices of the combo boxes.
#include <string>

#include "formats/quillon.h"
#include "vcl/vcl.h"

namespace conv {
struct Surface;
}

// The combo boxes' items: the channel counts " 1" .. " 12" and the two byte orders. The window
// lists them and the command line chooses among them, so both name a choice alike.
constexpr int kChannelCountItems = formats::kMostChannels;
inline std::string ChannelCountItem(int count) {
    std::string item = " ";  // appended to: GCC 12 warns wrongly of " " + std::to_string
    return item += std::to_string(count);
}
inline constexpr char kLittleEndianItem[] = " Little Endian";
inline constexpr char kBigEndianItem[] = " Big Endian";

class TForm109 : public TForm {
public:
    TGroupBox* GroupBox1;
    TGroupBox* GroupBox2;
    TComboBox* ComboBox1;
    TLabel* Label1;
    TButton* Button1;
    TGroupBox* GroupBox3;
    TButton* Button2;
    TGroupBox* GroupBox4;
    TLabel* Label2;
    TComboBox* ComboBox2;
    TButton* Button3;
    TGroupBox* GroupBox5;
    TButton* Button4;
    TOpenDialog* OpenDialog1;
    TSaveDialog* SaveDialog1;
    TProgressBar* ProgressBar1;
    TLabel* Label3;
    TComboBox* ComboBox3;

    explicit TForm109(TComponent* Owner);
    void Button1Click(TObject* Sender);  // 8-bit bitmaps -> Quillon file
    void Button2Click(TObject* Sender);  // 24-bit bitmap -> Quillon file
    void Button3Click(TObject* Sender);  // RAW files -> Quillon file
    void Button4Click(TObject* Sender);  // Quillon file -> bitmaps or RAW files
    conv::Surface Surface();  // the dialogs and bar the conversions show

private:
    void CreateComponents();  // what the layout resource holds
    // Files dropped on a conversion's group: that conversion runs with them as its picked inputs
    // when they are the count of files it opens (0: the count its combo box gives is no count,
    // which the conversion refuses), in the order of their names; any other drop is refused.
    void FilesDropped(void (TForm109::*click)(TObject*), int count, const TDroppedFiles& files);
};

extern TForm109* Form109;
