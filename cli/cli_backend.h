#pragma once
// The command line's backend: dialogs answered with the names given as arguments, a
// conversion's messages printed, progress drawn on the terminal. How a conversion ended is told
// from its outcome, not here.
#include <deque>
#include <string>
#include <vector>

#include "vcl/vcl.h"

class CliBackend : public vcl::Backend {
public:
    std::deque<std::string> answers;
    bool quiet = false;
    // Where the messages go instead of stdout (--json: into the JSON object), when set.
    std::vector<std::string>* kept = nullptr;
    bool messageLost = false;  // a message could not be written (stdout on a full disk)

    void Run(TApplication&) override {}
    bool ExecuteDialog(TOpenDialog& dialog, bool save) override;
    void ShowMessage(const std::string& text) override;
    void ShowNotice(const std::string& text) override;
    void ShowException(const Exception& e) override;
    void Pump() override;
    void PropertyChanged(TComponent& component, vcl::Change change) override;
    void HandlerFinished() override;

private:
    void DrawProgress();
    void ClearProgress();
    TProgressBar* bar_ = nullptr;
    bool drawn_ = false;
};
