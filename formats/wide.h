#pragma once
// Windows only: names and texts are UTF-8 inside the program and UTF-16 at every Windows call.
#include <string>

namespace formats {

// UTF-8 to UTF-16 and back; an invalid sequence becomes U+FFFD, never an error.
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
std::string narrow(const wchar_t* utf16);

// A file name for the Windows file calls: UTF-16, '/' turned into '\', and when the whole
// name is longer than the old 260-character limit, made absolute and given the "\\?\" prefix
// (or "\\?\UNC\" for a network share) that lifts it.
std::wstring windowsPath(const std::string& utf8);

}  // namespace formats
