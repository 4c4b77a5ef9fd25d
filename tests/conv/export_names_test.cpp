// The output names of an export, in both branches: a name that is the Quillon file, or that
// names the same file as an earlier output (the same name twice, a RAW header file's name, a
// link), is refused right after the save dialog that gave it, before anything is written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "convert/messages.h"
#include "support/export_fixture.h"

namespace {

struct NameCase {
    const char* name;
    uint32_t sampleBits;                  // 8: bitmaps; 16: RAW files
    std::vector<std::string> outputs;     // in the folder, one per channel (3 channels)
    size_t refusedAt;                     // the save dialog (from 1) whose name is refused
    fmt::Reason reason;
    std::function<void(const TempDir&)> prepare = [](const TempDir&) {};
};

std::vector<NameCase> nameCases() {
    using fmt::Reason;
    auto link = [](const char* from, const char* to) {
        return [=](const TempDir& d) { ASSERT_EQ(::symlink(to, (d / from).c_str()), 0); };
    };
    return {
        {"bitmaps: the Quillon file's own name", 8, {"a.bmp", "in.qln", "c.bmp"}, 2, Reason::OutputIsInput},
        {"bitmaps: a hard link to the Quillon file", 8, {"a.bmp", "hard.bmp", "c.bmp"}, 2, Reason::OutputIsInput,
         [](const TempDir& d) { ASSERT_EQ(::link((d / "in.qln").c_str(), (d / "hard.bmp").c_str()), 0); }},
        {"bitmaps: one name twice (a dialog opens on the last name)", 8, {"a.bmp", "a.bmp", "c.bmp"}, 2, Reason::OutputNamedTwice},
        {"bitmaps: the same name spelt otherwise", 8, {"a.bmp", "b.bmp", "./b.bmp"}, 3, Reason::OutputNamedTwice},
        {"bitmaps: a link to an earlier output", 8, {"a.bmp", "link.bmp", "c.bmp"}, 2, Reason::OutputNamedTwice, link("link.bmp", "a.bmp")},
        {"bitmaps: a later name is a folder", 8, {"a.bmp", "b.bmp", "sub"}, 3, Reason::OutputCreate,
         [](const TempDir& d) { ASSERT_EQ(::mkdir((d / "sub").c_str(), 0755), 0); }},
        {"RAW: the Quillon file's own name", 16, {"a", "in.qln", "c"}, 2, Reason::OutputIsInput},
        {"RAW: a header file that would be the Quillon file", 16, {"a", "in", "c"}, 2, Reason::OutputIsInput,
         [](const TempDir& d) { ASSERT_EQ(::rename((d / "in.qln").c_str(), (d / "in.hd1").c_str()), 0); }},
        {"RAW: one name twice", 16, {"a", "b", "b"}, 3, Reason::OutputNamedTwice},
        {"RAW: a data file named as an earlier header file", 16, {"a", "a.hd1", "c"}, 2, Reason::OutputNamedTwice},
        {"RAW: a header file named as an earlier data file", 16, {"a.hd1", "a", "c"}, 2, Reason::OutputNamedTwice},
        {"RAW: a link to an earlier data file", 16, {"a", "b", "link"}, 3, Reason::OutputNamedTwice, link("link", "a")},
        {"RAW: a later header file's name is a folder", 16, {"a", "b", "c"}, 2, Reason::OutputCreate,
         [](const TempDir& d) { ASSERT_EQ(::mkdir((d / "b.hd1").c_str(), 0755), 0); }},
    };
}

TEST(ExportNames, ANameForTheInputOrAnEarlierOutputIsRefusedAtOnce) {
    for (const NameCase& c : nameCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Bytes input = quillonFile({3, 2, c.sampleBits, 3});
        writeFile(dir / "in.qln", input);
        // Older files at the first output's names: they must survive.
        writeText(dir / "a", "older a");
        writeText(dir / "a.hd1", "older a.hd1");
        writeText(dir / "a.bmp", "older a.bmp");
        c.prepare(dir);
        const std::vector<std::string> before = dir.list();
        std::vector<Bytes> contents;
        for (const auto& n : before) {
            struct stat st {};
            ::stat((dir / n).c_str(), &st);
            contents.push_back(S_ISREG(st.st_mode) ? readFile(dir / n) : Bytes());
        }
        std::vector<std::optional<std::string>> answers = {dir / (fileExists(dir / "in.qln") ? "in.qln" : "in.hd1")};
        for (const auto& o : c.outputs) answers.push_back(dir / o);
        ScriptedForm s;
        s.click(s.form().Button4, answers);
        EXPECT_EQ(s.backend.Messages().back(), text::reasonMessage(c.reason));
        EXPECT_EQ(static_cast<size_t>(s.backend.SaveDialogCount()), c.refusedAt) << "refused right after its dialog";
        EXPECT_FALSE(s.backend.Finished());
        EXPECT_EQ(s.form().ProgressBar1->Max.get(), 100) << "the bar untouched";
        EXPECT_EQ(dir.list(), before) << "nothing written";
        for (size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(contents[i].empty() || readFile(dir / before[i]) == contents[i]) << before[i];
    }
}

}  // namespace
