// Two programs committing into one folder on Windows: the folder's lock is a mutex named after
// the folder's identity, so a conversion whose outputs go to a folder another process holds the
// lock of (under any spelling of the folder) waits, renaming nothing, and commits once the other
// lets go; a signal (a console's Ctrl-C) during the wait ends it with every name as it was.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "formats/file_io.h"
#include "formats/wide.h"
#include "support/export_fixture.h"
#include "support/faults.h"
#include "support/support.h"
#include "vcl/vcl.h"

namespace {

// Holds a folder's commit lock in a process of its own (folder_lock_holder.exe), as another
// conversion would, until released: told through its standard output and input, so the test
// waits on the holder, never on a clock.
class LockHolder {
public:
    explicit LockHolder(const std::string& folder) {
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE heldRead = nullptr, heldWrite = nullptr, releaseRead = nullptr;
        if (!::CreatePipe(&heldRead, &heldWrite, &inherited, 0)) return;
        if (!::CreatePipe(&releaseRead, &release_, &inherited, 0)) {
            ::CloseHandle(heldRead);
            ::CloseHandle(heldWrite);
            release_ = nullptr;
            return;
        }
        // The holder inherits only its own ends.
        ::SetHandleInformation(heldRead, HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation(release_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = releaseRead;
        start.hStdOutput = heldWrite;
        start.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        std::wstring command = L"\"" + formats::widen(VQCONV_LOCK_HOLDER) + L"\" \"" + formats::widen(folder) + L"\"";
        PROCESS_INFORMATION process{};
        // Under load Wine now and then fails to start a process (ERROR_INTERNAL_ERROR); it is
        // started again, as runCli does.
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                                 &process)) {
                ::CloseHandle(process.hThread);
                process_ = process.hProcess;
                break;
            }
            if (::GetLastError() != ERROR_INTERNAL_ERROR) break;
            ::Sleep(200);
        }
        ::CloseHandle(heldWrite);
        ::CloseHandle(releaseRead);
        char said = 0;
        DWORD n = 0;
        held_ = process_ && ::ReadFile(heldRead, &said, 1, &n, nullptr) && n == 1 && said == '1';
        ::CloseHandle(heldRead);
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool held() const { return held_; }
    bool released() const { return !release_; }
    void release() {
        if (release_) ::CloseHandle(release_);
        release_ = nullptr;
        if (process_) {
            ::WaitForSingleObject(process_, 30000);
            ::CloseHandle(process_);
        }
        process_ = nullptr;
    }

private:
    HANDLE release_ = nullptr;
    HANDLE process_ = nullptr;
    bool held_ = false;
};

std::string withBackslashes(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// The same folder spelt otherwise: its ASCII letters in the other case, '\' as '/'.
std::string otherCaseWithSlashes(std::string path) {
    for (char& c : path) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        else if (c == '\\') c = '/';
    }
    return path;
}

int countOf(const std::vector<faults::Event>& events, faults::Event::Kind kind) {
    return static_cast<int>(
        std::count_if(events.begin(), events.end(), [&](const faults::Event& e) { return e.kind == kind; }));
}

// Whether a message is the notice of a wait for a folder's lock; the folder it names.
bool isWaitNotice(const std::string& shown, std::string& folder) {
    const std::string head = "注意\n別の変換がフォルダ ", tail = " に書き込んでいます。終わるまで待ちます";
    if (shown.size() <= head.size() + tail.size() || shown.rfind(head, 0) != 0 ||
        shown.compare(shown.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    folder = shown.substr(head.size(), shown.size() - head.size() - tail.size());
    return true;
}

TEST(WindowsFolderLock, ACommitWaitsForAnotherProcessHoldingItsFolderUnderAnySpelling) {
    // An 8-bit export of three channels into a folder holding an older file at each name. The
    // holder takes the folder's lock under one spelling; the export, given another, syncs its
    // outputs and then waits, handling events. While it waits no name may change; the holder
    // letting go ends the wait in the commit, a signal ends it with every older file in place.
    const formats::QuillonHeader shape{37, 9, 8, 3};
    const std::vector<std::string> names = {"c1.bmp", "c2.bmp", "c3.bmp"};
    enum class Ending { Released, Signal, SignalOnceTold };
    struct Row {
        const char* name;
        std::string (*holderSpelling)(std::string);
        Ending ending;
    };
    const Row rows[] = {
        {"backslashes, the holder lets go", withBackslashes, Ending::Released},
        {"the other letter case and slashes, the holder lets go", otherCaseWithSlashes, Ending::Released},
        {"the \\\\?\\ form, the holder lets go", [](std::string p) { return "\\\\?\\" + withBackslashes(p); },
         Ending::Released},
        {"the other letter case, Ctrl-C during the wait", otherCaseWithSlashes, Ending::Signal},
        {"backslashes, a signal once the user is told of the wait", withBackslashes, Ending::SignalOnceTold},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir in, out;
        writeFile(in / "in.qln", quillonFile(shape));
        std::vector<Bytes> older;
        for (const auto& name : names) {
            const std::string text = "older " + name;
            older.emplace_back(text.begin(), text.end());
            writeFile(out / name, older.back());
        }
        LockHolder holder(row.holderSpelling(out.path()));
        ASSERT_TRUE(holder.held()) << "the holder took the lock of " << row.holderSpelling(out.path());

        ScriptedForm s;
        faults::reset();
        int pumpsWaiting = 0;
        int renamedWhileHeld = -1;
        bool olderWhileHeld = false;
        bool told = false;
        std::string toldFolder;
        s.backend.onPump = [&] {
            const auto events = faults::events();
            // Once every output is flushed, only the wait for the folder's lock handles events.
            if (countOf(events, faults::Event::DataSynced) < int(names.size()) || holder.released()) return;
            ++pumpsWaiting;
            for (const auto& shown : s.backend.Messages()) told = isWaitNotice(shown, toldFolder) || told;
            const bool last = row.ending == Ending::SignalOnceTold ? told : pumpsWaiting == 5;
            if (!last) return;
            renamedWhileHeld = countOf(events, faults::Event::Renamed);
            olderWhileHeld = true;
            for (size_t i = 0; i < names.size(); ++i)
                olderWhileHeld = olderWhileHeld && readFile(out / names[i]) == older[i];
            if (row.ending == Ending::Released) holder.release();
            else vcl::RequestInterrupt(SIGINT);
        };
        std::vector<std::optional<std::string>> answers = {in / "in.qln"};
        for (const auto& name : names) answers.push_back(out / name);
        s.click(s.form().Button4, answers);
        s.backend.onPump = nullptr;
        vcl::RequestInterrupt(0);
        faults::reset();
        holder.release();

        EXPECT_GE(pumpsWaiting, 5) << "it waited for the lock, handling events";
        EXPECT_EQ(renamedWhileHeld, 0) << "no name changed while the other process held the lock";
        EXPECT_TRUE(olderWhileHeld) << "every older file in place while the other process held the lock";
        EXPECT_EQ(told, row.ending == Ending::SignalOnceTold) << "the user told of the wait after 3 s, not before";
        if (told) {
            formats::FileId shown, folder;
            const bool same = formats::identify(toldFolder, shown) && formats::identify(out.path(), folder);
            EXPECT_TRUE(same && shown == folder) << "the notice names the output folder: " << toldFolder;
        }
        if (row.ending == Ending::Released) {
            EXPECT_TRUE(s.backend.Finished());
            for (uint32_t c = 0; c < names.size(); ++c)
                EXPECT_EQ(readFile(out / names[c]), expectedBitmap(shape.pixelCount, shape.lineCount, c)) << names[c];
            EXPECT_EQ(out.list(), names) << "no temporary left";
        } else {
            EXPECT_FALSE(s.backend.Finished());
            EXPECT_EQ(out.list(), names) << "no new name, no temporary left";
            for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(readFile(out / names[i]), older[i]) << names[i];
        }
    }
}

}  // namespace
