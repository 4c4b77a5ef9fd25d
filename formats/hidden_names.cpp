#include "formats/hidden_names.h"

#include "formats/path_names.h"

namespace formats {

std::string hiddenNameBeside(const std::string& path, uint64_t bits) {
    // Short, and without the output's own name, so a name up to the system's limit still has
    // room beside it.
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz234567";
    std::string name(kHiddenNamePrefix);
    for (int i = 0; i < 10; ++i, bits >>= 5) name += digits[bits & 31];
    return nameIn(folderOf(path), name);
}

bool isHiddenName(const std::string& name) { return baseNameOf(name).starts_with(kHiddenNamePrefix); }

}  // namespace formats
