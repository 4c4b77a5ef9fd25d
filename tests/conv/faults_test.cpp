// Faults injected into every conversion: a full disk, a rename that fails, an unwritable folder,
// an output name that is a folder or one of the inputs, an input that is no regular file, cut
// short or unreadable, and an error thrown from inside the conversion. Each must end with an
// error the user sees, never "変換終了", every output name holding what it held before (an
// older file byte for byte, a new name absent), no temporary file, and no file left open.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "convert/conversion.h"
#include "convert/messages.h"
#include "formats/commit_record.h"
#include "formats/file_io.h"
#include "formats/hidden_names.h"
#include "formats/quillon.h"
#include "formats/raw.h"
#include "support/faults.h"
#include "support/support.h"
#include "vcl/vcl.h"

namespace {

// The stopped commits whose records lie in folder, read as a conversion reads them.
std::vector<formats::StoppedCommit> stoppedIn(const std::string& folder) {
    auto found = formats::stoppedCommitsIn(folder);
    EXPECT_TRUE(found) << folder;
    return found ? found->commits : std::vector<formats::StoppedCommit>{};
}

// A small tmpfs, mounted when the tests run as root (CI does); a disk that really fills up.
class SmallDisk {
public:
    SmallDisk(const std::string& at, const char* options) : path_(at) {
        ::mkdir(at.c_str(), 0755);
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount(path_.c_str());
    }
    bool mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + seed);
    return b;
}

