#pragma once
// The command line's backend: a conversion's messages printed, progress drawn on the terminal.
// The names come from the arguments (cli/run_conversion.cpp), never from a dialog; how a
// conversion ended is told from its outcome, not here.
#include <string>
#include <vector>

#include "vcl/vcl.h"

class CliBackend : public vcl::Backend {
public:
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
