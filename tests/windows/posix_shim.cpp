#include <windows.h>

#include <dirent.h>

#include <string>

#include "formats/wide.h"

#undef opendir

namespace vqtest {
DIR* openDir(const char* path) { return std::string(path) == "/proc/self/fd" ? nullptr : ::opendir(path); }
int mkdirMode(const char* path, int) { return ::CreateDirectoryW(fmt::windowsPath(path).c_str(), nullptr) ? 0 : -1; }
}  // namespace vqtest

int link(const char* existing, const char* name) {
    return ::CreateHardLinkW(fmt::windowsPath(name).c_str(), fmt::windowsPath(existing).c_str(), nullptr) ? 0 : -1;
}

int symlink(const char* target, const char* name) {
    std::string existing = target;
    const std::string at = name;
    const auto slash = at.find_last_of("/\\");
    const bool absolute = existing.size() > 1 && (existing[0] == '/' || existing[0] == '\\' || existing[1] == ':');
    if (!absolute && slash != std::string::npos) existing = at.substr(0, slash + 1) + existing;
    return link(existing.c_str(), name);
}
