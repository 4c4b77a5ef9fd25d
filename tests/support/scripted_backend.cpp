/*
 * Plays the user for code that talks to a vcl::Backend. What would be shown is appended to one
 * list of events, which keeps the order across dialogs, messages and progress. Dialogs and
 * questions take their answers from the front of two queues and fall back to cancel and No when
 * these run out. The callbacks let a test act in the middle of a run, and the query methods only
 * filter the list, so they cover what happened since the last Clear().
 */
#include "support/scripted_backend.h"

#include <algorithm>

#include "convert/messages.h"

namespace vcl {

bool ScriptedBackend::ExecuteDialog(TOpenDialog& dialog, bool save) {
    ScriptEvent e{save ? ScriptEvent::Kind::SaveDialog : ScriptEvent::Kind::OpenDialog,
                  dialog.Title, dialog.Filter, save ? dialog.DefaultExt : std::string(),
                  dialog.FileName};
    // Recorded before the callback and the answer, so startName holds the name the dialog opened
    // with and not the one chosen.
    events.push_back(std::move(e));
    // The queue is looked at only after this call, so the callback can still add the answer for
    // this very dialog.
    if (onDialog) onDialog(dialog, save);
    if (answers.empty()) {
        ++unexpectedDialogs;
        return false;
    }
    std::optional<std::string> answer = std::move(answers.front());
    answers.pop_front();
    // A queued nullopt is an expected cancel: it is used up, is not counted as unexpected, and
    // leaves FileName alone.
    if (!answer) return false;
    dialog.FileName = *answer;
    return true;
}

void ScriptedBackend::ShowMessage(const std::string& text) {
    events.push_back({ScriptEvent::Kind::Message, text, {}, {}, {}, 0});
}

bool ScriptedBackend::AskYesNo(const std::string& question) {
    events.push_back({ScriptEvent::Kind::Question, question, {}, {}, {}, 0});
    if (yesNo.empty()) return false;
    const bool yes = yesNo.front();
    yesNo.pop_front();
    return yes;
}

void ScriptedBackend::ShowException(const Exception& e) {
    events.push_back({ScriptEvent::Kind::Error, e.Message, {}, {}, {}, 0});
}

void ScriptedBackend::Pump() {
    if (onPump) onPump();
}

void ScriptedBackend::PropertyChanged(TComponent& component, Change change) {
    auto* bar = dynamic_cast<TProgressBar*>(&component);
    if (!bar || !recordProgress) return;
    // Steps in a row are folded into one event: 100 calls give a single event with value 100. Any
    // other event in between makes the next step start a new one at 1.
    if (change == Change::StepIt) {
        if (!events.empty() && events.back().kind == ScriptEvent::Kind::Progress &&
            events.back().text == NameOf(Change::StepIt)) {
            ++events.back().value;
        } else {
            events.push_back({ScriptEvent::Kind::Progress, NameOf(change), {}, {}, {}, 1});
        }
        return;
    }
    // A change that is none of the four below is recorded with the value 0.
    long long value = 0;
    if (change == Change::Min) value = bar->Min;
    else if (change == Change::Max) value = bar->Max;
    else if (change == Change::Position) value = bar->Position;
    else if (change == Change::Step) value = bar->Step;
    events.push_back({ScriptEvent::Kind::Progress, NameOf(change), {}, {}, {}, value});
}

std::vector<std::string> ScriptedBackend::Messages() const {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.kind == ScriptEvent::Kind::Message) out.push_back(e.text);
    return out;
}

std::vector<std::string> ScriptedBackend::Errors() const {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.kind == ScriptEvent::Kind::Error) out.push_back(e.text);
    return out;
}

std::vector<std::string> ScriptedBackend::DialogTitles() const {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.kind == ScriptEvent::Kind::OpenDialog || e.kind == ScriptEvent::Kind::SaveDialog)
            out.push_back(e.text);
    return out;
}

int ScriptedBackend::SaveDialogCount() const {
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [](const ScriptEvent& e) { return e.kind == ScriptEvent::Kind::SaveDialog; }));
}

bool ScriptedBackend::Finished() const {
    // The message may lie anywhere in the record, so an earlier conversion's message counts until
    // Clear() is called.
    for (const auto& e : events)
        if (e.kind == ScriptEvent::Kind::Message && e.text == uitext::kFinished) return true;
    return false;
}

}  // namespace vcl
