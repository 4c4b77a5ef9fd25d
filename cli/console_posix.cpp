/*
 * Passes text to stdio as it stands and tests for a terminal with isatty.
 */
#include "cli/console.h"

#include <unistd.h>

bool PrintText(std::FILE* stream, const std::string& utf8) {
    bool written = std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
    // Flushes even after a short write; buffered bytes can still fail here.
    return std::fflush(stream) == 0 && written;
}

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

const char* InterruptStatusText() {
    return "130 interrupted by Ctrl-C (128 + the signal's number for SIGTERM and SIGHUP; nothing is "
           "left behind either).";
}
