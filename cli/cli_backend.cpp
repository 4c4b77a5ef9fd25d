#include "cli/cli_backend.h"

#include <cstdio>

#include "cli/console.h"
#include "cli/usage.h"
#include "convert/messages.h"

bool CliBackend::ExecuteDialog(TOpenDialog& dialog, bool /*save*/) {
    if (answers.empty()) return false;
    dialog.FileName = answers.front();  // names are taken as given: no default extension
    answers.pop_front();
    lastAnswer = dialog.FileName;
    return true;
}

void CliBackend::ShowMessage(const std::string& text) {
    ClearProgress();
    if (text.rfind("エラー", 0) == 0) {
        failed = true;
        if (text.rfind(::uitext::reasonMessage(formats::Reason::OutputsMixed), 0) == 0) mixed = true;
        // A RAW file's header is read right after its open dialog: the latest answer names it.
        std::string detail;
        if (text == ::uitext::reasonMessage(formats::Reason::RawHeaderUnreadable)) detail = cli::rawHeaderFormDetail(lastAnswer);
        // An input that did not open is named, as the command line names every input it cannot open.
        const std::string named = unopened.empty() ? text : text + ": " + unopened;
        if (!PrintText(stderr, named + "\n" + detail)) messageLost = true;
        return;
    }
    if (finished || failed || text.rfind("注意\n", 0) == 0) {
        // Told after the closing message or a refusal, or a note while a conversion waits: the outputs are in place whatever happens to this.
        (void)PrintText(stderr, text + "\n");
        return;
    }
    if (text == uitext::kFinished) finished = true;
    if (quiet || PrintText(stdout, text + "\n")) return;
    messageLost = true;
    // A message lost before the outputs are in place stops the conversion: nothing is changed.
    if (!finished) throw EAbort("");
}

void CliBackend::ShowException(const Exception& e) {
    ClearProgress();
    failed = true;
    (void)PrintText(stderr, "エラー\n" + e.Message + "\n");  // failed already: the status says so
}

void CliBackend::Pump() { DrawProgress(); }

void CliBackend::PropertyChanged(TComponent& component, vcl::Change /*change*/) {
    if (auto* bar = dynamic_cast<TProgressBar*>(&component)) bar_ = bar;
}

void CliBackend::HandlerFinished() { ClearProgress(); }

void CliBackend::DrawProgress() {
    if (quiet || !bar_ || !IsTerminal(stderr)) return;
    long long range = static_cast<long long>(bar_->Max) - bar_->Min;
    int percent = range > 0 ? static_cast<int>((bar_->Position - bar_->Min) * 100LL / range) : 0;
    char line[64];
    int filled = percent * 40 / 100;
    int n = 0;
    line[n++] = '[';
    for (int i = 0; i < 40; ++i) line[n++] = i < filled ? '#' : '.';
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "] %3d%%", percent);
    (void)PrintText(stderr, std::string("\r") + line);  // a bar that cannot be drawn changes nothing
    drawn_ = true;
}

void CliBackend::ClearProgress() {
    if (!drawn_) return;
    (void)PrintText(stderr, "\r" + std::string(50, ' ') + "\r");  // as the bar itself
    drawn_ = false;
}
