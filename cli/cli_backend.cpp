#include "cli/cli_backend.h"

#include <cstdio>

#include "cli/console.h"
#include "convert/messages.h"

// The command line shows no dialog: a conversion takes its names from the arguments.
bool CliBackend::ExecuteDialog(TOpenDialog& /*dialog*/, bool /*save*/) { return false; }

void CliBackend::ShowMessage(const std::string& text) {
    ClearProgress();
    if (quiet) return;
    if (kept) {
        kept->push_back(text);
        return;
    }
    if (PrintText(stdout, text + "\n")) return;
    messageLost = true;
    // A message lost before the outputs are in place stops the conversion: nothing is changed.
    throw EAbort("");
}

void CliBackend::ShowNotice(const std::string& text) {
    ClearProgress();
    (void)PrintText(stderr, text + "\n");  // told with the errors; the conversion goes on whatever happens to it
}

void CliBackend::ShowException(const Exception& e) {
    ClearProgress();
    (void)PrintText(stderr, uitext::kErrorLead + e.Message + "\n");  // failed already: the status says so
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