// A refusal as shown: the text itself, or the text with the file and the cause of the failure
// on a line of their own below it.
::testing::AssertionResult toldAs(const std::string& shown, const std::string& text) {
    if (shown == text) return ::testing::AssertionSuccess();
    if (shown.rfind(text + "\n", 0) == 0 && shown.find('\n', text.size() + 1) == std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "shown: " << shown << "\nexpected: " << text << " (and a cause line)";
}

std::string linesAfter(const std::string& shown, const std::string& text) {
    return shown.rfind(text, 0) == 0 ? shown.substr(text.size()) : "(not " + text + ")";
}

Bytes bitmapFile(int width, int height, uint16_t bits, uint8_t seed) {
    TestBitmap b;
    b.width = width;
    b.height = height;
    b.bitCount = bits;
    for (int y = 0; y < height; ++y) b.storedRows.push_back(pattern(static_cast<size_t>(width) * bits / 8, static_cast<uint8_t>(seed + y)));
    return makeBitmap(b);
}

Bytes quillonFile(uint32_t width, uint32_t lines, uint32_t bits, uint32_t channels) {
    formats::QuillonHeader h{width, lines, bits, channels};
    auto header = formats::makeQuillonHeader(h);
    Bytes file(header.begin(), header.end());
    Bytes body = pattern(formats::quillonFileSize(h) - 512, 7);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// One conversion with inputs big enough to overflow the small disk (64 KiB).
struct Conversion {
    const char* name;
    TButton* TForm109::*button;
    // Writes the inputs into a folder; returns the names the open dialogs get.
    std::function<std::vector<std::string>(const TempDir&, TForm109&)> inputs;
    std::vector<std::string> outputs;  // file names the save dialogs get
};

const std::vector<Conversion>& conversions() {
    static const std::vector<Conversion> all = {
        {"8-bit bitmaps", &TForm109::Button1,
         [](const TempDir& d, TForm109& f) {
             writeFile(d / "a.bmp", bitmapFile(401, 100, 8, 1));
             writeFile(d / "b.bmp", bitmapFile(401, 100, 8, 2));
             f.ComboBox1->Text = " 2";
             return std::vector<std::string>{d / "a.bmp", d / "b.bmp"};
         },
         {"out.qln"}},
        {"24-bit bitmap", &TForm109::Button2,
         [](const TempDir& d, TForm109&) {
             writeFile(d / "a.bmp", bitmapFile(301, 100, 24, 3));
             return std::vector<std::string>{d / "a.bmp"};
         },
         {"out.qln"}},
        {"RAW files", &TForm109::Button3,
         [](const TempDir& d, TForm109& f) {
             for (const char* n : {"a.raw", "b.raw"}) {
                 writeFile(d / n, pattern(200 * 100 * 2, static_cast<uint8_t>(n[0])));
                 writeText(d / formats::rawHeaderName(n), formats::formatRawHeader(200, 100, 2));
             }
             f.ComboBox2->Text = " 2";
             f.ComboBox3->Text = " Big Endian";
             return std::vector<std::string>{d / "a.raw", d / "b.raw"};
         },
         {"out.qln"}},
        {"export to bitmaps", &TForm109::Button4,
         [](const TempDir& d, TForm109&) {
             writeFile(d / "a.qln", quillonFile(301, 100, 8, 3));
             return std::vector<std::string>{d / "a.qln"};
         },
         {"c1.bmp", "c2.bmp", "c3.bmp"}},
        {"export to RAW files", &TForm109::Button4,
         [](const TempDir& d, TForm109&) {
             writeFile(d / "a.qln", quillonFile(150, 100, 16, 3));
             return std::vector<std::string>{d / "a.qln"};
         },
         {"c1.raw", "c2.raw", "c3.raw"}},
    };
    return all;
}

struct FaultRun {
    ScriptedForm s;
    TempDir in;
    std::vector<std::string> answers;
    std::vector<std::string> outputPaths;
    int filesOpenBefore = 0, filesOpenAfter = 0;  // around the click

    FaultRun(const Conversion& c, const std::string& outFolder) {
        answers = c.inputs(in, s.form());
        for (const auto& o : c.outputs) outputPaths.push_back(outFolder + "/" + o);
        answers.insert(answers.end(), outputPaths.begin(), outputPaths.end());
    }
    void click(const Conversion& c) {
        std::vector<std::optional<std::string>> queued(answers.begin(), answers.end());
        filesOpenBefore = openFileCount();
        s.click(s.form().*c.button, queued);
        filesOpenAfter = openFileCount();
    }
};

// The three checks, plus: every stream closed.
void expectCleanFailure(const FaultRun& r, const std::string& outFolder, const std::string& existing,
                        const Bytes& existingBytes, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(r.s.backend.Finished());
    bool errorSeen = !r.s.backend.Errors().empty();
    for (const auto& m : r.s.backend.Messages()) errorSeen = errorSeen || m.rfind("エラー\n", 0) == 0;
    EXPECT_TRUE(errorSeen);
    EXPECT_EQ(temporaries(outFolder), std::vector<std::string>{});
    EXPECT_EQ(r.filesOpenAfter, r.filesOpenBefore) << "a file left open";
    if (!existing.empty()) {
        EXPECT_EQ(readFile(existing), existingBytes);
    }
}

// What a conversion lands when it runs without a fault: every file it makes (a RAW export's
// header files included), by name, with its bytes.
struct Landed {
    std::vector<std::string> names;
    std::vector<Bytes> contents;
    long long bytes = 0;
};

Landed referenceRun(const Conversion& c) {
    TempDir out;
    FaultRun r(c, out.path());
    r.click(c);
    EXPECT_TRUE(r.s.backend.Finished()) << "reference run";
    Landed landed;
    for (const auto& name : out.list()) {
        landed.names.push_back(name);
        landed.contents.push_back(readFile(out / name));
        landed.bytes += static_cast<long long>(landed.contents.back().size());
    }
    return landed;
}

// A file at every name the conversion would land, each with its own text.
std::vector<Bytes> placeOlderFiles(const std::string& folder, const Landed& landed) {
    std::vector<Bytes> older;
    for (const auto& name : landed.names) {
        const std::string text = "older " + name;
        older.emplace_back(text.begin(), text.end());
        writeFile(folder + "/" + name, older.back());
    }
    return older;
}

void expectOlderFilesOnly(const std::string& folder, const Landed& landed, const std::vector<Bytes>& older) {
    EXPECT_EQ(listFolder(folder), landed.names) << "no new name, no temporary or second name left";
    for (size_t i = 0; i < landed.names.size(); ++i)
        EXPECT_EQ(readFile(folder + "/" + landed.names[i]), older[i]) << landed.names[i];
}

TEST(Faults, OutputFailuresLandNothing) {
    using formats::Reason;
    for (const auto& c : conversions()) {
        SCOPED_TRACE(c.name);
        const Landed landed = referenceRun(c);
        struct Fault {
            std::string name;
            long long writeBudget;
            int failingRename;
            Reason reason;
            int diesAtRename = 0;  // the process ends at this rename, as in a crash
        };
        std::vector<Fault> fs = {
            {"disk full from the start", 0, 0, Reason::OutputWrite},
            {"disk full after 100 bytes", 100, 0, Reason::OutputWrite},
            {"disk full after 512 bytes (a Quillon header)", 512, 0, Reason::OutputWrite},
            {"disk full in the body", 48 * 1024, 0, Reason::OutputWrite},
            {"disk full at the last byte of the last output", landed.bytes - 1, 0, Reason::OutputWrite},
        };
        for (int k = 1; k <= static_cast<int>(landed.names.size()); ++k)
            fs.push_back({"rename " + std::to_string(k) + " of " + std::to_string(landed.names.size()) + " fails", -1, k,
                          Reason::OutputCreate});
        for (int k = 1; k <= static_cast<int>(landed.names.size()); ++k)
            fs.push_back({"the process dies at rename " + std::to_string(k) + " of " + std::to_string(landed.names.size()),
                          -1, 0, Reason::OutputCreate, k});
        for (const Fault& f : fs) {
            SCOPED_TRACE(f.name);
            TempDir out;
            FaultRun r(c, out.path());
            const std::vector<Bytes> older = placeOlderFiles(out.path(), landed);
            if (f.diesAtRename > 0) {
                // The names before it are new, the rest old: the commit's record says which, and
                // recover puts every older file back.
                faults::reset();
                faults::renameHookNumber = f.diesAtRename;
                faults::renameHook = [] { ::_exit(9); };
                const int status = inChild([&] {
                    r.click(c);
                    return 0;
                });
                faults::reset();
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
                const auto stopped = stoppedIn(out.path());
                if (landed.names.size() == 1) {
                    // One name changes in one step: no record; the new file may wait under its
                    // hidden name, which holds it whole.
                    EXPECT_TRUE(stopped.empty()) << "no record";
                    for (const auto& name : temporaries(out.path())) EXPECT_EQ(readFile(out / name), landed.contents[0]);
                    for (const auto& name : temporaries(out.path())) ::unlink((out / name).c_str());
                } else {
                    ASSERT_EQ(stopped.size(), 1u);
                    const auto& isNew = stopped[0].isNew;
                    EXPECT_EQ(std::count(isNew.begin(), isNew.end(), true), f.diesAtRename - 1);
                    formats::Recovered done;
                    done.madeNew = true;
                    ASSERT_TRUE(formats::recover(stopped[0], done));
                    EXPECT_FALSE(done.madeNew);
                    EXPECT_TRUE(stoppedIn(out.path()).empty());
                }
                expectOlderFilesOnly(out.path(), landed, older);
                continue;
            }
            faults::reset();
            faults::writeBudget = f.writeBudget;
            faults::failRenameNumber = f.failingRename;
            r.click(c);
            faults::reset();
            EXPECT_FALSE(r.s.backend.Finished());
            EXPECT_TRUE(toldAs(r.s.backend.Messages().back(), uitext::reasonMessage(f.reason)));
            EXPECT_EQ(r.filesOpenAfter, r.filesOpenBefore) << "a file left open";
            expectOlderFilesOnly(out.path(), landed, older);
        }
    }
}

// A conversion into the names of a commit a crash stopped (the first name new, the rest old)
// tells which are which and asks whether to put it right: Yes puts it right and converts, No
// ends the conversion with nothing changed.
TEST(Faults, AConversionIntoAStoppedCommitsNamesAsksToPutItRight) {
    const Conversion& c = conversions()[3];  // export to bitmaps: three outputs
    const Landed landed = referenceRun(c);
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        TempDir out;
        FaultRun first(c, out.path());
        placeOlderFiles(out.path(), landed);
        faults::reset();
        faults::renameHookNumber = 2;
        faults::renameHook = [] { ::_exit(9); };
        const int status = inChild([&] {
            first.click(c);
            return 0;
        });
        faults::reset();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
        const auto stopped = stoppedIn(out.path());
        ASSERT_EQ(stopped.size(), 1u);
        std::map<std::string, Bytes> before;
        for (const auto& name : listFolder(out.path())) before[name] = readFile(out / name);

        FaultRun again(c, out.path());
        again.s.backend.yesNo = {yes};
        again.click(c);
        std::vector<std::string> questions;
        for (const auto& e : again.s.backend.events)
            if (e.kind == vcl::ScriptEvent::Kind::Question) questions.push_back(e.text);
        const std::string asked = conv::stoppedCommitText(stopped[0]) + "\n" + uitext::kRecoverNow;
        EXPECT_EQ(questions, std::vector<std::string>{asked});
        EXPECT_NE(asked.find("新しいファイル: " + stopped[0].outputs[0].target + "\n"), std::string::npos) << asked;
        EXPECT_EQ(again.filesOpenAfter, again.filesOpenBefore) << "a file left open";
        if (yes) {
            EXPECT_TRUE(again.s.backend.Finished());
            EXPECT_TRUE(stoppedIn(out.path()).empty());
            EXPECT_EQ(listFolder(out.path()), landed.names);
            for (size_t i = 0; i < landed.names.size(); ++i)
                EXPECT_EQ(readFile(out / landed.names[i]), landed.contents[i]) << landed.names[i];
        } else {
            EXPECT_FALSE(again.s.backend.Finished());
            EXPECT_EQ(again.s.backend.Messages(), std::vector<std::string>{uitext::bitmapExportChannels(3)})
                << "nothing told after the answer";
            EXPECT_EQ(stoppedIn(out.path()).size(), 1u);
            std::map<std::string, Bytes> after;
            for (const auto& name : listFolder(out.path())) after[name] = readFile(out / name);
            EXPECT_EQ(after, before) << "nothing changed";
        }
    }
}

TEST(Faults, EveryOutputIsOnTheDiskBeforeItsNameChangesAndTheFolderAfter) {
    for (const auto& c : conversions()) {
        SCOPED_TRACE(c.name);
        TempDir out;
        FaultRun r(c, out.path());
        faults::reset();
        r.click(c);
        const std::vector<faults::Event> events = faults::events();
        faults::reset();
        ASSERT_TRUE(r.s.backend.Finished());
        EXPECT_EQ(faults::expectSyncedBeforeRenamed(events).size(), out.list().size());
        size_t lastRename = 0;
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].kind == faults::Event::Renamed) lastRename = i;
        const bool folderSynced = std::any_of(events.begin() + ptrdiff_t(lastRename), events.end(),
                                              [](const faults::Event& e) { return e.kind == faults::Event::FolderSynced; });
        EXPECT_TRUE(folderSynced) << "the folder is synced after the last rename";
    }
}

