/*
 * Runs one table of file names through the functions that split, rename and join them. The first
 * test passes each row's rules explicitly, so the Windows and POSIX rows are both exercised on any
 * platform. The second calls the same functions without rules and keeps just the rows of the
 * native platform, which ties the default to the explicit behaviour.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/path_names.h"

namespace {

using formats::NameRules;

// One name and the results expected of it under one set of rules. A name can appear under both
// sets with different answers, as "C:out.qln" does.
struct NameCase {
    NameRules rules;
    std::string name;
    // A root keeps its closing separator ("C:\", "/", a share), other folders lose theirs, and a
    // name without a folder gives ".".
    std::string folder;
    std::string base;
    std::string header;  // the name with its extension replaced by ".hdr"
    std::string beside;  // "t" in the name's folder, where its temporary file goes
};

// Dots in folders must not pass for extensions: "data.v2/scene" gains ".hdr" at its end. Under
// POSIX the whole of "C:\data.v2\scene" is one component, so its last dot is the one in "data.v2"
// and the result is "C:\data.hdr". Joining on Windows adds a backslash even after a folder spelled
// with slashes, and adds nothing after a root or a bare drive such as "C:".
const std::vector<NameCase> kNameCases = {
    // Windows: both separators, drives, root-relative names, network shares.
    {NameRules::Windows, R"(C:\data.v2\scene)", R"(C:\data.v2)", "scene", R"(C:\data.v2\scene.hdr)", R"(C:\data.v2\t)"},
    {NameRules::Windows, "C:/data.v2/scene.qln", "C:/data.v2", "scene.qln", "C:/data.v2/scene.hdr", R"(C:/data.v2\t)"},
    {NameRules::Windows, R"(C:\data.v2/sub\scene.qln)", R"(C:\data.v2/sub)", "scene.qln", R"(C:\data.v2/sub\scene.hdr)",
     R"(C:\data.v2/sub\t)"},
    {NameRules::Windows, R"(C:\out.qln)", R"(C:\)", "out.qln", R"(C:\out.hdr)", R"(C:\t)"},
    {NameRules::Windows, "C:out.qln", "C:", "out.qln", "C:out.hdr", "C:t"},
    {NameRules::Windows, R"(d:data.v2\scene)", "d:data.v2", "scene", R"(d:data.v2\scene.hdr)", R"(d:data.v2\t)"},
    {NameRules::Windows, "/data/out.qln", "/data", "out.qln", "/data/out.hdr", R"(/data\t)"},
    {NameRules::Windows, "/out.qln", "/", "out.qln", "/out.hdr", "/t"},
    {NameRules::Windows, R"(\out.qln)", R"(\)", "out.qln", R"(\out.hdr)", R"(\t)"},
    {NameRules::Windows, R"(\\server\share\out.qln)", R"(\\server\share\)", "out.qln", R"(\\server\share\out.hdr)",
     R"(\\server\share\t)"},
    {NameRules::Windows, R"(\\server.lan\share.v2\dir.v1\scene)", R"(\\server.lan\share.v2\dir.v1)", "scene",
     R"(\\server.lan\share.v2\dir.v1\scene.hdr)", R"(\\server.lan\share.v2\dir.v1\t)"},
    {NameRules::Windows, "//server/share/out.qln", "//server/share/", "out.qln", "//server/share/out.hdr",
     "//server/share/t"},
    {NameRules::Windows, R"(\\?\C:\data.v2\scene)", R"(\\?\C:\data.v2)", "scene", R"(\\?\C:\data.v2\scene.hdr)",
     R"(\\?\C:\data.v2\t)"},
    {NameRules::Windows, R"(\\?\C:\scene)", R"(\\?\C:\)", "scene", R"(\\?\C:\scene.hdr)", R"(\\?\C:\t)"},
    {NameRules::Windows, R"(\\?\UNC\server\share\a.b)", R"(\\?\UNC\server\share\)", "a.b",
     R"(\\?\UNC\server\share\a.hdr)", R"(\\?\UNC\server\share\t)"},
    {NameRules::Windows, R"(data.v2\scene)", "data.v2", "scene", R"(data.v2\scene.hdr)", R"(data.v2\t)"},
    {NameRules::Windows, R"(dir\\scene.qln)", "dir", "scene.qln", R"(dir\\scene.hdr)", R"(dir\t)"},
    {NameRules::Windows, "出力.v2\\画像", "出力.v2", "画像", "出力.v2\\画像.hdr", "出力.v2\\t"},
    {NameRules::Windows, "scene", ".", "scene", "scene.hdr", R"(.\t)"},
    // POSIX: '/' alone; a backslash or a colon is part of a name.
    {NameRules::Posix, "/data/out.qln", "/data", "out.qln", "/data/out.hdr", "/data/t"},
    {NameRules::Posix, "/out.qln", "/", "out.qln", "/out.hdr", "/t"},
    {NameRules::Posix, "//out.qln", "/", "out.qln", "//out.hdr", "/t"},
    {NameRules::Posix, "data.v2/scene", "data.v2", "scene", "data.v2/scene.hdr", "data.v2/t"},
    {NameRules::Posix, "data.v2//scene.qln", "data.v2", "scene.qln", "data.v2//scene.hdr", "data.v2/t"},
    {NameRules::Posix, R"(C:\data.v2\scene)", ".", R"(C:\data.v2\scene)", R"(C:\data.hdr)", "./t"},
    {NameRules::Posix, "C:out.qln", ".", "C:out.qln", "C:out.hdr", "./t"},
    {NameRules::Posix, "出力.v2/画像", "出力.v2", "画像", "出力.v2/画像.hdr", "出力.v2/t"},
    {NameRules::Posix, "scene", ".", "scene", "scene.hdr", "./t"},
};

const char* rulesName(NameRules rules) { return rules == NameRules::Windows ? "Windows" : "POSIX"; }

TEST(PathNames, SplitAsThePlatformReadsThem) {
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(std::string(rulesName(c.rules)) + ": " + c.name);
        EXPECT_EQ(formats::folderOf(c.name, c.rules), c.folder);
        EXPECT_EQ(formats::baseNameOf(c.name, c.rules), c.base);
        EXPECT_EQ(formats::withExtension(c.name, ".hdr", c.rules), c.header);
        // Joins onto what folderOf returned, not onto the expected folder, so this checks that the
        // two functions fit together.
        EXPECT_EQ(formats::nameIn(formats::folderOf(c.name, c.rules), "t", c.rules), c.beside);
    }
}

// The names the program splits go by its own platform's rules: the Windows rows on Windows,
// the POSIX rows elsewhere.
TEST(PathNames, TheProgramUsesItsPlatformsRules) {
    for (const NameCase& c : kNameCases) {
        if (c.rules != formats::nativeNameRules()) continue;
        SCOPED_TRACE(std::string(rulesName(c.rules)) + ": " + c.name);
        EXPECT_EQ(formats::folderOf(c.name), c.folder);
        EXPECT_EQ(formats::baseNameOf(c.name), c.base);
        EXPECT_EQ(formats::withExtension(c.name, ".hdr"), c.header);
    }
#ifdef _WIN32
    // Checked against the build platform itself: the loop above picks its rows by nativeNameRules,
    // so with the wrong rules it could still pass on the wrong rows.
    EXPECT_EQ(formats::nativeNameRules(), NameRules::Windows);
#else
    EXPECT_EQ(formats::nativeNameRules(), NameRules::Posix);
#endif
}

}  // namespace
