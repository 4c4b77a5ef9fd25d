/*
 * Sends text to a Windows console as UTF-16 through WriteConsoleW, and to a pipe or file as
 * unchanged bytes through stdio; whether GetConsoleMode succeeds tells the two apart.
 */
#include "cli/console.h"

#include <windows.h>

#include "formats/wide.h"

namespace {
// Any stream but stderr is taken for stdout.
HANDLE handleOf(std::FILE* stream) { return ::GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE); }
}  // namespace

bool PrintText(std::FILE* stream, const std::string& utf8) {
    // Empties stdio's buffer first, so that text already held there stays ahead of what
    // WriteConsoleW writes past it.
    std::fflush(stream);
    HANDLE h = handleOf(stream);
    DWORD mode = 0;
    if (::GetConsoleMode(h, &mode)) {
        std::wstring text = formats::widen(utf8);
        DWORD written = 0;
        return ::WriteConsoleW(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
               written == text.size();
    }
    bool written = std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
    return std::fflush(stream) == 0 && written;
}

bool IsTerminal(std::FILE* stream) {
    DWORD mode = 0;
    return ::GetConsoleMode(handleOf(stream), &mode) != 0;
}

// The console's events stand for the signals, with the statuses vcl/interrupt_win32.cpp gives them.
const char* InterruptStatusText() {
    return "130 interrupted by Ctrl-C or Ctrl-Break (129 when the console window is closed, 143 at "
           "log-off or shut-down; nothing is left behind either).";
}
