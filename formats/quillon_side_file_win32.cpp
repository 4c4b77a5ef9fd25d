// Windows gives no identity here: a side file's contents are hashed on every open.
#include <windows.h>

#include "formats/quillon_side_file.h"
#include "formats/wide.h"

namespace formats {

// The identity and user functions give fixed answers; only pathKind asks the system, by attributes
// and without opening the file.
bool filesHaveIdentity() { return false; }
std::optional<FileIdentity> identityOfPath(const std::string&) { return std::nullopt; }
std::optional<FileIdentity> identityOfDescriptor(int) { return std::nullopt; }
bool identitySettled(const FileIdentity&) { return false; }
PathKind pathKind(const std::string& path, std::string& why) {
    const DWORD attributes = GetFileAttributesW(windowsPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // A missing name or a missing folder on its path both mean None, with why left untouched;
        // access denied (5) gives Unknown and "Windows error 5".
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return PathKind::None;
        why = "Windows error " + std::to_string(error);
        return PathKind::Unknown;
    }
    // Other is never returned here: whatever lacks the directory bit counts as File.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
}

std::optional<uint32_t> currentUser() { return std::nullopt; }

}  // namespace formats
