#include <windows.h>

#include <dirent.h>

#include <string>

#include "formats/path_names.h"
#include "formats/wide.h"

#undef opendir

namespace vqtest {
// Were the opendir macro still defined, this call would expand to openDir itself and recurse.
DIR* openDir(const char* path) { return std::string(path) == "/proc/self/fd" ? nullptr : ::opendir(path); }
int mkdirMode(const char* path, int) { return ::CreateDirectoryW(formats::windowsPath(path).c_str(), nullptr) ? 0 : -1; }
}  // namespace vqtest

int link(const char* existing, const char* name) {
    // CreateHardLinkW takes the new name first, the reverse of link.
    return ::CreateHardLinkW(formats::windowsPath(name).c_str(), formats::windowsPath(existing).c_str(), nullptr) ? 0 : -1;
}

int symlink(const char* target, const char* name) {
    // A relative target is taken from the link's folder, as a symbolic link's is.
    std::string existing = target;
    if (formats::rootLength(existing, formats::NameRules::Windows) == 0) existing = formats::nameIn(formats::folderOf(name), existing);
    return link(existing.c_str(), name);
}
