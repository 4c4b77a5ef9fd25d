#pragma once
// File names taken apart as the platform reads them: folder, last component, extension.
//
// POSIX: only '/' separates. Windows: '\' and '/' both separate, and a name may begin with a
// root that is no folder of its own: a drive ("C:" alone names the drive's current folder,
// "C:\" its top), a root-relative "\", or a network share ("\\server\share\", also behind the
// "\\?\" and "\\?\UNC\" prefixes). Nothing here touches the disk.
#include <cstddef>
#include <string>

namespace formats {

enum class NameRules { Posix, Windows };

// The rules of the platform the program was built for.
NameRules nativeNameRules();

// How many leading bytes are the root ("/", "C:", "C:\", "\\server\share\"); 0 for a name
// relative to the current folder.
size_t rootLength(const std::string& path, NameRules rules);

// The folder part: the root alone when the name is directly in it, "." when there is neither
// a folder nor a root. Separators that end the folder are left out.
std::string folderOf(const std::string& path, NameRules rules);
// The last component: what follows the last separator or the root.
std::string baseNameOf(const std::string& path, NameRules rules);
// The name with its extension (from the last '.' of the last component) replaced by ext, or
// ext appended when the last component has no '.'.
std::string withExtension(const std::string& path, const std::string& ext, NameRules rules);
// A name in folder: a separator between them unless the folder ends in one or is a bare drive.
std::string nameIn(const std::string& folder, const std::string& name, NameRules rules);

inline std::string folderOf(const std::string& path) { return folderOf(path, nativeNameRules()); }
inline std::string baseNameOf(const std::string& path) { return baseNameOf(path, nativeNameRules()); }
inline std::string withExtension(const std::string& path, const std::string& ext) {
    return withExtension(path, ext, nativeNameRules());
}
inline std::string nameIn(const std::string& folder, const std::string& name) {
    return nameIn(folder, name, nativeNameRules());
}

}  // namespace formats
