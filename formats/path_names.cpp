/*
 * Splits names at two positions: the root is measured first, then the last separator beyond it is
 * searched for, and folder, base name and extension are cut there. The search stops at the root,
 * so a separator inside "C:\" or "\\server\share\" is not taken for the end of a folder. nameIn
 * joins a folder and a name again.
 */
#include "formats/path_names.h"

namespace formats {

namespace {

bool isSeparator(char c, NameRules rules) { return c == '/' || (rules == NameRules::Windows && c == '\\'); }

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "C:" at from, and the separator after it when there is one.
size_t driveLength(const std::string& p, size_t from) {
    // The size is tested first, so from may lie at the end: "\\?\" with from 4 gives 0.
    if (p.size() < from + 2 || !isLetter(p[from]) || p[from + 1] != ':') return 0;
    return p.size() > from + 2 && isSeparator(p[from + 2], NameRules::Windows) ? 3 : 2;
}

// The end of the component that begins at from, with the separator after it.
size_t pastComponent(const std::string& p, size_t from) {
    while (from < p.size() && !isSeparator(p[from], NameRules::Windows)) ++from;
    return from < p.size() ? from + 1 : from;
}

bool sameLetters(const std::string& p, size_t at, const char* upper) {
    // Clearing bit 0x20 turns a-z into A-Z, so "unc" matches too; upper has to be in capitals.
    for (size_t i = 0; upper[i]; ++i)
        if (at + i >= p.size() || (p[at + i] & ~0x20) != upper[i]) return false;
    return true;
}

size_t windowsRootLength(const std::string& p) {
    const auto sep = [&](size_t i) { return i < p.size() && isSeparator(p[i], NameRules::Windows); };
    if (size_t drive = driveLength(p, 0)) return drive;
    if (!sep(0)) return 0;
    if (!sep(1)) return 1;  // "\name": the top of the current drive
    // "\\?\" and "\\.\" lift the old limits; what follows is a drive, "UNC\server\share" or a
    // device.
    if ((p.size() > 2 && (p[2] == '?' || p[2] == '.')) && sep(3)) {
        if (size_t drive = driveLength(p, 4)) return 4 + drive;
        // In "\\?\UNC\srv\share\a" the server begins at 8; the two calls step over "srv\" and
        // "share\" and give 18.
        if (sameLetters(p, 4, "UNC") && sep(7)) return pastComponent(p, pastComponent(p, 8));
        return pastComponent(p, 4);
    }
    return pastComponent(p, pastComponent(p, 2));  // "\\server\share\"
}

// The last separator after the root, or npos.
size_t lastSeparator(const std::string& p, size_t root, NameRules rules) {
    // i is one past the byte tested, so the unsigned counter ends at root without wrapping.
    for (size_t i = p.size(); i > root; --i)
        if (isSeparator(p[i - 1], rules)) return i - 1;
    return std::string::npos;
}

}  // namespace

size_t rootLength(const std::string& path, NameRules rules) {
    if (rules == NameRules::Windows) return windowsRootLength(path);
    return !path.empty() && path[0] == '/' ? 1 : 0;
}

std::string folderOf(const std::string& path, NameRules rules) {
    const size_t root = rootLength(path, rules);
    size_t end = lastSeparator(path, root, rules);
    if (end == std::string::npos) return root > 0 ? path.substr(0, root) : ".";
    while (end > root && isSeparator(path[end - 1], rules)) --end;  // "a//b" is in "a"
    return path.substr(0, end > root ? end : root);
}

std::string baseNameOf(const std::string& path, NameRules rules) {
    const size_t root = rootLength(path, rules);
    const size_t sep = lastSeparator(path, root, rules);
    return path.substr(sep == std::string::npos ? root : sep + 1);
}

std::string withExtension(const std::string& path, const std::string& ext, NameRules rules) {
    const size_t root = rootLength(path, rules);
    const size_t sep = lastSeparator(path, root, rules);
    const size_t base = sep == std::string::npos ? root : sep + 1;
    // The search covers the whole name, so a dot counts from base on: "a.b/c" with ".bmp" gives
    // "a.b/c.bmp".
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot >= base) return path.substr(0, dot) + ext;
    return path + ext;
}

std::string nameIn(const std::string& folder, const std::string& name, NameRules rules) {
    if (folder.empty() || isSeparator(folder.back(), rules)) return folder + name;
    // A separator would turn the drive's current folder into its top: "C:" and "x" give "C:x".
    if (rules == NameRules::Windows && rootLength(folder, rules) == 2 && folder.size() == 2) return folder + name;
    return folder + (rules == NameRules::Windows ? '\\' : '/') + name;
}

}  // namespace formats
