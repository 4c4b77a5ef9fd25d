// Replays kept inputs through the fuzz targets' checks: tests/bad/<target>/<input>. Also takes
// single files with the target named first: replay importRaw crash-123.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/targets.h"

namespace {

using Target = int (*)(const uint8_t*, size_t);

struct Named {
    const char* name;
    Target run;
} const kTargets[] = {
    {"quillonHeader", fuzz::quillonHeader}, {"bitmapHeader", fuzz::bitmapHeader},
    {"rawHeader", fuzz::rawHeader},         {"importBitmaps8", fuzz::importBitmaps8},
    {"importBitmap24", fuzz::importBitmap24}, {"importRaw", fuzz::importRaw},
    {"exportQuillon", fuzz::exportQuillon}, {"sideFile", fuzz::sideFile},
    {"commitRecord", fuzz::commitRecord},
    {"quillonDescription", fuzz::quillonDescription},
};

// Null means no such target. main relies on that both to refuse a wrong name on the command line
// and to pass over folders named otherwise.
Target find(const std::string& name) {
    for (const auto& t : kTargets)
        if (name == t.name) return t.run;
    return nullptr;
}

int replay(Target target, const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // Printed before the run because a broken invariant aborts the process, and then replay never
    // returns.
    std::printf("%s\n", file.string().c_str());
    return target(bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    // An unknown target with three arguments falls through to the usage text and exit code 2,
    // since argc is then not 2 either.
    if (argc == 3 && find(argv[1])) return replay(find(argv[1]), argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: replay FOLDER | replay TARGET FILE\n");
        return 2;
    }
    int replayed = 0, failed = 0;
    for (const auto& folder : std::filesystem::directory_iterator(argv[1])) {
        Target target = find(folder.path().filename().string());
        // Loose files beside the target folders, and folders whose name is not in kTargets, are
        // skipped without being counted.
        if (!folder.is_directory() || !target) continue;
        for (const auto& file : std::filesystem::directory_iterator(folder)) {
            failed += replay(target, file.path()) != 0;
            ++replayed;
        }
    }
    std::printf("%d passed, %d failed\n", replayed - failed, failed);
    // A folder in which nothing was replayed also ends with 0, as no input failed.
    return failed == 0 ? 0 : 1;
}
