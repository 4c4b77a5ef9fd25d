// Refusals and failures of an export, in both branches: a damaged Quillon file; an output name
// that is the Quillon file, or that names the same file as an earlier output (the same name
// twice, a RAW header file's name, a link), refused right after the save dialog that gave it; a
// disk that fills. Nothing is ever written, and every older file keeps its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "convert/messages.h"
#include "support/export_fixture.h"

namespace {

// Runs the export button of a scripted form, whose dialogs take their answers from a list: the
// input's name, then the output names in channel order. Each run gets its own temporary folder,
// and is judged by the messages told, the save dialogs opened, and the folder's names and bytes.
// The full-disk test also needs a first run with ample room, since the byte count measured there
// sets the budgets for the runs that follow. That budget is state shared through the faults
// namespace, so it is limited around the click alone.
struct NameCase {
    const char* name;
    uint32_t sampleBits;                  // 8: bitmaps; 16: RAW files
    std::vector<std::string> outputs;     // in the folder, one per channel (3 channels)
    // Also the expected number of save dialogs: a name refused at the second dialog means the
    // third must not open.
    size_t refusedAt;                     // the save dialog (from 1) whose name is refused
    formats::Reason reason;
    std::function<void(const TempDir&)> prepare = [](const TempDir&) {};
};

std::vector<NameCase> nameCases() {
    using formats::Reason;
    // Makes the symbolic link in the folder. Its target is a bare name, so it resolves inside that
    // same folder; from and to are captured as pointers, which is enough for the string literals
    // passed here.
    auto link = [](const char* from, const char* to) {
        return [=](const TempDir& d) { ASSERT_EQ(::symlink(to, (d / from).c_str()), 0); };
    };
    // In a RAW export a channel claims two names, its own and that name with .hd1 added. So "a"
    // claims a and a.hd1, and a second channel named "a.hd1" is refused; "in" claims in.hd1, which
    // is the input in the row that renames it so. The links and ./b.bmp need more than a
    // comparison of spellings.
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

TEST(ExportRefusals, ANameForTheInputOrAnEarlierOutputIsRefusedAtOnce) {
    for (const NameCase& c : nameCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Bytes input = quillonFile({3, 2, c.sampleBits, 3});
        writeFile(dir / "in.qln", input);
        // Older files at the first output's names: they must survive.
        writeText(dir / "a", "older a");
        writeText(dir / "a.hd1", "older a.hd1");
        writeText(dir / "a.bmp", "older a.bmp");
        // Must follow the writing of the input, which some rows rename or link, and must precede
        // the listing, so that what a row adds counts as there before the click.
        c.prepare(dir);
        const std::vector<std::string> before = dir.list();
        std::vector<Bytes> contents;
        for (const auto& n : before) {
            struct stat st {};
            ::stat((dir / n).c_str(), &st);
            // stat follows links, so a link is recorded with the bytes of the file it leads to. A
            // folder gets an empty entry, which the last check passes over.
            contents.push_back(S_ISREG(st.st_mode) ? readFile(dir / n) : Bytes());
        }
        // One row has renamed the input to in.hd1; the open dialog must then be given that name.
        std::vector<std::optional<std::string>> answers = {dir / (fileExists(dir / "in.qln") ? "in.qln" : "in.hd1")};
        for (const auto& o : c.outputs) answers.push_back(dir / o);
        ScriptedForm s;
        s.click(s.form().Button4, answers);
        EXPECT_EQ(s.backend.Messages().back(), uitext::reasonMessage(c.reason));
        EXPECT_EQ(static_cast<size_t>(s.backend.SaveDialogCount()), c.refusedAt) << "refused right after its dialog";
        EXPECT_FALSE(s.backend.Finished());
        // A run that got as far as converting would have set Max to lines times channels, here 2 *
        // 3 = 6.
        EXPECT_EQ(s.form().ProgressBar1->Max.get(), 100) << "the bar untouched";
        EXPECT_EQ(dir.list(), before) << "nothing written";
        for (size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(contents[i].empty() || readFile(dir / before[i]) == contents[i]) << before[i];
    }
}

// In a window a name an earlier channel has is told, naming that channel, and the same save
// dialog opens again; the name given then is the channel's. A cancel there writes nothing.
TEST(ExportRefusals, InAWindowANameAnEarlierChannelHasIsAskedForAgain) {
    // takenBy and askedAgain count channels from 1. In the first row channel 2 is given a.bmp,
    // which channel 1 has, then b.bmp at its second dialog, and channel 3 gets c.bmp: four answers
    // for three outputs.
    struct Case {
        const char* name;
        uint32_t sampleBits;
        std::vector<std::string> answers;  // after the Quillon file; "" cancels
        int takenBy;                       // the channel the message names
        int askedAgain;                    // the channel whose dialog opens twice
        std::vector<std::string> written;  // the outputs, by channel; none when cancelled
    } cases[] = {
        {"bitmaps: the second name as the first", 8, {"a.bmp", "a.bmp", "b.bmp", "c.bmp"}, 1, 2, {"a.bmp", "b.bmp", "c.bmp"}},
        {"bitmaps: the third as the second, spelt otherwise", 8, {"a.bmp", "b.bmp", "./b.bmp", "c.bmp"}, 2, 3, {"a.bmp", "b.bmp", "c.bmp"}},
        {"RAW: a data file named as the first's header file", 16, {"a", "a.hd1", "b", "c"}, 1, 2, {"a", "b", "c"}},
        {"RAW: a header file named as the first's data file", 16, {"a.hd1", "a", "b", "c"}, 1, 2, {"a.hd1", "b", "c"}},
        {"cancel when asked again", 8, {"a.bmp", "a.bmp", ""}, 1, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const formats::QuillonHeader h{3, 2, c.sampleBits, 3};
        writeFile(dir / "in.qln", quillonFile(h));
        std::vector<std::optional<std::string>> answers = {dir / "in.qln"};
        for (const auto& a : c.answers) answers.push_back(a.empty() ? std::nullopt : std::optional<std::string>(dir / a));
        ScriptedForm s;
        // This makes the form ask again; without it the same pair of names ends the export, as the
        // test above expects.
        s.backend.asksAgain = true;
        s.click(s.form().Button4, answers);
        const auto messages = s.backend.Messages();
        EXPECT_NE(std::find(messages.begin(), messages.end(), uitext::nameTakenByChannel(c.takenBy)), messages.end());
        // Each answer is used by one dialog, the cancel included: 4 for a row that finishes, 3 for
        // the cancelled one.
        EXPECT_EQ(static_cast<size_t>(s.backend.SaveDialogCount()), c.answers.size());
        const auto titles = s.backend.DialogTitles();
        // The total alone would not tell which channel was asked twice, so the titles are counted
        // too.
        EXPECT_EQ(std::count(titles.begin(), titles.end(), uitext::exportSaveTitle(c.askedAgain)), 2) << "the same dialog again";
        if (c.written.empty()) {
            EXPECT_FALSE(s.backend.Finished());
            EXPECT_EQ(dir.list(), (std::vector<std::string>{"in.qln"}));
            continue;
        }
        EXPECT_TRUE(s.backend.Finished());
        for (uint32_t k = 0; k < 3; ++k) {
            const std::string out = dir / c.written[k];
            if (c.sampleBits == 8) {
                EXPECT_EQ(readFile(out), expectedBitmap(3, 2, k)) << c.written[k];
            } else {
                EXPECT_EQ(readFile(out), expectedRaw(h, k)) << c.written[k];
                const std::string header = expectedRawHeaderText(h);
                EXPECT_EQ(readFile(out + ".hd1"), Bytes(header.begin(), header.end()));
            }
        }
    }
}

TEST(ExportRefusals, DamagedFilesAreRefusedBeforeAnyMessageOrSaveDialog) {
    auto resized = [](Bytes b, size_t n) {
        b.resize(n);
        return b;
    };
    // With a 512-byte header these have 512 + 5 * 2 * 3 = 542 and 512 + 3 * 2 * 2 * 4 = 560 bytes.
    // A file of 87 bytes has its channel count cut and is too short; one of 100 bytes still has
    // the count and is truncated. The 12-bit row is sized at two bytes a sample, 572 bytes in all,
    // and must be refused for its sample bits.
    const Bytes complete8 = quillonFile({5, 2, 8, 3}), complete32 = quillonFile({3, 2, 32, 2});
    struct Case {
        const char* name;
        Bytes file;
        formats::Reason reason;
    } cases[] = {
        {"empty file", {}, formats::Reason::QuillonTooShort},
        {"87 bytes: channel count cut", resized(complete8, 87), formats::Reason::QuillonTooShort},
        {"too short for the channel count", resized(complete32, 80), formats::Reason::QuillonTooShort},
        {"8-bit, one byte short of its body", resized(complete8, complete8.size() - 1), formats::Reason::QuillonTruncated},
        {"32-bit, last sample cut", resized(complete32, complete32.size() - 1), formats::Reason::QuillonTruncated},
        {"16-bit, half the body", resized(quillonFile({3, 2, 16, 2}), 512 + 12), formats::Reason::QuillonTruncated},
        {"header alone, lines claimed", resized(complete8, 512), formats::Reason::QuillonTruncated},
        {"no channels, header cut", resized(quillonFile({5, 2, 8, 0}), 100), formats::Reason::QuillonTruncated},
        {"sample bits 24", quillonFile({5, 2, 24, 3}), formats::Reason::QuillonSampleBits},
        {"sample bits 24, two channels", quillonFile({3, 2, 24, 2}), formats::Reason::QuillonSampleBits},
        {"sample bits 64", quillonFile({3, 2, 64, 2}), formats::Reason::QuillonSampleBits},
        {"sample bits 0", quillonFile({5, 2, 0, 3}), formats::Reason::QuillonSampleBits},
        {"sample bits 12", resized(quillonFile({5, 2, 12, 3}), 512 + 5 * 2 * 3 * 2), formats::Reason::QuillonSampleBits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "in.qln", c.file);
        writeText(dir / "keep", "an older file");
        ScriptedForm s;
        // Names for the save dialogs are queued although none may open: an export that went on
        // would take keep as its first output, and the checks on that file would show it.
        s.click(s.form().Button4, {dir / "in.qln", dir / "keep", dir / "b", dir / "c"});
        EXPECT_EQ(eventLog(s.backend), (std::vector<std::string>{"open quillonファイルを開く | quillonファイル (*.qln) | *.qln",
                                                                 std::string("message ") + uitext::reasonMessage(c.reason)}));
        EXPECT_EQ(s.backend.answers.size(), 3u) << "no save dialog";
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"in.qln", "keep"}));
        EXPECT_EQ(readFile(dir / "keep"), Bytes({'a', 'n', ' ', 'o', 'l', 'd', 'e', 'r', ' ', 'f', 'i', 'l', 'e'}));
    }
}

// On a full disk the export stops with an error and lands nothing, at whatever byte the disk
// fills, across passes too: the older file of a name is untouched, no other name appears, no
// temporary remains.
TEST(ExportRefusals, FullDiskLandsNothing) {
    struct Case {
        const char* name;
        formats::QuillonHeader header;
        bool everyByte;  // a budget for every byte count, or only around the outputs' edges
    } cases[] = {
        {"bitmaps, three channels, one pass", {5, 2, 8, 3}, false},
        {"bitmaps, fourteen channels, two passes", {3, 2, 8, 14}, false},
        {"RAW files, three channels", {3, 2, 16, 3}, true},
    };
    for (const auto& c : cases) {
        const formats::QuillonHeader& h = c.header;
        const bool bitmaps = h.sampleBits == 8;
        // What a run with room enough lands, by name.
        std::vector<std::pair<std::string, Bytes>> landed;
        for (uint32_t k = 1; k <= h.channelCount; ++k) {
            const std::string name = "out" + std::to_string(k) + (bitmaps ? ".bmp" : "");
            if (bitmaps) {
                landed.push_back({name, expectedBitmap(h.pixelCount, h.lineCount, k - 1)});
            } else {
                const std::string header = expectedRawHeaderText(h);
                landed.push_back({name, expectedRaw(h, k - 1)});
                landed.push_back({name + ".hd1", Bytes(header.begin(), header.end())});
            }
        }
        // One output name holds an older file and the others are new, so the same run shows both
        // an overwritten file and a name that should not have appeared.
        const std::string older = bitmaps ? "out2.bmp" : "out2";
        auto prepare = [&](const TempDir& dir) {
            writeFile(dir / "in.qln", quillonFile(h));
            writeText(dir / older, "an older file");
            std::vector<std::optional<std::string>> answers = {dir / "in.qln"};
            for (uint32_t k = 1; k <= h.channelCount; ++k) answers.push_back(dir / ("out" + std::to_string(k) + (bitmaps ? ".bmp" : "")));
            return answers;
        };
        // Every byte the export writes: its outputs, and the record its commit keeps while the
        // names change.
        long long total = 0;
        {
            TempDir dir;
            const auto answers = prepare(dir);
            ScriptedForm s;
            constexpr long long kRoom = 1LL << 40;
            faults::WriteBudget limit(kRoom);
            s.click(s.form().Button4, answers);
            // The budget falls as bytes are written, so the part used up is the run's count; it is
            // read while limit is still in scope.
            total = kRoom - faults::writeBudget;
        }
        long long outputs = 0;
        for (const auto& [name, bytes] : landed) outputs += static_cast<long long>(bytes.size());
        // The commit's record has to be in the count. Were total no more than the outputs, the
        // budgets would not reach the writes of that record.
        EXPECT_GT(total, outputs);
        const long long first = static_cast<long long>(landed.front().second.size());
        // These are byte counts, not places in a given file. first is the size of one output, and
        // 12 * first that of twelve, the bitmaps of a case being equal in size. total - 1 lacks a
        // single byte, and total is the one budget that must succeed; 12 * first can exceed it
        // when channels are few, and is then skipped.
        std::vector<long long> budgets = {0, 1, first - 1, first, first + 7, total / 2, 12 * first, 12 * first + 1, total - 1, total};
        // The RAW outputs are small, 3 * 2 * 2 = 12 bytes of samples each plus their header texts,
        // so every budget from 0 to total gets a run.
        if (c.everyByte) {
            budgets.clear();
            for (long long b = 0; b <= total; ++b) budgets.push_back(b);
        }
        for (long long budget : budgets) {
            if (budget > total) continue;
            SCOPED_TRACE(std::string(c.name) + ", budget " + std::to_string(budget));
            TempDir dir;
            const auto answers = prepare(dir);
            ScriptedForm s;
            {
                // In force for the click only: the files prepare writes must not use up the
                // budget.
                faults::WriteBudget limit(budget);
                s.click(s.form().Button4, answers);
            }
            const bool fits = budget >= total;
            EXPECT_EQ(s.backend.Finished(), fits);
            if (!fits) {
                // The expected text borrows the last line of the message itself, which leaves the
                // form to check: the reason, a line break and a single further line. Without a
                // line break rfind gives npos, npos + 1 is 0, the whole message is appended and
                // the comparison fails. The cause in the borrowed line is checked next.
                EXPECT_EQ(s.backend.Messages().back(), std::string(uitext::reasonMessage(formats::Reason::OutputWrite)) + "\n" +
                                                           s.backend.Messages().back().substr(s.backend.Messages().back().rfind('\n') + 1));
                EXPECT_NE(s.backend.Messages().back().find(": " + std::string("ディスクの空きが足りません")), std::string::npos);
                EXPECT_EQ(s.form().ProgressBar1->Position.get(), 0);
                EXPECT_EQ(dir.list(), (std::vector<std::string>{"in.qln", older}));
                EXPECT_EQ(readFile(dir / older), Bytes({'a', 'n', ' ', 'o', 'l', 'd', 'e', 'r', ' ', 'f', 'i', 'l', 'e'}));
                continue;
            }
            for (const auto& [name, bytes] : landed) EXPECT_TRUE(readFile(dir / name) == bytes) << name;
            // The extra one is in.qln; the older file's name is among the landed ones. Three RAW
            // channels give 6 + 1 = 7 names.
            EXPECT_EQ(dir.list().size(), landed.size() + 1) << "no temporary file is left";
        }
    }
}

}  // namespace
