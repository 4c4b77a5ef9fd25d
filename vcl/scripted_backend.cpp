/*
 * Plays the user for a test: dialogs are answered from a queue, and whatever would have been shown
 * is appended to one event log. The query methods at the end scan that log in order. Answers are
 * used up one per dialog, so they must be queued in the order the dialogs will open.
 */
#include "vcl/scripted_backend.h"

#include <algorithm>

#include <cstring>

namespace vcl {

bool ScriptedBackend::ExecuteDialog(TOpenDialog& dialog, bool save) {
    // Recorded before the hook and the answer, so the event holds the file name the dialog came
    // with, not the one chosen.
    ScriptEvent e{save ? ScriptEvent::Kind::SaveDialog : ScriptEvent::Kind::OpenDialog,
                  dialog.Title, dialog.Filter, save ? dialog.DefaultExt : std::string(),
                  dialog.FileName};
    events.push_back(std::move(e));
    // The hook runs before the queue is looked at, so an answer it adds can serve this same
    // dialog.
    if (onDialog) onDialog(dialog, save);
    // No answer left counts as unexpected and cancels; a queued nullopt is a planned cancel and is
    // not counted.
    if (answers.empty()) {
        ++unexpectedDialogs;
        return false;
    }
    std::optional<std::string> answer = std::move(answers.front());
    answers.pop_front();
    if (!answer) return false;
    dialog.FileName = *answer;
    return true;
}

void ScriptedBackend::ShowMessage(const std::string& text) {
    events.push_back({ScriptEvent::Kind::Message, text, {}, {}, {}, 0});
}

void ScriptedBackend::ShowException(const Exception& e) {
    events.push_back({ScriptEvent::Kind::Error, e.Message, {}, {}, {}, 0});
}

void ScriptedBackend::Pump() {
    if (onPump) onPump();
}

void ScriptedBackend::PropertyChanged(TComponent& component, const char* name) {
    auto* bar = dynamic_cast<TProgressBar*>(&component);
    if (!bar || !recordProgress) return;
    if (std::strcmp(name, "StepIt") == 0) {
        // Consecutive steps fold into one event: three in a row give a single StepIt with value 3.
        // Any other event between them starts a new count.
        if (!events.empty() && events.back().kind == ScriptEvent::Kind::Progress &&
            events.back().text == "StepIt") {
            ++events.back().value;
        } else {
            events.push_back({ScriptEvent::Kind::Progress, "StepIt", {}, {}, {}, 1});
        }
        return;
    }
    long long value = 0;
    if (std::strcmp(name, "Min") == 0) value = bar->Min;
    else if (std::strcmp(name, "Max") == 0) value = bar->Max;
    else if (std::strcmp(name, "Position") == 0) value = bar->Position;
    else if (std::strcmp(name, "Step") == 0) value = bar->Step;
    events.push_back({ScriptEvent::Kind::Progress, name, {}, {}, {}, value});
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
    // The whole text must match, and the message may stand anywhere in the log.
    for (const auto& e : events)
        if (e.kind == ScriptEvent::Kind::Message && e.text == "変換終了") return true;
    return false;
}

}  // namespace vcl