TEST(Faults, OutputNamesThatAreLinksOrLongAreWrittenAsNamed) {
    // 81 three-byte characters: with ".bmp" or ".qln" the name has 247 bytes, within the 255 a
    // name may have, while a temporary named after it would not fit.
    std::string longName;
    for (int i = 0; i < 81; ++i) longName += "長";
    for (const auto& c : conversions()) {
        const Landed landed = referenceRun(c);
        auto landedAs = [&](const std::string& name) {
            return landed.contents[size_t(std::find(landed.names.begin(), landed.names.end(), name) - landed.names.begin())];
        };
        {
            SCOPED_TRACE(std::string(c.name) + ": the first output's name links into another folder");
            TempDir out;
            ASSERT_EQ(::mkdir((out / "real").c_str(), 0755), 0);
            FaultRun r(c, out.path());
            const std::string first = c.outputs.front();
            writeText(out / ("real/" + first), "older");
            ASSERT_EQ(::symlink(("real/" + first).c_str(), r.outputPaths.front().c_str()), 0);
            r.click(c);
            ASSERT_TRUE(r.s.backend.Finished()) << r.s.backend.Messages().back();
            struct stat st {};
            ASSERT_EQ(::lstat(r.outputPaths.front().c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
            EXPECT_EQ(readFile(out / ("real/" + first)), landedAs(first));
        }
        {
            SCOPED_TRACE(std::string(c.name) + ": the last output's name is long");
            TempDir out;
            FaultRun r(c, out.path());
            const std::string longPath = out / (longName + "." + c.outputs.back());
            r.answers.back() = longPath;
            r.click(c);
            ASSERT_TRUE(r.s.backend.Finished()) << r.s.backend.Messages().back();
            EXPECT_EQ(readFile(longPath), landedAs(c.outputs.back()));
        }
    }
}

TEST(Faults, AnInputThatIsNoRegularFileIsRefusedWithoutWaitingOnIt) {
    for (const auto& c : conversions()) {
        for (const char* kind : {"FIFO", "folder"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + kind);
            TempDir out;
            FaultRun r(c, out.path());
            const std::string special = r.in / "special";
            if (std::string(kind) == "FIFO") {
                ASSERT_EQ(::mkfifo(special.c_str(), 0644), 0);
            } else {
                ASSERT_EQ(::mkdir(special.c_str(), 0755), 0);
            }
            // A RAW data file is picked for its header file beside it.
            if (fileExists(r.answers.front() + ".hd1")) writeFile(special + ".hd1", readFile(r.answers.front() + ".hd1"));
            r.answers.front() = special;
            r.click(c);
            EXPECT_EQ(r.s.backend.Messages(), std::vector<std::string>{uitext::reasonMessage(formats::Reason::NotRegularFile)});
            EXPECT_EQ(out.list(), std::vector<std::string>{});
        }
    }
}

TEST(Faults, AnInputThatCannotBeReadIsReportedAsSuch) {
    for (const auto& c : conversions()) {
        SCOPED_TRACE(c.name);
        TempDir out;
        FaultRun r(c, out.path());
        faults::reset();
        faults::readsFail = true;
        r.click(c);
        faults::reset();
        EXPECT_EQ(r.s.backend.Messages(), std::vector<std::string>{uitext::reasonMessage(formats::Reason::ReadFailed)});
        EXPECT_EQ(out.list(), std::vector<std::string>{});
    }
}

TEST(Faults, TheDiskFillsDuringTheBody) {
    for (const auto& c : conversions()) {
        SCOPED_TRACE(c.name);
        const Landed landed = referenceRun(c);
        TempDir out;
        SmallDisk disk(out / "disk", "size=64k");
        std::string folder = out / "disk";
        FaultRun r(c, folder);
        const std::vector<Bytes> older = placeOlderFiles(folder, landed);
        if (!disk.mounted()) faults::writeBudget = 48 * 1024;
        r.click(c);
        faults::reset();
        expectCleanFailure(r, folder, "", {}, "full disk");
        expectOlderFilesOnly(folder, landed, older);
    }
}

TEST(Faults, TheOutputFolderCannotBeWritten) {
    for (const auto& c : conversions()) {
        SCOPED_TRACE(c.name);
        TempDir out;
        std::string folder = out / "locked";
        SmallDisk readOnly(folder, "size=64k,ro");
        if (!readOnly.mounted()) ::chmod(folder.c_str(), 0555);
        FaultRun r(c, folder);
        unprivileged([&] {
            r.click(c);
            expectCleanFailure(r, folder, "", {}, "unwritable folder");
            for (const auto& o : r.outputPaths) EXPECT_FALSE(fileExists(o)) << o;
        });
    }
}

TEST(Faults, AnOutputNameThatCannotBeAFileIsRefused) {
    for (const auto& c : conversions()) {
        for (const char* kind : {"a folder", "a folder's name ending in a slash", "in a missing folder"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + kind);
            TempDir out;
            FaultRun r(c, out.path());
            if (std::string(kind) == "a folder") {
                ::mkdir(r.outputPaths.front().c_str(), 0755);
            } else if (std::string(kind) == "a folder's name ending in a slash") {
                r.answers[r.answers.size() - r.outputPaths.size()] = out.path() + "/";
            } else {
                for (auto& a : r.answers)
                    if (a.rfind(out.path(), 0) == 0) a = out / ("missing/" + a.substr(out.path().size() + 1));
            }
            r.click(c);
            EXPECT_TRUE(toldAs(r.s.backend.Messages().back(), uitext::reasonMessage(formats::Reason::OutputCreate)));
            EXPECT_EQ(r.s.backend.SaveDialogCount(), 1) << "refused right after the dialog that named it";
            expectCleanFailure(r, out.path(), "", {}, kind);
            if (std::string(kind) == "a folder") {
                struct stat st {};
                ASSERT_EQ(::stat(r.outputPaths.front().c_str(), &st), 0);
                EXPECT_TRUE(S_ISDIR(st.st_mode));
            }
        }
    }
}

TEST(Faults, AnInputChangedAfterItsPick) {
    // Each row changes the first or the last input while the first save dialog is open. Inputs
    // stay open from the moment they are picked: one cut short is a read failure with every
    // older file kept; one replaced or deleted is still read as it was picked.
    struct Row {
        std::string name;
        bool last;         // the last input, where there are several; else the first
        long long cutTo;   // its new size; -1: not cut
        bool replaced;     // another file of the same shape takes its name
        bool deleted;
    };
    std::vector<Row> rows;
    for (bool last : {false, true}) {
        const std::string which = last ? "the last input" : "the first input";
        rows.push_back({which + " emptied", last, 0, false, false});
        for (long long size : {7, 60, 700, 1080})
            rows.push_back({which + " cut to " + std::to_string(size) + " bytes", last, size, false, false});
        rows.push_back({which + " replaced", last, -1, true, false});
        rows.push_back({which + " deleted", last, -1, false, true});
    }
    for (const auto& c : conversions()) {
        const Landed landed = referenceRun(c);
        for (const Row& row : rows) {
            TempDir out;
            FaultRun r(c, out.path());
            const size_t inputs = r.answers.size() - r.outputPaths.size();
            if (row.last && inputs == 1) continue;  // the first row already changed it
            SCOPED_TRACE(std::string(c.name) + ": " + row.name);
            const std::vector<Bytes> older = placeOlderFiles(out.path(), landed);
            const std::string victim = r.answers[row.last ? inputs - 1 : 0];
            bool changed = false;
            r.s.backend.onDialog = [&](TOpenDialog&, bool save) {
                if (!save || changed) return;
                changed = true;
                if (row.cutTo >= 0) {
                    ASSERT_EQ(::truncate(victim.c_str(), row.cutTo), 0);
                } else if (row.replaced) {
                    Bytes other = readFile(victim);
                    for (size_t i = other.size() / 2; i < other.size(); ++i) other[i] ^= 0x5a;
                    writeFile(r.in / "other", other);
                    ASSERT_EQ(::rename((r.in / "other").c_str(), victim.c_str()), 0);
                } else {
                    ASSERT_EQ(::unlink(victim.c_str()), 0);
                }
            };
            r.click(c);
            ASSERT_TRUE(changed);
            EXPECT_EQ(r.filesOpenAfter, r.filesOpenBefore) << "a file left open";
            if (row.cutTo >= 0) {
                EXPECT_FALSE(r.s.backend.Finished());
                EXPECT_EQ(r.s.backend.Messages().back(), uitext::reasonMessage(formats::Reason::ReadFailed));
                expectOlderFilesOnly(out.path(), landed, older);
            } else {
                ASSERT_TRUE(r.s.backend.Finished()) << r.s.backend.Messages().back();
                EXPECT_EQ(listFolder(out.path()), landed.names);
                for (size_t i = 0; i < landed.names.size(); ++i)
                    EXPECT_EQ(readFile(out / landed.names[i]), landed.contents[i]) << landed.names[i] << " holds what was picked";
            }
        }
    }
}

TEST(Faults, AnOutputNameForAnInputIsRefused) {
    for (const auto& c : conversions()) {
        for (const char* kind : {"the input's name", "a link to it", "a second hard link of it"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + kind);
            TempDir out;
            FaultRun r(c, out.path());
            const std::string input = r.answers.front(), other = out / "other";
            std::string name = input;
            if (std::string(kind) == "a link to it") {
                ASSERT_EQ(::symlink(input.c_str(), (name = other).c_str()), 0);
            } else if (std::string(kind) == "a second hard link of it") {
                ASSERT_EQ(::link(input.c_str(), (name = other).c_str()), 0);
            }
            const Bytes before = readFile(input);
            r.answers[r.answers.size() - r.outputPaths.size()] = name;
            r.click(c);
            EXPECT_EQ(r.s.backend.Messages().back(), uitext::reasonMessage(formats::Reason::OutputIsInput));
            EXPECT_EQ(r.s.backend.SaveDialogCount(), 1) << "refused right after the dialog that named it";
            expectCleanFailure(r, out.path(), input, before, kind);
            EXPECT_EQ(temporaries(r.in.path()), std::vector<std::string>{});
        }
    }
}

TEST(Faults, AnErrorThrownInsideAConversionLeavesNothingOpenAndNoOutput) {
    for (const auto& c : conversions()) {
        SCOPED_TRACE(c.name);
        TempDir out;
        FaultRun r(c, out.path());
        Bytes old = {'o', 'l', 'd'};
        writeFile(r.outputPaths.front(), old);
        int pumps = 0;
        r.s.backend.onPump = [&] {
            if (++pumps == 3) throw EInvalidOperation("Property value out of range");
        };
        r.click(c);
        ASSERT_EQ(r.s.backend.Errors(), std::vector<std::string>{"Property value out of range"});
        expectCleanFailure(r, out.path(), r.outputPaths.front(), old, "exception");
        for (size_t i = 1; i < r.outputPaths.size(); ++i) EXPECT_FALSE(fileExists(r.outputPaths[i]));
    }
}

struct Look {
    mode_t mode;
    uid_t owner;
    gid_t group;
    bool operator==(const Look&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Look& l) {
    return o << std::oct << l.mode << std::dec << " " << l.owner << ":" << l.group;
}
Look lookOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {st.st_mode & 07777, st.st_uid, st.st_gid};
}

TEST(Faults, ANameThatCannotBeLookedAtIsNeverTakenAsNew) {
    // Each row fails one look at the first output's name (or at an input given as the output),
    // at the dialog (1), when its temporary is made (2), or in the commit (3).
    for (const auto& c : conversions()) {
        const Landed landed = referenceRun(c);
        struct Row {
            std::string name;
            bool outputIsInput;
            int nthLook;
            int failingRename;
        };
        const std::vector<Row> rows = {
            {"at the dialog", false, 1, 0},          {"when its temporary is made", false, 2, 0},
            {"in the commit", false, 3, 0},          {"at the dialog, then a rename fails", false, 1, 2},
            {"an input's name, at the dialog", true, 1, 0},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(c.name) + ": " + row.name);
            TempDir out;
            FaultRun r(c, out.path());
            const std::vector<Bytes> older = placeOlderFiles(out.path(), landed);
            std::string looked = r.outputPaths.front();
            if (row.outputIsInput) r.answers[r.answers.size() - r.outputPaths.size()] = looked = r.answers.front();
            const Bytes inputBefore = readFile(r.answers.front());
            faults::reset();
            faults::inject("lstat", looked, EIO, row.nthLook);
            faults::failRenameNumber = row.failingRename;
            r.click(c);
            faults::reset();
            EXPECT_FALSE(r.s.backend.Finished());
            EXPECT_TRUE(toldAs(r.s.backend.Messages().back(), uitext::outputUnchecked(looked)));
            expectOlderFilesOnly(out.path(), landed, older);
            EXPECT_EQ(readFile(r.answers.front()), inputBefore);
        }
    }
}

TEST(Faults, RollBackGivesEveryOlderFileItsModeAndOwner) {
    // Older files with their own modes and owners; the temporaries take each one's mode, and a
    // rollback (through second links, or with links refused through the older files moved
    // aside) gives each its own back, or the conversion is refused before any name changes.
    if (::geteuid() != 0) GTEST_SKIP() << "owners can only be given as root";
    const Conversion& c = conversions()[4];  // 3 RAW data files and their header files
    const Landed landed = referenceRun(c);
    struct Row {
        std::string name;
        bool linksRefused;
        std::string failingCall;  // on the temporaries
        int failingNaming;        // linked: the nth rename; moved aside: the nth name's new link
        bool asNobody;
        bool finishes;
    };
    const std::vector<Row> rows = {
        {"linked, the last rename fails", false, "", int(landed.names.size()), false, false},
        {"moved aside, the last naming fails", true, "", int(landed.names.size()), false, false},
        {"moved aside, the second naming fails", true, "", 2, false, false},
        {"moved aside, no fault", true, "", 0, false, true},
        {"the temporary's mode cannot be given", false, "fchmod", 0, false, false},
        {"as another user, links refused, moved aside", true, "", 0, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir out;
        FaultRun r(c, out.path());
        std::vector<Bytes> older = placeOlderFiles(out.path(), landed);
        std::vector<Look> looks;
        for (size_t i = 0; i < landed.names.size(); ++i) {
            const std::string path = out / landed.names[i];
            const Look look{mode_t(i % 2 ? 0640 : 0604), uid_t(1000 + i), gid_t(2000 + i)};
            ASSERT_EQ(::chown(path.c_str(), look.owner, look.group), 0);
            ASSERT_EQ(::chmod(path.c_str(), look.mode), 0);
            looks.push_back(look);
        }
        faults::reset();
        if (row.linksRefused) faults::inject("link", formats::kHiddenNamePrefix, EPERM, 0);
        if (!row.failingCall.empty()) faults::inject(row.failingCall, "", EPERM, 0);
        if (row.linksRefused && row.failingNaming > 0) {
            faults::inject("linkat", out / landed.names[size_t(row.failingNaming - 1)], EIO, 1);
            faults::inject("renameat2", out / landed.names[size_t(row.failingNaming - 1)], EIO, 1);
        } else {
            faults::failRenameNumber = row.failingNaming;
        }
        bool finished = false;
        if (row.asNobody) {
            for (const std::string& folder : {out.path(), r.in.path()}) ::chmod(folder.c_str(), 0777);
            const int status = inChild([&] {
                if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) return 3;
                r.click(c);
                return r.s.backend.Finished() ? 0 : 1;
            });
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_NE(WEXITSTATUS(status), 3) << "could not become nobody";
            finished = WEXITSTATUS(status) == 0;
        } else {
            r.click(c);
            finished = r.s.backend.Finished();
        }
        faults::reset();
        EXPECT_EQ(finished, row.finishes);
        EXPECT_EQ(listFolder(out.path()), landed.names) << "nothing new, no second name left";
        for (size_t i = 0; i < landed.names.size(); ++i) {
            const std::string path = out / landed.names[i];
            EXPECT_EQ(readFile(path), row.finishes ? landed.contents[i] : older[i]) << landed.names[i];
            Look expected = looks[i];
            // New files, the older files' modes.
            if (row.finishes) expected.owner = expected.group = row.asNobody ? 65534 : 0;
            EXPECT_EQ(lookOf(path), expected) << landed.names[i];
        }
    }
}

TEST(Faults, AKillBeforeTheFirstRenameLeavesNothing) {
    // A RAW export syncs 6 outputs before any of them takes its name: killed at each sync, the
    // folder holds what it held, with no hidden name.
    const Conversion& c = conversions()[4];
    const Landed landed = referenceRun(c);
    for (bool olderFiles : {false, true}) {
        for (int sync = 1; sync <= int(landed.names.size()); ++sync) {
            SCOPED_TRACE(std::string(olderFiles ? "older files, " : "new names, ") + "killed at sync " + std::to_string(sync));
            TempDir out;
            FaultRun r(c, out.path());
            const std::vector<Bytes> older = olderFiles ? placeOlderFiles(out.path(), landed) : std::vector<Bytes>{};
            const int status = inChild([&] {
                faults::reset();
                faults::syncHookNumber = sync;
                faults::syncHook = [] { ::raise(SIGKILL); };
                r.click(c);
                return 0;
            });
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            if (olderFiles) {
                expectOlderFilesOnly(out.path(), landed, older);
            } else {
                EXPECT_EQ(listFolder(out.path()), std::vector<std::string>{});
            }
        }
    }
}

TEST(Faults, ASignalDuringTheSyncsStopsTheConversion) {
    const Conversion& c = conversions()[4];
    const Landed landed = referenceRun(c);
    for (int sync = 1; sync <= int(landed.names.size()); ++sync) {
        SCOPED_TRACE("a signal at sync " + std::to_string(sync));
        TempDir out;
        FaultRun r(c, out.path());
        const std::vector<Bytes> older = placeOlderFiles(out.path(), landed);
        faults::reset();
        faults::syncHookNumber = sync;
        faults::syncHook = [] { vcl::RequestInterrupt(SIGINT); };
        r.click(c);
        faults::reset();
        vcl::RequestInterrupt(0);
        EXPECT_FALSE(r.s.backend.Finished());
        expectOlderFilesOnly(out.path(), landed, older);
    }
}

TEST(Faults, TwoConversionsOnTheSameNamesNeverEndMixed) {
    // Two RAW exports of different files to the same six names, the first held between its
    // first and second rename while the second runs whole: every name ends with the second's.
    // The first is held until the second waits for the folders' lock, each step told through a
    // pipe, so the second meets the lock however slow the machine.
    const Conversion& c = conversions()[4];
    const Landed landed = referenceRun(c);
    TempDir in;
    writeFile(in / "first.qln", quillonFile(150, 100, 16, 3));
    Bytes body = readFile(in / "first.qln");
    for (size_t i = 512; i < body.size(); ++i) body[i] ^= 0x5a;  // another picture, same shape
    writeFile(in / "second.qln", body);
    // One export, alone in its process or in the test's; whether it finished. pump runs on
    // every ProcessMessages call.
    auto exportTo = [&](const std::string& input, const std::string& folder, std::function<void()> pump = {}) {
        ScriptedForm s;
        s.backend.onPump = std::move(pump);
        std::vector<std::optional<std::string>> answers = {input};
        for (const auto& o : c.outputs) answers.push_back(folder + "/" + o);
        s.click(s.form().Button4, answers);
        return s.backend.Finished();
    };
    auto tell = [](int fd) {
        const char one = 1;
        return ::write(fd, &one, 1) == 1;
    };
    auto heard = [](int fd) {
        char one = 0;
        return ::read(fd, &one, 1) == 1;
    };
    // A child told to go on after the parent went away is not to end the test program.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
    for (bool olderFiles : {false, true}) {
        SCOPED_TRACE(olderFiles ? "older files" : "new names");
        TempDir out, alone;
        if (olderFiles) placeOlderFiles(out.path(), landed);
        int holds[2], release[2];
        ASSERT_EQ(::pipe(holds), 0);
        ASSERT_EQ(::pipe(release), 0);
        static int holdsFd, releaseFd;
        holdsFd = holds[1];
        releaseFd = release[0];
        const pid_t slow = ::fork();
        if (slow == 0) {
            ::close(holds[0]);
            ::close(release[1]);
            faults::reset();
            faults::renameHookNumber = 2;
            faults::renameHook = [] {
                const char one = 1;
                (void)!::write(holdsFd, &one, 1);  // holding the folder's lock, one name changed
                char go = 0;
                (void)!::read(releaseFd, &go, 1);  // until told (or the parent is gone)
            };
            ::_exit(exportTo(in / "first.qln", out.path()) ? 0 : 1);
        }
        ::close(holds[1]);
        ::close(release[0]);
        EXPECT_TRUE(heard(holds[0])) << "the first conversion reached its second rename";
        ::close(holds[0]);
        // The second: once its outputs are synced, a pump can only be its wait for the lock.
        int waits[2];
        const bool piped = ::pipe(waits) == 0;
        const pid_t fast = piped ? ::fork() : -1;
        if (fast == 0) {
            ::close(waits[0]);
            ::close(release[1]);
            faults::reset();
            static int waitsFd;
            waitsFd = waits[1];
            const int status = exportTo(in / "second.qln", out.path(), [] {
                if (waitsFd < 0) return;
                for (const auto& e : faults::events())
                    if (e.kind == faults::Event::DataSynced) {
                        const char one = 1;
                        (void)!::write(waitsFd, &one, 1);
                        ::close(waitsFd);
                        waitsFd = -1;
                        return;
                    }
            }) ? 0 : 1;
            ::_exit(status);
        }
        if (piped) {
            ::close(waits[1]);
            EXPECT_TRUE(heard(waits[0])) << "the second conversion waited for the folder's lock";
            ::close(waits[0]);
        }
        EXPECT_TRUE(tell(release[1])) << "the first conversion went on";
        ::close(release[1]);
        int first = 0, second = 0;
        ASSERT_EQ(::waitpid(slow, &first, 0), slow);
        ASSERT_GT(fast, 0);
        ASSERT_EQ(::waitpid(fast, &second, 0), fast);
        EXPECT_TRUE(WIFEXITED(first) && WEXITSTATUS(first) == 0) << "the first";
        EXPECT_TRUE(WIFEXITED(second) && WEXITSTATUS(second) == 0) << "the second";
        ASSERT_TRUE(exportTo(in / "second.qln", alone.path()));
        ASSERT_EQ(listFolder(out.path()), listFolder(alone.path()));
        for (const auto& name : listFolder(out.path()))
            EXPECT_EQ(readFile(out / name), readFile(alone / name)) << name << " is the second conversion's";
    }
    ::sigaction(SIGPIPE, &before, nullptr);
}

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(Faults, WhatASuccessfulCommitCannotDoIsTold) {
    const Conversion& c = conversions()[4];
    const Landed landed = referenceRun(c);
    struct Row {
        std::string name;
        std::string call, nameHas;
        bool leavesSecondNames;
        int nth;  // the call that fails; 0: every one
        bool olderFiles = true;
        // No nameless files and no rename that refuses to replace: each new name is a second
        // link to its temporary, whose own name then goes.
        bool withoutNamelessFiles = false;
    };
    const std::vector<Row> rows = {
        {"second names cannot be removed", "unlink", formats::kHiddenNamePrefix, true, 0},
        // The last of three: the first two put the commit's record on the disk, and without
        // them no name would change.
        {"the folder cannot be synced", "fsync", "", false, 3},
        {"new names: the temporaries' names cannot be removed", "unlink", formats::kHiddenNamePrefix, true, 0, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir out;
        FaultRun r(c, out.path());
        if (row.olderFiles) placeOlderFiles(out.path(), landed);
        faults::reset();
        if (row.withoutNamelessFiles) {
            faults::inject("open O_TMPFILE", "", EOPNOTSUPP, 0);
            faults::inject("renameat2", "", EINVAL, 0);
        }
        faults::inject(row.call, row.nameHas.empty() ? std::filesystem::canonical(out.path()).string() : row.nameHas, EIO,
                       row.nth);
        r.click(c);
        faults::reset();
        ASSERT_TRUE(r.s.backend.Finished()) << "the outputs are in place: a success";
        for (size_t i = 0; i < landed.names.size(); ++i) EXPECT_EQ(readFile(out / landed.names[i]), landed.contents[i]);
        const auto& shown = r.s.backend.Messages();
        const auto finished = std::find(shown.begin(), shown.end(), uitext::kFinished);
        ASSERT_NE(finished, shown.end());
        const std::vector<std::string> told(finished + 1, shown.end());
        // Left: a second name per older file (or per new file, its temporary's), and the
        // commit's record.
        const size_t leftovers = landed.names.size() + 1;
        ASSERT_EQ(told.size(), row.leavesSecondNames ? leftovers : 1u) << "each told after the closing message";
        const auto left = temporaries(out.path());
        EXPECT_EQ(left.size(), row.leavesSecondNames ? leftovers : 0u);
        for (const auto& name : left) {
            // The commit's record and a temporary are told as temporaries, the rest as older
            // files' second names.
            const Bytes bytes = readFile(out / name);
            const std::string magic = "vqconv commit record";
            const bool record = bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
            const std::string expected = record || !row.olderFiles ? uitext::leftoverNotRemoved(out / name)
                                                                   : uitext::olderNameNotRemoved(out / name);
            EXPECT_NE(std::find(told.begin(), told.end(), expected), told.end()) << name;
            if (!record && !row.olderFiles) {
                // A second name of an output, not a copy.
                const auto same = std::find_if(landed.names.begin(), landed.names.end(), [&](const std::string& n) {
                    return inodeOf(out / n) == inodeOf(out / name);
                });
                EXPECT_NE(same, landed.names.end()) << name << " is a name of an output";
            }
        }
        if (!row.leavesSecondNames) {
            EXPECT_EQ(told.back(), uitext::folderNotSynced(std::filesystem::canonical(out.path()).string()));
        }
    }
}

TEST(Faults, AThreadThatCannotStartIsToldInWords) {
    for (const auto& c : conversions()) {
        SCOPED_TRACE(c.name);
        const Landed landed = referenceRun(c);
        TempDir out;
        FaultRun r(c, out.path());
        const std::vector<Bytes> older = placeOlderFiles(out.path(), landed);
        faults::reset();
        faults::inject("pthread_create", "", EAGAIN, 0);
        r.click(c);
        faults::reset();
        EXPECT_EQ(r.s.backend.Messages().back(), uitext::reasonMessage(formats::Reason::NoResource));
        EXPECT_EQ(r.s.backend.Errors(), std::vector<std::string>{});
        expectOlderFilesOnly(out.path(), landed, older);
    }
}

}  // namespace

namespace {

// Where a file is now among the folder's names (hidden ones included): "" when none holds it.
std::string nameHolding(const std::string& folder, const Bytes& bytes) {
    for (const auto& name : listFolder(folder))
        if (readFile(folder + "/" + name) == bytes) return name;
    return {};
}

// Holds a folder's commit lock in a process of its own, as another conversion would, until
// released: told through pipes, so the test waits on the holder, never on a clock.
class LockHolder {
public:
    explicit LockHolder(const std::string& folder) {
        int held[2], release[2];
        if (::pipe(held) != 0 || ::pipe(release) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(held[0]);
            ::close(release[1]);
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            const char one = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
            (void)!::write(held[1], &one, 1);
            char c;
            (void)!::read(release[0], &c, 1);  // until told, or the test ends
            ::_exit(0);
        }
        ::close(held[1]);
        ::close(release[0]);
        release_ = release[1];
        char one = 0;
        held_ = ::read(held[0], &one, 1) == 1 && one == 1;
        ::close(held[0]);
    }
    ~LockHolder() { release(); }
    bool held() const { return held_; }
    void release() {
        if (release_ < 0) return;
        ::close(release_);
        release_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

TEST(Faults, AWaitForAFolderAnotherConversionHoldsCanBeStopped) {
    // Another process holds the output folder's lock; the conversion waits for it after its last
    // sync, handling events. A signal during the wait (at once, or once the user has been told
    // why it waits) ends it with every name as it was; released, the wait ends in the commit.
    const Conversion& c = conversions()[4];
    const Landed landed = referenceRun(c);
    struct Row {
        std::string name;
        bool waitForNotice;  // the signal only once the wait is told
        bool released;       // the holder lets go instead of a signal
    };
    const std::vector<Row> rows = {
        {"a signal during the wait", false, false},
        {"a signal once the wait is told", true, false},
        {"the holder lets go", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir out;
        FaultRun r(c, out.path());
        const std::vector<Bytes> older = placeOlderFiles(out.path(), landed);
        LockHolder holder(out.path());
        ASSERT_TRUE(holder.held());
        bool synced = false;
        int pumpsWaiting = 0;
        faults::reset();
        faults::syncHookNumber = int(landed.names.size());
        static bool* lastSync;
        lastSync = &synced;
        faults::syncHook = [] { *lastSync = true; };
        const std::string notice = uitext::folderBusy(std::filesystem::canonical(out.path()).string());
        r.s.backend.onPump = [&] {
            if (!synced) return;
            ++pumpsWaiting;  // after the last sync, only the wait for the lock handles events
            const auto shown = r.s.backend.Messages();
            const bool told = std::find(shown.begin(), shown.end(), notice) != shown.end();
            if (row.released && pumpsWaiting == 5) holder.release();
            if (!row.released && (row.waitForNotice ? told : pumpsWaiting == 5)) vcl::RequestInterrupt(SIGTERM);
        };
        r.click(c);
        faults::reset();
        vcl::RequestInterrupt(0);
        EXPECT_GE(pumpsWaiting, 5) << "it waited, handling events";
        if (row.released) {
            ASSERT_TRUE(r.s.backend.Finished());
            for (size_t i = 0; i < landed.names.size(); ++i) EXPECT_EQ(readFile(out / landed.names[i]), landed.contents[i]);
        } else {
            EXPECT_FALSE(r.s.backend.Finished());
            expectOlderFilesOnly(out.path(), landed, older);
            const auto shown = r.s.backend.Messages();
            EXPECT_EQ(std::find(shown.begin(), shown.end(), notice) != shown.end(), row.waitForNotice);
        }
    }
}

TEST(Faults, OneFolderUnderTwoSpellingsIsLockedOnce) {
    // A RAW export whose first output goes to a folder and the others to the same folder through
    // a bind mount: one folder, one lock. (Before, it waited for its own lock for ever.)
    const Conversion& c = conversions()[4];
    const Landed landed = referenceRun(c);
    TempDir out;
    ASSERT_EQ(::mkdir((out / "real").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((out / "again").c_str(), 0755), 0);
    const int status = inChild([&] {
        // A private mount namespace: the bind mount is seen by this child only.
        if (::geteuid() != 0 && ::unshare(CLONE_NEWUSER) != 0) return 77;
        if (::unshare(CLONE_NEWNS) != 0) return 77;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
        if (::mount((out / "real").c_str(), (out / "again").c_str(), nullptr, MS_BIND, nullptr) != 0) return 77;
        ::alarm(60);  // a wait for its own lock ends the child, failing the test
        FaultRun r(c, out / "real");
        for (size_t i = 1; i < r.outputPaths.size(); ++i) {
            const std::string spelt = out / ("again/" + c.outputs[i]);
            r.answers[r.answers.size() - r.outputPaths.size() + i] = spelt;
        }
        r.click(c);
        return r.s.backend.Finished() ? 0 : 1;
    });
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no private mount namespace here (unshare or a bind mount refused): the test needs one";
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status) << " (SIGALRM: it waited on itself)";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(listFolder(out / "real"), landed.names);
}

TEST(Faults, AnInputNameThatCannotBeIdentifiedRefuses) {
    // A RAW import given its own first header file as the output: refused as an input, and
    // refused as well when that header file's identity cannot be learned.
    const Conversion& c = conversions()[2];
    for (bool statFails : {false, true}) {
        SCOPED_TRACE(statFails ? "the header file's stat fails" : "no fault");
        TempDir out;
        FaultRun r(c, out.path());
        const std::string header = r.answers.front() + ".hd1";
        r.answers.back() = header;
        const Bytes before = readFile(header);
        faults::reset();
        if (statFails) faults::inject("stat", header, EIO, 1);
        r.click(c);
        faults::reset();
        EXPECT_FALSE(r.s.backend.Finished());
        ASSERT_FALSE(r.s.backend.Messages().empty());
        EXPECT_TRUE(toldAs(r.s.backend.Messages().back(),
                           uitext::reasonMessage(statFails ? formats::Reason::ReadFailed : formats::Reason::OutputIsInput)));
        if (statFails) {
            EXPECT_EQ(linesAfter(r.s.backend.Messages().back(), uitext::reasonMessage(formats::Reason::ReadFailed)),
                      "\n" + header + ": " + formats::sys::failureText(EIO));
        }
        EXPECT_EQ(readFile(header), before);
        EXPECT_EQ(temporaries(r.in.path()), std::vector<std::string>{});
    }
}

std::vector<ino_t> inodesOf(const std::string& folder, const std::vector<std::string>& names) {
    std::vector<ino_t> inodes;
    for (const auto& name : names) inodes.push_back(inodeOf(folder + "/" + name));
    return inodes;
}

// An export over older files under every output name, ready to click.
struct ExportOverOlderFiles {
    const Conversion& c = conversions()[4];
    const Landed landed = referenceRun(c);
    TempDir out;
    FaultRun r{c, out.path()};
    const std::vector<Bytes> older = placeOlderFiles(out.path(), landed);
    const std::vector<ino_t> olderInodes = inodesOf(out.path(), landed.names);
    const std::string first = r.outputPaths.front();

    // After a rollback that could not put the first output's older file back: the run is told
    // as mixed, naming where that older file is; the first name holds the new file (holdsNew)
    // or nothing, and every other name its older file.
    void expectFirstNameUnrestored(bool holdsNew) {
        EXPECT_FALSE(r.s.backend.Finished());
        ASSERT_FALSE(r.s.backend.Messages().empty());
        const std::string shown = r.s.backend.Messages().back();
        const std::string mixed = uitext::reasonMessage(formats::Reason::OutputsMixed);
        ASSERT_EQ(shown.rfind(mixed, 0), 0u) << shown;
        const size_t at =
            size_t(std::find(landed.names.begin(), landed.names.end(), c.outputs.front()) - landed.names.begin());
        if (holdsNew) {
            EXPECT_EQ(readFile(first), landed.contents[at]) << "the new file stays";
        } else {
            EXPECT_FALSE(fileExists(first));
        }
        const std::string kept = nameHolding(out.path(), older[at]);
        ASSERT_FALSE(kept.empty()) << "the older file is whole under a hidden name";
        // The commit's record is named too: recover gives every older file back from it.
        const auto stopped = stoppedIn(out.path());
        ASSERT_EQ(stopped.size(), 1u) << "the record stays";
        const std::string record = std::filesystem::canonical(out.path()) / formats::baseNameOf(stopped[0].records[0]);
        EXPECT_EQ(linesAfter(shown, mixed),
                  "\n" + uitext::unrestoredLine(first, out / kept, holdsNew) + "\n" + uitext::recordKeptLine(record));
        for (size_t i = 0; i < landed.names.size(); ++i)
            if (i != at) {
                EXPECT_EQ(readFile(out / landed.names[i]), older[i]) << landed.names[i];
            }
        formats::Recovered done;
        ASSERT_TRUE(formats::recover(stopped[0], done));
        EXPECT_FALSE(done.madeNew);
        for (size_t i = 0; i < landed.names.size(); ++i)
            EXPECT_EQ(inodeOf(out / landed.names[i]), olderInodes[i]) << landed.names[i] << " holds its older file, as itself";
        EXPECT_EQ(temporaries(out.path()), std::vector<std::string>{}) << "nothing hidden left after recover";
    }
};

TEST(Faults, ARollbackThatFailsNamesEveryNameHoldingANewFile) {
    // The last output's rename fails, then the rollback's rename of the first: the first name
    // holds its new file, and the message says so and where its older file is.
    ExportOverOlderFiles e;
    faults::reset();
    faults::failRenameNumber = int(e.landed.names.size());  // the last output's
    faults::inject("rename", e.first, EIO, 2);  // its first rename puts the output in place
    e.r.click(e.c);
    faults::reset();
    e.expectFirstNameUnrestored(true);
}

TEST(Faults, AFolderThatCannotBeReadIsRefusedBeforeAnyByteIsWritten) {
    // A drop box (1733): files can be made in it, but the folder cannot be read, nor locked.
    for (const auto& c : conversions()) {
        SCOPED_TRACE(c.name);
        TempDir out;
        const std::string folder = out / "dropbox";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 01733), 0);
        ::chmod(out.path().c_str(), 0755);
        FaultRun r(c, folder);
        for (const std::string& input : r.answers) ::chmod(input.c_str(), 0644);
        for (const std::string& input : r.answers) ::chmod((input + ".hd1").c_str(), 0644);
        ::chmod(r.in.path().c_str(), 0755);
        unprivileged([&] {
            r.click(c);
            EXPECT_FALSE(r.s.backend.Finished());
            ASSERT_FALSE(r.s.backend.Messages().empty());
            EXPECT_TRUE(toldAs(r.s.backend.Messages().back(), uitext::reasonMessage(formats::Reason::OutputFolderUnreadable)));
        });
        EXPECT_EQ(listFolder(folder), std::vector<std::string>{}) << "not a byte written";
    }
}

TEST(Faults, AStopWhileAnOlderFileCannotStepBackIsToldAsMixed) {
    // Links refused, every older file steps aside; a stop is asked for meanwhile, and the first
    // one cannot step back: the run ends as a failed rollback, naming where that file is, not
    // as a stop that changed nothing.
    ExportOverOlderFiles e;
    faults::reset();
    faults::inject("link", formats::kHiddenNamePrefix, EMLINK, 0);
    faults::hiddenNameHook = [] { vcl::RequestInterrupt(SIGTERM); };
    faults::inject("rename", e.first, EIO, 1);  // the first name's older file stepping back
    e.r.click(e.c);
    faults::reset();
    vcl::RequestInterrupt(0);
    e.expectFirstNameUnrestored(false);
}

TEST(Faults, AnOlderFileThatCannotBeLinkedIsKeptAsItself) {
    // Links refused: each older file steps aside under its hidden name and steps back on a
    // rollback, the same file (inode, extended attribute, access control list, mtime); killed
    // at any rename, every older file is whole under its own name or its hidden one.
    const Conversion& c = conversions()[4];
    const Landed landed = referenceRun(c);
    const int names = int(landed.names.size());
    const std::string aclEntry = "user:1234:r--";
    bool acls = true;
    for (int k = 1; k <= names; ++k) {
        for (bool killed : {false, true}) {
            // The name's older file is away: the output takes the name by a new link.
            SCOPED_TRACE((killed ? "killed at naming " : "naming fails: ") + std::to_string(k));
            TempDir out;
            FaultRun r(c, out.path());
            const std::vector<Bytes> older = placeOlderFiles(out.path(), landed);
            std::vector<ino_t> inodes;
            for (const auto& name : landed.names) {
                const std::string path = out / name;
                (void)::setxattr(path.c_str(), "user.kept", "yes", 3, 0);
                if (acls && std::system(("setfacl -m u:1234:r '" + path + "' 2>/dev/null").c_str()) != 0) {
                    acls = false;
                    std::cout << "access control lists not checked: setfacl is missing or this file system "
                                 "refuses them\n";
                }
                struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
                ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
                inodes.push_back(inodeOf(path));
            }
            const int status = inChild([&] {
                faults::reset();
                faults::inject("link", formats::kHiddenNamePrefix, EMLINK, 0);
                if (killed) {
                    faults::renameHookNumber = k;
                    faults::renameHook = [] { ::raise(SIGKILL); };
                } else {
                    // A new file takes its name by a link from having none, or, where it waits
                    // under a hidden name for the commit's record, by a rename.
                    faults::inject("linkat", out / landed.names[size_t(k - 1)], EIO, 1);
                    faults::inject("renameat2", out / landed.names[size_t(k - 1)], EIO, 1);
                }
                r.click(c);
                return r.s.backend.Finished() ? 0 : 1;
            });
            if (killed) {
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
                for (size_t i = 0; i < landed.names.size(); ++i) {
                    const std::string at = nameHolding(out.path(), older[i]);
                    EXPECT_FALSE(at.empty()) << landed.names[i] << "'s older file is whole somewhere";
                    if (!at.empty()) {
                        EXPECT_EQ(inodeOf(out / at), inodes[i]) << "the same file";
                    }
                }
                // The record accounts for every older file moved aside: recover puts each back
                // under its own name, as itself.
                const auto stopped = stoppedIn(out.path());
                ASSERT_EQ(stopped.size(), 1u);
                formats::Recovered done;
                ASSERT_TRUE(formats::recover(stopped[0], done));
                EXPECT_FALSE(done.madeNew);
                EXPECT_EQ(inodesOf(out.path(), landed.names), inodes) << "every name holds its older file";
                EXPECT_EQ(temporaries(out.path()), std::vector<std::string>{});
                continue;
            }
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 1);
            expectOlderFilesOnly(out.path(), landed, older);
            for (size_t i = 0; i < landed.names.size(); ++i) {
                const std::string path = out / landed.names[i];
                EXPECT_EQ(inodeOf(path), inodes[i]) << landed.names[i] << " is the same file";
                char value[8] = {};
                if (::getxattr(path.c_str(), "user.kept", value, sizeof value) >= 0) {
                    EXPECT_STREQ(value, "yes");
                }
                if (acls) {
                    EXPECT_NE(aclOf(path).find(aclEntry), std::string::npos) << landed.names[i] << " keeps its ACL";
                }
                struct stat st {};
                ::stat(path.c_str(), &st);
                EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << landed.names[i];
            }
        }
    }
}

}  // namespace

namespace {

TEST(Faults, ATemporaryIsReadableByItsOwnerOnlyUntilItIsInPlace) {
    // While the outputs are written, each temporary (nameless, or hidden beside its name) is
    // open to its owner only, over an older file open to all and under a new name alike; in
    // place, it has the older file's mode, or a new file's.
    const Conversion& c = conversions()[4];
    const Landed landed = referenceRun(c);
    for (bool olderFiles : {false, true}) {
        SCOPED_TRACE(olderFiles ? "older files, 0644" : "new names");
        TempDir out;
        FaultRun r(c, out.path());
        if (olderFiles) {
            placeOlderFiles(out.path(), landed);
            for (const auto& name : landed.names) ::chmod((out / name).c_str(), 0644);
        }
        const std::string folder = std::filesystem::canonical(out.path()).string();
        std::vector<mode_t> seen;
        r.s.backend.onPump = [&] {
            std::error_code ec;
            for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
                const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
                if (target.rfind(folder + "/", 0) != 0) continue;
                struct stat st {};
                if (::stat(fd.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) seen.push_back(st.st_mode & 07777);
            }
        };
        const mode_t umask = ::umask(022);
        r.click(c);
        ::umask(umask);
        ASSERT_TRUE(r.s.backend.Finished());
        ASSERT_FALSE(seen.empty()) << "a temporary was seen while written";
        for (mode_t mode : seen) EXPECT_EQ(mode, 0600u);
        for (const auto& name : landed.names) EXPECT_EQ(lookOf(out / name).mode, 0644u) << name;
    }
}

}  // namespace
