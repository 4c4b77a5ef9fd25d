#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "formats/reasons.h"

namespace {

struct Named {
    formats::Reason reason;
    const char* name;
};
constexpr Named kEveryReason[] = {
#define VQCONV_NAMED_REASON(name, japanese, english) {formats::Reason::name, #name},
    VQCONV_REASONS(VQCONV_NAMED_REASON)
#undef VQCONV_NAMED_REASON
};

// An empty message ends a conversion without a word, so only a failed open may have one; every
// other reason is a refusal the user reads, and the command line and the window tell some of
// them apart by their text, so no two may share one. Scripts tell them apart by the identifier
// and read the English words beside it: each its own, and the identifier the enum's name.
TEST(ReasonTexts, EveryRefusalHasAMessageOfItsOwnAndEnglishWords) {
    const std::string error = "エラー\n";
    std::map<std::string, const char*> seen, seenEnglish;
    for (const auto& [reason, name] : kEveryReason) {
        const formats::ReasonText& text = formats::reasonText(reason);
        const std::string japanese = text.japanese, english = text.english;
        EXPECT_EQ(std::string(text.identifier), name);
        EXPECT_FALSE(english.empty()) << name;
        EXPECT_EQ(english.find('\n'), std::string::npos) << name;
        const auto [sameWords, freshWords] = seenEnglish.emplace(english, name);
        EXPECT_TRUE(freshWords) << name << " says in English what " << sameWords->second << " says: " << english;
        if (reason == formats::Reason::CannotOpen) {
            EXPECT_EQ(japanese, "") << name;
            continue;
        }
        EXPECT_EQ(japanese.rfind(error, 0), 0u) << name << ": " << japanese;
        EXPECT_GT(japanese.size(), error.size()) << name;
        const auto [at, fresh] = seen.emplace(japanese, name);
        EXPECT_TRUE(fresh) << name << " says what " << at->second << " says: " << japanese;
    }
}

// The identifiers are an interface scripts read: README lists every one, with its English words.
TEST(ReasonTexts, TheReadmeListsEveryIdentifier) {
    std::ifstream in(std::string(VQCONV_TEST_DATA) + "/../README.md", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string readme((std::istreambuf_iterator<char>(in)), {});
    for (const auto& [reason, name] : kEveryReason) {
        const std::string row = "| `" + std::string(name) + "` | " + formats::reasonText(reason).english + " |";
        EXPECT_NE(readme.find(row), std::string::npos) << row;
    }
}

}  // namespace
