// The hidden names beside outputs: what users are told they look like (".vqc" and ten letters
// and digits 2-7, in the output's folder), and which names are taken for them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "formats/hidden_names.h"
#include "formats/path_names.h"

namespace {

TEST(HiddenNames, AreTenLettersAndDigitsAfterTheMarkInTheOutputsFolder) {
    const std::string output = formats::nameIn(formats::nameIn("out", "sub"), "scene.qln");
    std::set<std::string> seen;
    // Bits that reach every letter, the top of the 50 that count, and beyond.
    for (uint64_t bits : {uint64_t(0), uint64_t(1), uint64_t(31) << 45, ~uint64_t(0), uint64_t(0x9E3779B97F4A7C15),
                          uint64_t(1) << 50}) {
        SCOPED_TRACE(bits);
        const std::string name = formats::hiddenNameBeside(output, bits);
        EXPECT_EQ(formats::folderOf(name), formats::folderOf(output));
        const std::string base = formats::baseNameOf(name);
        ASSERT_EQ(base.size(), 14u) << base;
        EXPECT_EQ(base.substr(0, 4), ".vqc");
        for (char c : base.substr(4)) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '2' && c <= '7')) << base;
        EXPECT_TRUE(formats::isHiddenName(name));
        seen.insert(base);
    }
    // Bit 50 and above spell nothing: 1 << 50 is the name of 0.
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_NE(formats::hiddenNameBeside(output, 1), formats::hiddenNameBeside(output, 2));
}

TEST(HiddenNames, OnlyTheLastComponentIsLookedAt) {
    const struct {
        const char* name;
        bool hidden;
    } cases[] = {
        {".vqcabcdefghij", true},
        {"/tmp/x/.vqcrecordxxxx", true},  // any name the mark begins, as a record found in a folder
        {"/tmp/.vqcabcdefghij/out.qln", false},
        {"out.vqc", false},
        {"a.vqcabcdefghij", false},
        {".vq", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(formats::isHiddenName(c.name), c.hidden) << c.name;
}

}  // namespace
