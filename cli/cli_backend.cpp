#include "cli/cli_backend.h"

#include <cstdio>
#include <unistd.h>

bool CliBackend::ExecuteDialog(TOpenDialog& dialog, bool /*save*/) {
    if (answers.empty()) return false;
    dialog.FileName = answers.front();  // names are taken as given: no default extension
    answers.pop_front();
    return true;
}

void CliBackend::ShowMessage(const std::string& text) {
    ClearProgress();
    if (text.rfind("エラー", 0) == 0) {
        failed = true;
        if (std::fprintf(stderr, "%s\n", text.c_str()) < 0 || std::fflush(stderr) != 0) messageLost = true;
        return;
    }
    if (text == "変換終了") finished = true;
    if (!quiet && (std::printf("%s\n", text.c_str()) < 0 || std::fflush(stdout) != 0)) messageLost = true;
}

void CliBackend::ShowException(const Exception& e) {
    ClearProgress();
    failed = true;
    std::fprintf(stderr, "エラー\n%s\n", e.Message.c_str());
}

void CliBackend::Pump() { DrawProgress(); }

void CliBackend::PropertyChanged(TComponent& component, const char* /*name*/) {
    if (auto* bar = dynamic_cast<TProgressBar*>(&component)) bar_ = bar;
}

void CliBackend::HandlerFinished() { ClearProgress(); }

void CliBackend::DrawProgress() {
    if (quiet || !bar_ || !isatty(STDERR_FILENO)) return;
    long long range = static_cast<long long>(bar_->Max) - bar_->Min;
    int percent = range > 0 ? static_cast<int>((bar_->Position - bar_->Min) * 100LL / range) : 0;
    char line[64];
    int filled = percent * 40 / 100;
    int n = 0;
    line[n++] = '[';
    for (int i = 0; i < 40; ++i) line[n++] = i < filled ? '#' : '.';
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "] %3d%%", percent);
    std::fprintf(stderr, "\r%s", line);
    drawn_ = true;
}

void CliBackend::ClearProgress() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r%50s\r", "");
    drawn_ = false;
}
