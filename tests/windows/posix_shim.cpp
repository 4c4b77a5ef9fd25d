#include <windows.h>

#include "formats/wide.h"

namespace vqtest {
int mkdirMode(const char* path, int) { return ::CreateDirectoryW(fmt::windowsPath(path).c_str(), nullptr) ? 0 : -1; }
}  // namespace vqtest

int link(const char* existing, const char* name) {
    return ::CreateHardLinkW(fmt::windowsPath(name).c_str(), fmt::windowsPath(existing).c_str(), nullptr) ? 0 : -1;
}
