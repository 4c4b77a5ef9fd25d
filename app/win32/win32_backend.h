#pragma once
// The window on Windows: a native control for every component of the form (BUTTON, STATIC,
// COMBOBOX, comctl32's progress bar), the common file dialogs and MessageBoxW. Layout and font
// are scaled by the screen's DPI / 96, as the VCL scales its forms.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "vcl/vcl.h"

// The filter the common dialogs take for a "description | pattern" filter text: description and
// pattern trimmed, each ended by a NUL, the whole ended by a second NUL.
std::wstring Win32Filter(const std::string& filter);
// The default extension as lpstrDefExt wants it: without its leading dot.
std::wstring Win32DefExt(const std::string& defaultExt);
// MessageBoxW, the box sized so its caption is whole and its text breaks only where it is written.
int FittedMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags);

class Win32Backend : public vcl::Backend {
public:
    explicit Win32Backend(HINSTANCE instance);
    ~Win32Backend() override;

    // Builds (once) and returns the window of a form, every component in place.
    HWND BuildWindow(TForm& form);
    HWND HandleOf(const TComponent* component) const;
    int Dpi() const { return dpi_; }

    void Run(TApplication& app) override;
    bool ExecuteDialog(TOpenDialog& dialog, bool save) override;
    void ShowMessage(const std::string& text) override;
    bool AskYesNo(const std::string& question) override;
    void ShowException(const Exception& e) override;
    void Pump() override;
    bool CancelRequested() const override { return closePending_; }
    void PropertyChanged(TComponent& component, vcl::Change change) override;
    void HandlerStarted() override;
    void HandlerFinished() override;
    // The user is there to give another name.
    bool AsksAgain() const override { return true; }
    bool NamesRefusedInputs() const override { return true; }

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // Dispatches one message, with the keyboard handling of a form: Tab between controls, Enter
    // or Space on a focused button clicks it.
    void Dispatch(MSG& msg);
    HWND CreateControl(TComponent& component);
    void SizeLabel(HWND label, const std::string& text);
    void SyncProgress();
    // Completes the text typed into a combo box from its first item that begins with it
    // (vcl::CompletionOf), the completed part selected so the next key types over it.
    void Complete(HWND combo, const TComboBox& items);
    // Files dropped on the window: the conversion of the group they were dropped on takes them.
    void DropFiles(HDROP drop);
    // A message box sized so its caption is whole and its text breaks only where it is written.
    int ShowBox(const std::string& text, UINT flags);
    bool CursorOverWindow() const;
    // The busy cursor while a conversion runs and is not waiting on a dialog or a message box.
    void ShowBusy();
    int Scale(int value) const { return ::MulDiv(value, dpi_, 96); }

    HINSTANCE instance_;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    int dpi_ = 96;
    bool closePending_ = false;
    HWND lastFocus_ = nullptr;    // the control that had the focus when the window was left
    bool erasing_ = false;        // the key that changed a combo's text took text away
    bool completing_ = false;     // a combo's text is being completed
    int modal_ = 0;               // dialogs and message boxes of the conversion now open
    TProgressBar* dirtyProgress_ = nullptr;
    std::unordered_map<const TComponent*, HWND> handles_;
    std::vector<TComponent*> byId_;  // control id - kFirstId -> component
};
