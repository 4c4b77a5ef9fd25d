#pragma once
// The command line's backend: dialogs answered with the names given as arguments, messages
// printed, progress drawn on the terminal.
#include <deque>
#include <string>

#include "vcl/vcl.h"

class CliBackend : public vcl::Backend {
public:
    std::deque<std::string> answers;
    bool quiet = false;
    bool finished = false;  // the closing message was shown
    bool failed = false;    // a refusal or an error was shown
    bool mixed = false;     // a failed commit left names holding new files (kOutputsMixed)
    bool messageLost = false;  // a message could not be written (stdout on a full disk)
    std::string unopened;   // the input that could not be opened, when that ended the conversion
    std::string lastAnswer; // the name the latest dialog was answered with

    void Run(TApplication&) override {}
    bool ExecuteDialog(TOpenDialog& dialog, bool save) override;
    void ShowMessage(const std::string& text) override;
    void ShowException(const Exception& e) override;
    void Pump() override;
    void PropertyChanged(TComponent& component, vcl::Change change) override;
    void HandlerFinished() override;
    void InputNotOpened(const std::string& name) override { unopened = name; }

private:
    void DrawProgress();
    void ClearProgress();
    TProgressBar* bar_ = nullptr;
    bool drawn_ = false;
};
