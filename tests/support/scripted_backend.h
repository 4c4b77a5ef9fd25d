#pragma once
// The backend of tests and fuzz targets: dialogs answered from a queue, and everything the user
// would have seen recorded in order.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vcl/vcl.h"

namespace vcl {

struct ScriptEvent {
    enum class Kind { OpenDialog, SaveDialog, Message, Error, Progress, Question };
    Kind kind;
    std::string text;        // dialog title, message text, or progress property name
    std::string filter;      // dialogs
    std::string defaultExt;  // save dialog
    std::string startName;   // the FileName the dialog opened with
    long long value = 0;     // progress: the value set, or the number of StepIt calls in a row
};

class ScriptedBackend : public Backend {
public:
    // The next dialog answers: a file name, or std::nullopt for cancel. A dialog with no answer
    // left is cancelled and counted in unexpectedDialogs.
    void Answer(std::optional<std::string> name) { answers.push_back(std::move(name)); }

    std::deque<std::optional<std::string>> answers;
    // The next Yes/No questions' answers; a question with none left is answered No.
    std::deque<bool> yesNo;
    std::vector<ScriptEvent> events;
    int unexpectedDialogs = 0;
    bool recordProgress = true;
    // Answers a name that cannot be taken by asking again, as a window does.
    bool asksAgain = false;
    // Called before a dialog is answered, and on every ProcessMessages call.
    std::function<void(TOpenDialog&, bool save)> onDialog;
    std::function<void()> onPump;

    // Views of the record.
    std::vector<std::string> Messages() const;     // ShowMessage texts
    std::vector<std::string> Errors() const;       // error display texts
    std::vector<std::string> DialogTitles() const;
    int SaveDialogCount() const;
    bool Finished() const;                         // the conversion ended with its closing message
    void Clear() { events.clear(); }

    void Run(TApplication&) override {}
    bool ExecuteDialog(TOpenDialog& dialog, bool save) override;
    void ShowMessage(const std::string& text) override;
    bool AskYesNo(const std::string& question) override;
    void ShowException(const Exception& e) override;
    void Pump() override;
    void PropertyChanged(TComponent& component, Change change) override;
    bool WantsEveryPump() const override { return static_cast<bool>(onPump); }
    bool AsksAgain() const override { return asksAgain; }
};

}  // namespace vcl
