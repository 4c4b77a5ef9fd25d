#pragma once
// The command line's text output: UTF-8 bytes to a pipe or file; on a Windows console, the same
// text as UTF-16, which the console shows whatever its code page.
#include <cstdio>
#include <string>

// False when the text could not be written whole (a closed pipe, a full disk).
bool PrintText(std::FILE* stream, const std::string& utf8);
// True when the stream is a terminal (a console window on Windows).
bool IsTerminal(std::FILE* stream);
// The exit statuses of an interrupted conversion, and what interrupts one on this platform:
// the end of the usage's sentence on exit statuses.
const char* InterruptStatusText();
