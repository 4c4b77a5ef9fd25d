/*
 * Converts text in two passes, first asking Windows for the length and then filling a string of
 * exactly that size; windowsPath builds on widen and resolves just the long names that lack the
 * prefix.
 */
#include "formats/wide.h"

#include <windows.h>

namespace formats {

std::wstring widen(const std::string& utf8) {
    // MultiByteToWideChar treats a length of zero as an error, so empty text is answered before
    // the call.
    if (utf8.empty()) return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& utf16) {
    if (utf16.empty()) return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                  nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr,
                          nullptr);
    return out;
}

std::string narrow(const wchar_t* utf16) { return utf16 ? narrow(std::wstring(utf16)) : std::string(); }

std::wstring windowsPath(const std::string& utf8) {
    std::wstring path = widen(utf8);
    for (auto& c : path)
        if (c == L'/') c = L'\\';
    // Below this length every call takes the name as it is; CreateDirectoryW stops at 248.
    constexpr size_t kShortName = 240;
    if (path.size() < kShortName || path.rfind(L"\\\\?\\", 0) == 0) return path;
    DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    // The first call counted the terminating null and this one does not: a 300-character result
    // gives 301, then 300, and the resize drops the spare null.
    n = ::GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    full.resize(n);
    // Dropping two characters turns \\server\share into \\?\UNC\server\share.
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace formats
