// vqconv-cli when things go wrong around the conversion: a signal part way through, an input
// that cannot be opened, messages that cannot be written.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "convert/messages.h"
#include "formats/commit_record.h"
#include "formats/hidden_names.h"
#include "formats/path_names.h"
#include "formats/quillon.h"
#include "formats/raw.h"
#include "support/support.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VQCONV_UNDER_TSAN 1
#endif
#endif

namespace {

#ifdef VQCONV_UNDER_TSAN
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

// In a forked child: becomes vqconv-cli with these arguments (status 127 when it cannot).
[[noreturn]] void execCli(const std::vector<std::string>& args) {
    std::vector<std::string> copies = args;
    std::string program = VQCONV_CLI;
    std::vector<char*> argv = {program.data()};
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

// Starts vqconv-cli with its output thrown away; the caller waits for it.
pid_t startCli(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        execCli(args);
    }
    return pid;
}

// Whether the process holds a file open for writing in the folder: its output, nameless or not.
bool writingInto(pid_t pid, const std::string& folder) {
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (target.rfind(folder + "/", 0) == 0 && target.find(".raw") == std::string::npos) return true;
    }
    return false;
}

// Whether the signal is in one of the masks of the process's status in /proc ("SigPnd:",
// "ShdPnd:": waiting to be delivered; "SigCgt:": taken by a handler), in any of its threads.
bool signalIn(pid_t pid, std::initializer_list<const char*> fields, int signal) {
    const unsigned long long bit = 1ULL << (signal - 1);
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            for (const char* field : fields)
                if (line.rfind(field, 0) == 0 && (std::stoull(line.substr(std::strlen(field)), nullptr, 16) & bit))
                    return true;
    }
    return false;
}

TEST(CliFailures, ASignalPartWayLeavesNothingBehind) {
    struct Case {
        const char* name;
        int signal;
        int exitCode;  // -1: killed by the signal
        bool toMainThread = false;  // sent to that thread alone (a debugger, pthread_kill, tgkill)
    } cases[] = {
        {"SIGINT (Ctrl-C)", SIGINT, 130},
        {"SIGTERM", SIGTERM, 128 + SIGTERM},
        {"SIGHUP", SIGHUP, 128 + SIGHUP},
        {"SIGKILL", SIGKILL, -1},
        {"SIGTERM to the main thread", SIGTERM, 128 + SIGTERM, true},
        {"SIGINT to the main thread", SIGINT, 130, true},
    };
    TempDir in;
    // 1 GiB of samples without a byte on the disk: long enough to be caught part way.
    const std::string raw = in / "big.raw";
    writeText(formats::rawHeaderName(raw), formats::formatRawHeader(32768, 16384, 2));
    ASSERT_EQ(::truncate((writeText(raw, ""), raw).c_str(), off_t(32768) * 16384 * 2), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ThreadSanitizer runs an asynchronous handler only once the thread the signal landed on
        // reaches a call it intercepts, and a thread busy in the conversion may not: there, only
        // signals to the process are tried.
        if (c.toMainThread && kUnderThreadSanitizer) continue;
        TempDir out;
        writeText(out / "out.qln", "older");
        const pid_t pid = startCli({"raw", "-q", "-o", out / "out.qln", raw});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!writingInto(pid, out.path()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(writingInto(pid, out.path())) << "the conversion never started writing";
        if (c.toMainThread)
            ASSERT_EQ(::syscall(SYS_tgkill, pid, pid, c.signal), 0);
        else
            ::kill(pid, c.signal);
        int status = 0;
        if (kUnderThreadSanitizer) {
            // ThreadSanitizer holds an asynchronous signal back until the thread it landed on
            // calls into its runtime, and it can lose one there: once, a run went through all of
            // its 1 GiB and ended 0 with no handler run. There the signal is sent again until the
            // program ends; whichever send is taken must still leave nothing behind.
            while (::waitpid(pid, &status, WNOHANG) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                ::kill(pid, c.signal);
            }
        } else {
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        }
        if (c.exitCode < 0) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        }
        EXPECT_EQ(out.list(), std::vector<std::string>{"out.qln"}) << "no temporary file, nothing new";
        EXPECT_EQ(readFile(out / "out.qln"), Bytes({'o', 'l', 'd', 'e', 'r'}));
    }
}

TEST(CliFailures, ASilentEndNamesTheFileThatCouldNotBeOpened) {
    TempDir dir;
    writeText(dir / "r", "data without its header file");
    struct Case {
        std::vector<std::string> args;
        std::string missing;
    } cases[] = {
        {{"raw", "-o", dir / "o.qln", dir / "r"}, dir / "r.hd1"},
        {{"bmp8", "-o", dir / "o.qln", dir / "missing.bmp"}, dir / "missing.bmp"},
        {{"bmp24", "-o", dir / "o.qln", dir / "missing.bmp"}, dir / "missing.bmp"},
        {{"export", dir / "missing.qln", dir / "a.bmp"}, dir / "missing.qln"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const CliResult r = runCli(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "エラー\n入力ファイルを開けません: " + c.missing + "\n");
        EXPECT_EQ(dir.list(), std::vector<std::string>{"r"});
    }
}

// Runs vqconv-cli with stdout as given (a full device, closed, a pipe nobody reads), stderr
// captured; its exit status (-1 for a signal) and what it said on stderr.
std::pair<int, std::string> runWithStdout(const std::string& kind, const std::vector<std::string>& args,
                                          const std::string& errPath, const std::vector<int>& ignored = {}) {
    int pipeEnds[2] = {-1, -1};
    if (kind == "a closed pipe") {
        if (::pipe(pipeEnds) != 0) return {-2, {}};
        // Its reading end is closed before the program starts: none can read what it writes.
        ::close(pipeEnds[0]);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);  // before 1 can be free
        if (kind == "a full device") {
            ::dup2(::open("/dev/full", O_WRONLY), 1);
        } else if (kind == "closed") {
            ::close(1);
        } else if (kind == "a closed pipe") {
            ::dup2(pipeEnds[1], 1);
        } else {
            ::dup2(::open("/dev/null", O_WRONLY), 1);
        }
        for (int signal : ignored) std::signal(signal, SIG_IGN);
        execCli(args);
    }
    if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const Bytes err = readFile(errPath);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(err.begin(), err.end())};
}

TEST(CliFailures, StdoutThatCannotBeWrittenNeverMakesTheStatusLie) {
    // The imports write only the closing message to stdout: once it is due the output is in
    // place, so losing it is told and the run succeeds. An export writes its channel lines
    // first: losing one stops the conversion before anything changes.
    TempDir dir;
    writeText(dir / "r", std::string(12, 'x'));
    writeText(dir / "r.hd1", formats::formatRawHeader(3, 2, 2));
    ASSERT_EQ(runCli({"raw", "-q", "-o", dir / "q.qln", dir / "r"}).exitCode, 0);
    struct Command {
        std::vector<std::string> args;
        std::string output;
        bool landsAnyway;
    };
    const std::vector<Command> commands = {
        {{"raw", "-o", dir / "o.qln", dir / "r"}, dir / "o.qln", true},
        {{"export", dir / "q.qln", dir / "o.raw"}, dir / "o.raw", false},
    };
    for (const std::string kind : {"a full device", "closed", "a closed pipe"}) {
        for (const auto& c : commands) {
            SCOPED_TRACE(kind + ", " + c.args.front());
            writeText(c.output, "older");
            const auto [status, err] = runWithStdout(kind, c.args, dir / "err");
            EXPECT_EQ(status, c.landsAnyway ? 0 : 1);
            EXPECT_EQ(err, std::string(c.landsAnyway ? uitext::kFinishedNotWritten : uitext::reasonMessage(formats::Reason::MessageNotWritten)) + "\n");
            EXPECT_EQ(readFile(c.output) == Bytes({'o', 'l', 'd', 'e', 'r'}), !c.landsAnyway);
            ::unlink((dir / "err").c_str());
        }
    }
}

TEST(CliFailures, ASignalIgnoredAtTheStartStaysIgnored) {
    TempDir in;
    const std::string raw = in / "big.raw";
    writeText(formats::rawHeaderName(raw), formats::formatRawHeader(32768, 16384, 2));
    ASSERT_EQ(::truncate((writeText(raw, ""), raw).c_str(), off_t(32768) * 16384 * 2), 0);
    struct Case {
        const char* name;
        int ignored, stoppedBy;
    } cases[] = {{"SIGHUP (nohup)", SIGHUP, SIGINT}, {"SIGINT (a background job)", SIGINT, SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::signal(c.ignored, SIG_IGN);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            std::string program = VQCONV_CLI, cmd = "raw", q = "-q", o = "-o", output = out / "out.qln", input = raw;
            char* argv[] = {program.data(), cmd.data(), q.data(), o.data(), output.data(), input.data(), nullptr};
            ::execv(program.c_str(), argv);
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!writingInto(pid, out.path()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(writingInto(pid, out.path()));
        ::kill(pid, c.ignored);
        // The signal gone: thrown away at once, as an ignored one is, or delivered.
        const auto sent = std::chrono::steady_clock::now();
        while (signalIn(pid, {"SigPnd:", "ShdPnd:"}, c.ignored) &&
               std::chrono::steady_clock::now() - sent < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        int status = 0;
        bool running = ::waitpid(pid, &status, WNOHANG) == 0;
        // Taken by a handler the conversion should not have: that stop is left to end it, and
        // its status tells.
        if (running && signalIn(pid, {"SigCgt:"}, c.ignored)) {
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            running = false;
        }
        // Still converting, and stopped by the next signal; or done by now, with success.
        if (running) {
            ::kill(pid, c.stoppedBy);
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        }
        ASSERT_TRUE(WIFEXITED(status));
        const int code = WEXITSTATUS(status);
        EXPECT_NE(code, 128 + c.ignored) << "stopped by the ignored signal";
        EXPECT_TRUE(code == 0 || (running && code == 128 + c.stoppedBy)) << code;
        EXPECT_EQ(out.list(), code == 0 ? std::vector<std::string>{"out.qln"} : std::vector<std::string>{});
    }
}


TEST(CliFailures, ASignalWhileWaitingForAFolderEndsWithNothingChanged) {
    // Another process holds the output folder's lock (as another conversion would) until told
    // through a pipe; the conversion waits, says so on stderr after a few seconds, and a signal
    // then ends it with the usual status and nothing changed.
    struct Case {
        const char* name;
        int signal;
    } cases[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    TempDir in;
    const std::string raw = in / "a.raw";
    writeText(formats::rawHeaderName(raw), formats::formatRawHeader(64, 32, 2));
    writeText(raw, std::string(64 * 32 * 2, 'x'));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        writeText(out / "out.qln", "older");
        int held[2], release[2], err[2];
        ASSERT_EQ(::pipe(held), 0);
        ASSERT_EQ(::pipe(release), 0);
        ASSERT_EQ(::pipe(err), 0);
        const pid_t holder = ::fork();
        if (holder == 0) {
            const int fd = ::open(out.path().c_str(), O_RDONLY | O_DIRECTORY);
            const char one = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
            (void)!::write(held[1], &one, 1);
            char answer;
            ::close(release[1]);
            (void)!::read(release[0], &answer, 1);
            ::_exit(0);
        }
        ::close(release[0]);
        char one = 0;
        ASSERT_EQ(::read(held[0], &one, 1), 1);
        ASSERT_EQ(one, 1) << "the holder took the lock";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(err[1], 2);
            ::close(err[0]);
            execCli({"raw", "-q", "-o", out / "out.qln", raw});
        }
        ::close(err[1]);
        // Read stderr until the wait is told.
        std::string said;
        char buffer[256];
        ssize_t n = 0;
        while (said.find("別の変換がフォルダ") == std::string::npos && (n = ::read(err[0], buffer, sizeof buffer)) > 0)
            said.append(buffer, size_t(n));
        EXPECT_NE(said.find("注意\n別の変換がフォルダ " + std::filesystem::canonical(out.path()).string() + " に書き込んでいます"),
                  std::string::npos) << said;
        ::kill(pid, c.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(err[0]);
        ::close(release[1]);
        ::waitpid(holder, nullptr, 0);
        ::close(held[0]);
        ::close(held[1]);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
        EXPECT_EQ(out.list(), std::vector<std::string>{"out.qln"}) << "no temporary file, nothing new";
        EXPECT_EQ(readText(out / "out.qln"), "older");
    }
}

TEST(CliFailures, AFileErrorNamesTheFileAndTheCause) {
    // The refusal's own text, then the file and the cause on a line of their own.
    TempDir dir;
    writeText(dir / "a.raw.hd1", formats::formatRawHeader(4, 2, 2));
    writeText(dir / "a.raw", "abcdefghabcdefgh");
    ::chmod(dir.path().c_str(), 0755);
    ::chmod((dir / "a.raw").c_str(), 0644);
    ::chmod((dir / "a.raw.hd1").c_str(), 0644);
    ASSERT_EQ(::mkdir((dir / "locked").c_str(), 0555), 0);
    ASSERT_EQ(::mkdir((dir / "dropbox").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "dropbox").c_str(), 01733), 0);
    struct Case {
        const char* name;
        std::string output;
        std::string said;
    } cases[] = {
        {"a missing folder", dir / "none/o.qln",
         "エラー\n出力ファイルを作成できません\n" + dir / "none" + ": フォルダがありません\n"},
        {"a folder without write permission", dir / "locked/o.qln",
         "エラー\n出力ファイルを作成できません\n" + dir / "locked/o.qln" + ": アクセス権がありません\n"},
        {"a drop box", dir / "dropbox/o.qln",
         "エラー\n出力先のフォルダは読み取りが許可されていないため、出力ファイルを作成できません\n" +
             std::filesystem::canonical(dir / "dropbox").string() + ": アクセス権がありません\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unprivileged([&] {
            const CliResult r = runCli({"raw", "-o", c.output, dir / "a.raw"});
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, c.said);
        });
    }
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"a.raw", "a.raw.hd1", "dropbox", "locked"}));
}

TEST(CliFailures, ARollbackThatFailsExits3NamingEveryNameAndItsOlderFile) {
    // A 3-channel RAW export over six older files: the sixth rename fails, and so does every
    // rename after it (the rollback's), under strace. Each of the five names that hold a new
    // file is named with the hidden name that holds its older file, whole.
    if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed: it fails the renames";
    TempDir dir;
    writeText(dir / "b1.hd1", formats::formatRawHeader(5, 2, 2));
    writeText(dir / "b1", std::string(20, 'x'));
    ASSERT_EQ(runCli({"raw", "-q", "-o", dir / "in.qln", dir / "b1", dir / "b1", dir / "b1"}).exitCode, 0);
    const std::vector<std::string> names = {"r1", "r1.hd1", "r2", "r2.hd1", "r3", "r3.hd1"};
    for (const auto& n : names) writeText(dir / n, "older " + n);
    const std::string errPath = dir / "err";
    // LeakSanitizer cannot run under ptrace: the sanitizer build checks this run without it.
    const std::string command = "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" "
                                "strace -f -qq -o /dev/null -e trace=rename -e inject=rename:error=EIO:when=6+ " +
                                std::string(VQCONV_CLI) + " export -q " + dir / "in.qln" + " " + dir / "r1" + " " +
                                dir / "r2" + " " + dir / "r3" + " 2> " + errPath;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    const std::string said = readText(errPath);
    ::unlink(errPath.c_str());
    EXPECT_EQ(said.rfind(std::string(uitext::reasonMessage(formats::Reason::OutputsMixed)) + "\n", 0), 0u) << said;
    int holdingNew = 0;
    for (const auto& n : names) {
        const std::string text = readText(dir / n);
        if (text == "older " + n) continue;
        ++holdingNew;
        const std::string line = dir / n + ": 新しいファイルのままです。元のファイルは ";
        const size_t at = said.find(line);
        ASSERT_NE(at, std::string::npos) << n << " is named: " << said;
        const size_t end = said.find(" にあります", at);
        const std::string older = said.substr(at + line.size(), end - at - line.size());
        EXPECT_EQ(readText(older), "older " + n) << older;
    }
    EXPECT_EQ(holdingNew, 5);
}

}  // namespace

namespace {

formats::FileId idOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return {uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

// A folder where a commit of two outputs stopped, as the transaction leaves it: r1 already new,
// r2 (or another second name) still old with its new file waiting under a hidden name (or, finished, both new); each older
// file kept under a second name, and the record naming every file by identity. With a second
// folder, r2 lies in the folder "b" inside the first, and each folder has its record.
struct StoppedCommitFolder {
    TempDir dir;
    std::string folder = std::filesystem::canonical(dir.path()).string();
    std::string folder2;
    // Hidden names as a commit gives them, each spelt by bits of its own.
    std::string older1, older2, new1, new2, record, record2;
    formats::RecordText text;
    std::string hidden(const std::string& in, uint64_t bits) const { return formats::hiddenNameBeside(in + "/r", bits); }
    std::string second;
    explicit StoppedCommitFolder(bool bothNew, bool twoFolders = false, std::string secondName = "r2")
        : second(std::move(secondName)) {
        folder2 = folder;
        if (twoFolders) {
            folder2 = folder + "/b";
            EXPECT_EQ(::mkdir(folder2.c_str(), 0755), 0);
        }
        older1 = hidden(folder, 1), new1 = hidden(folder, 3), record = hidden(folder, 5);
        older2 = hidden(folder2, 2), new2 = hidden(folder2, 4), record2 = hidden(folder2, 6);
        writeText(folder + "/r1", "older r1");
        writeText(folder2 + "/" + second, "older r2");
        writeText(new1, "new r1");
        writeText(new2, "new r2");
        text.id = "5eed";
        text.folders = {{".", idOf(folder)}};
        if (twoFolders) text.folders.push_back({"b", idOf(folder2)});
        text.outputs = {output(0, folder, "r1", older1, new1), output(twoFolders ? 1 : 0, folder2, second, older2, new2)};
        writeRecords();
        EXPECT_EQ(::link((folder + "/r1").c_str(), older1.c_str()), 0);
        EXPECT_EQ(::link((folder2 + "/" + second).c_str(), older2.c_str()), 0);
        EXPECT_EQ(::rename(new1.c_str(), (folder + "/r1").c_str()), 0);
        if (bothNew) {
            EXPECT_EQ(::rename(new2.c_str(), (folder2 + "/" + second).c_str()), 0);
        }
    }
    formats::RecordedOutput output(size_t k, const std::string& in, const std::string& name, const std::string& older,
                                   const std::string& fresh) {
        formats::RecordedOutput o;
        o.folder = k;
        o.target = name;
        o.hadOlder = true;
        o.older = idOf(in + "/" + name);
        o.olderName = formats::baseNameOf(older);
        o.fresh = idOf(fresh);
        o.freshName = formats::baseNameOf(fresh);
        return o;
    }
    // The record in each folder, as the commit writes it: the user's own, 0600.
    void writeRecords() {
        writeRecord(record, text);
        if (text.folders.size() > 1) {
            formats::RecordText other = text;
            other.here = 1;
            other.folders[0].relative = "..";
            other.folders[1].relative = ".";
            writeRecord(record2, other);
        }
    }
    static void writeRecord(const std::string& path, const formats::RecordText& t) {
        writeText(path, formats::recordText(t));
        EXPECT_EQ(::chmod(path.c_str(), 0600), 0);
    }
};

// What a file is, judged as a file, not as bytes.
struct Identity {
    formats::FileId id;
    uint32_t mode = 0;
    uid_t owner = 0;
    Bytes bytes;
    bool operator==(const Identity&) const = default;
};
Identity identityOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {{uint64_t(st.st_dev), uint64_t(st.st_ino)}, uint32_t(st.st_mode), st.st_uid, readFile(path)};
}
std::map<std::string, Identity> identities(const std::string& folder) {
    std::map<std::string, Identity> found;
    for (const auto& name : listFolder(folder)) found[name] = identityOf(folder + "/" + name);
    return found;
}

}  // namespace

TEST(CliFailures, AStoppedCommitIsToldAndPutRight) {
    const std::string stopped = "注意\n前回の変換が途中で止まったため、出力ファイルの一部だけが新しくなっています\n";
    struct Case {
        const char* name;
        bool bothNew;
        std::vector<std::string> args;  // after the folder's names are put in: "DIR" stands for it
        int exitCode;
        std::string errHas;
        std::string r1, r2;  // afterwards
        const char* second = "r2";  // the commit's second output
        bool exportWrites = false;  // the export's one output "o" is written
    } cases[] = {
        {"info on one of its names", false, {"info", "-q", "DIR/r1"}, 1,
         stopped + "新しいファイル: DIR/r1\n古いままのファイル: DIR/r2\n", "new r1", "older r2"},
        {"a conversion into its names is refused", false, {"bmp24", "-q", "-o", "DIR/r2", "DIR/none.bmp"}, 1,
         "エラー\n途中で止まった変換の出力ファイルには、先に vqconv-cli recover を実行してください\n", "new r1",
         "older r2"},
        // A RAW header file is checked where the export names it: only a RAW export writes one.
        {"a 16-bit export into a name whose header file is among its outputs is refused", false,
         {"export", "-q", "DIR/q16.qln", "DIR/o"}, 1,
         "エラー\n途中で止まった変換の出力ファイルには、先に vqconv-cli recover を実行してください\n", "new r1",
         "older r2", "o.hd1"},
        {"an 8-bit export writes no header file, and goes on", false, {"export", "-q", "DIR/q8.qln", "DIR/o"}, 0, "",
         "new r1", "older r2", "o.hd1", true},
        {"recover puts every older file back", false, {"recover", "-q", "DIR"}, 0, "", "older r1", "older r2"},
        {"recover finishes a commit whose outputs are all new", true, {"recover", "-q", "DIR"}, 0, "", "new r1", "new r2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoppedCommitFolder f(c.bothNew, false, c.second);
        if (c.args[0] == std::string("export")) {
            for (uint32_t bits : {8u, 16u}) {
                const auto header = formats::makeQuillonHeader({2, 1, bits, 1});
                Bytes file(header.begin(), header.end());
                file.resize(file.size() + 2 * bits / 8, 0x5A);
                writeFile(f.dir / ("q" + std::to_string(bits) + ".qln"), file);
            }
        }
        auto put = [&](std::string text) {
            for (size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, f.folder);
            return text;
        };
        std::vector<std::string> args;
        for (const auto& a : c.args) args.push_back(put(a));
        const CliResult r = runCli(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(put(c.errHas)), std::string::npos) << r.err;
        EXPECT_EQ(readFile(f.dir / "r1"), Bytes(c.r1.begin(), c.r1.end()));
        EXPECT_EQ(readFile(f.dir / c.second), Bytes(c.r2.begin(), c.r2.end()));
        if (c.args[0] == std::string("export")) {
            EXPECT_EQ(fileExists(f.dir / "o"), c.exportWrites);
        }
        if (c.args[0] == std::string("recover")) {
            EXPECT_EQ(f.dir.list(), (std::vector<std::string>{"r1", "r2"})) << "no hidden name left";
            EXPECT_EQ(runCli(args).exitCode, 0) << "nothing left to do";
        }
    }
}

// A record in an output folder that is not the user's own commit's: told, with why, never acted
// on, and no conversion is refused for it. Each row plants one into the folder of a stopped
// commit (r1 new, r2 old) or changes its record; a file of a victim's folder beside it is what an
// acted-on record would delete or replace.
TEST(CliFailures, ARecordThatIsNotTheUsersOwnIsToldAndNeverActedOn) {
    const std::string anotherUsers = "ほかのユーザーの記録です", outside = "フォルダの外のファイルを指しています",
                      damaged = "壊れています";
    struct Case {
        const char* name;
        std::function<void(StoppedCommitFolder&, const std::string& victim)> plant;
        std::string why;
        bool needsRoot = false;
    } cases[] = {
        {"another user's", [](StoppedCommitFolder& f, const std::string&) {
             ASSERT_EQ(::chown(f.record.c_str(), 65534, 65534), 0);
         }, anotherUsers, true},
        {"writable by the group", [](StoppedCommitFolder& f, const std::string&) {
             ASSERT_EQ(::chmod(f.record.c_str(), 0620), 0);
         }, anotherUsers},
        {"with a second link", [](StoppedCommitFolder& f, const std::string&) {
             ASSERT_EQ(::link(f.record.c_str(), (f.folder + "/elsewhere").c_str()), 0);
         }, anotherUsers},
        {"naming a file up and out of its folder", [](StoppedCommitFolder& f, const std::string& victim) {
             f.text.outputs[1].target = "../" + formats::baseNameOf(formats::folderOf(victim)) + "/config";
             f.text.outputs[1].hadOlder = false;
             f.text.outputs[1].olderName.clear();
             f.text.outputs[1].fresh = idOf(victim);
             f.writeRecords();
         }, outside},
        {"naming a file by its absolute path", [](StoppedCommitFolder& f, const std::string& victim) {
             f.text.outputs[1].target = victim;
             f.text.outputs[1].fresh = idOf(victim);
             f.writeRecords();
         }, outside},
        {"naming a file in a folder below", [](StoppedCommitFolder& f, const std::string&) {
             f.text.outputs[1].target = "sub/r2";
             f.writeRecords();
         }, outside},
        {"naming a file that is no hidden name of ours as the older file", [](StoppedCommitFolder& f, const std::string&) {
             f.text.outputs[0].olderName = "r2";
             f.writeRecords();
         }, outside},
        {"written for another folder", [](StoppedCommitFolder& f, const std::string& victim) {
             f.text.folders[0].id = idOf(formats::folderOf(victim));
             f.writeRecords();
         }, outside},
        {"garbage", [](StoppedCommitFolder& f, const std::string&) {
             writeText(f.record, "vqconv commit record 2\n\x01\x02 nothing of a record\t\t\n");
             ::chmod(f.record.c_str(), 0600);
         }, damaged},
        {"cut short", [](StoppedCommitFolder& f, const std::string&) {
             const std::string whole = formats::recordText(f.text);
             writeText(f.record, whole.substr(0, whole.size() / 2));
             ::chmod(f.record.c_str(), 0600);
         }, damaged},
        {"of 4 MiB", [](StoppedCommitFolder& f, const std::string&) {
             writeText(f.record, formats::recordText(f.text) + std::string(size_t(4) << 20, '\n'));
             ::chmod(f.record.c_str(), 0600);
         }, damaged},
        {"a symbolic link to the user's own record elsewhere", [](StoppedCommitFolder& f, const std::string& victim) {
             const std::string real = formats::folderOf(victim) + "/.vqcaaaaaaaaaa";
             ASSERT_EQ(::rename(f.record.c_str(), real.c_str()), 0);
             ASSERT_EQ(::symlink(real.c_str(), f.record.c_str()), 0);
         }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;  // only root can give a file to another user
        StoppedCommitFolder f(false);
        TempDir victimDir;
        const std::string victim = std::filesystem::canonical(victimDir.path()).string() + "/config";
        writeText(victim, "the victim's config");
        c.plant(f, victim);
        const auto before = identities(f.folder);
        const auto victimBefore = identities(formats::folderOf(victim));

        const CliResult r = runCli({"recover", f.folder});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        if (!c.why.empty()) {
            EXPECT_NE(r.err.find("次の記録は使いません（" + c.why + "）: " + f.record + "\n"), std::string::npos) << r.err;
        }
        EXPECT_NE(r.out.find("途中で止まった変換はありません"), std::string::npos) << r.out;
        EXPECT_EQ(identities(f.folder), before) << "nothing in the folder acted on";
        EXPECT_EQ(identities(formats::folderOf(victim)), victimBefore) << "nothing outside touched";

        // A conversion into a name of that folder goes on, telling the record once.
        writeFile(victimDir / "in.bmp", makeBitmap(TestBitmap{3, 2, 24, tellingRows(3, 2, 3)}));
        const CliResult conversion = runCli({"bmp24", "-q", "-o", f.folder + "/new.qln", victimDir / "in.bmp"});
        EXPECT_EQ(conversion.exitCode, 0) << "refuses nothing: " << conversion.err;
        if (!c.why.empty()) {
            const std::string notice = "次の記録は使いません（" + c.why + "）: " + f.record + "\n";
            const size_t at = conversion.err.find(notice);
            EXPECT_NE(at, std::string::npos) << conversion.err;
            EXPECT_EQ(conversion.err.find(notice, at + 1), std::string::npos) << "told once: " << conversion.err;
        }
    }
}

namespace {
// Whether the process has the folder itself open: a recover waiting for its lock.
bool holdsFolderOpen(pid_t pid, const std::string& folder) {
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        if (std::filesystem::read_symlink(fd.path(), ec).string() == folder) return true;
    return false;
}
}  // namespace

// recover takes the folder's lock before it reads a record: a commit under way (holding the lock,
// its record written, one name changed) is waited for and never undone; two recovers at once put
// a stopped commit right once, the second finding nothing to do.
TEST(CliFailures, RecoverWaitsForTheFolderLock) {
    struct Case {
        const char* name;
        int recovers;
        bool commitEnds;  // the lock's holder finishes the commit before it lets go
        std::string r1, r2;
    } cases[] = {
        {"a commit under way ends, then recover finds nothing", 1, true, "new r1", "new r2"},
        {"two recovers at once", 2, false, "older r1", "older r2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoppedCommitFolder f(false);
        const auto older = identities(f.folder);
        int locked[2], release[2];
        ASSERT_EQ(::pipe(locked), 0);
        ASSERT_EQ(::pipe(release), 0);
        const pid_t holder = ::fork();
        if (holder == 0) {
            ::close(locked[0]);
            ::close(release[1]);
            const int lock = ::open(f.folder.c_str(), O_RDONLY | O_DIRECTORY);
            if (lock < 0 || ::flock(lock, LOCK_EX) != 0) ::_exit(2);
            const char one = 1;
            (void)!::write(locked[1], &one, 1);
            char go = 0;
            (void)!::read(release[0], &go, 1);  // until the pipe says so (or closes)
            if (c.commitEnds) {
                // The rest of the commit: the last rename, the second names, the record.
                if (::rename(f.new2.c_str(), (f.folder + "/r2").c_str()) != 0 || ::unlink(f.older1.c_str()) != 0 ||
                    ::unlink(f.older2.c_str()) != 0 || ::unlink(f.record.c_str()) != 0)
                    ::_exit(3);
            }
            ::_exit(0);
        }
        ::close(locked[1]);
        ::close(release[0]);
        char one = 0;
        ASSERT_EQ(::read(locked[0], &one, 1), 1) << "the holder has the lock";
        std::vector<pid_t> recovers;
        for (int i = 0; i < c.recovers; ++i) recovers.push_back(startCli({"recover", "-q", f.folder}));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (pid_t pid : recovers)
            while (!holdsFolderOpen(pid, f.folder) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (pid_t pid : recovers) ASSERT_TRUE(holdsFolderOpen(pid, f.folder)) << "each recover waits at the lock";
        EXPECT_EQ(identities(f.folder), older) << "nothing changed while the lock is held";
        ASSERT_EQ(::write(release[1], &one, 1), 1);
        ::close(release[1]);
        ::close(locked[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(holder, &status, 0), holder);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the commit under way went on undisturbed";
        for (pid_t pid : recovers) {
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "recover's status " << status;
        }
        EXPECT_EQ(readText(f.folder + "/r1"), c.r1);
        EXPECT_EQ(readText(f.folder + "/r2"), c.r2);
        EXPECT_EQ(f.dir.list(), (std::vector<std::string>{"r1", "r2"})) << "no hidden name left";
    }
}

// A commit over two folders: recover of either puts both right; a folder moved or removed since
// is named and left alone, and does not keep the other folder's names refused.
TEST(CliFailures, RecoverPutsACommitOverTwoFoldersRight) {
    struct Case {
        const char* name;
        std::string from;   // "a" (the first folder) or "b"
        std::string then;   // what happens to b first: "", "moved", "removed"
        int exitCode;
        std::string r1, r2;  // afterwards; r2 in b wherever it is now ("" when gone)
    } cases[] = {
        {"recover of the first folder", "a", "", 0, "older r1", "older r2"},
        {"recover of the second folder", "b", "", 0, "older r1", "older r2"},
        {"the second folder moved, another made at its name", "a", "moved", 1, "older r1", "new r2 of another"},
        {"the second folder removed", "a", "removed", 1, "older r1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoppedCommitFolder f(false, true);
        const Identity older1 = identityOf(f.older1);
        if (c.then == "moved") {
            ASSERT_EQ(::rename(f.folder2.c_str(), (f.folder + "/b-moved").c_str()), 0);
            ASSERT_EQ(::mkdir(f.folder2.c_str(), 0755), 0);
            writeText(f.folder2 + "/r2", "new r2 of another");
        } else if (c.then == "removed") {
            std::filesystem::remove_all(f.folder2);
        }
        const auto elsewhere = c.then == "moved" ? identities(f.folder2) : std::map<std::string, Identity>{};
        const CliResult r = runCli({"recover", "-q", c.from == "a" ? f.folder : f.folder2});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (!c.then.empty()) {
            EXPECT_NE(r.err.find("この変換のフォルダが見つからないため、そこは直していません: " + f.folder + "/b"),
                      std::string::npos)
                << r.err;
        }
        EXPECT_EQ(identityOf(f.folder + "/r1"), older1) << "r1 has its older file back, as itself";
        EXPECT_EQ(readText(f.folder + "/r1"), c.r1);
        if (!c.r2.empty()) {
            EXPECT_EQ(readText(f.folder2 + "/r2"), c.r2);
        }
        if (c.then == "moved") {
            EXPECT_EQ(identities(f.folder2), elsewhere) << "the folder now at b is not the commit's";
        }
        EXPECT_EQ(temporaries(f.folder), std::vector<std::string>{}) << "no hidden name left in the first";
        if (c.then.empty()) {
            EXPECT_EQ(temporaries(f.folder2), std::vector<std::string>{}) << "nor in the second";
        }
        // Nothing stopped is left in the first folder: its names take conversions again.
        const CliResult again = runCli({"recover", f.folder});
        EXPECT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(again.out, "途中で止まった変換はありません: " + f.folder + "\n");
        if (c.then == "moved") {
            // The moved folder, recovered on its own, decides as the first did.
            const CliResult moved = runCli({"recover", "-q", f.folder + "/b-moved"});
            EXPECT_EQ(moved.exitCode, 0) << moved.err;
            EXPECT_EQ(readText(f.folder + "/b-moved/r2"), "older r2");
            EXPECT_EQ(temporaries(f.folder + "/b-moved"), std::vector<std::string>{});
        }
    }
}

// An output name that is a symbolic link in a folder anyone may write, with the sticky bit (a
// shared /tmp): followed only when the link is the user's or the folder owner's, as the kernel
// opens through it; another user's link is refused and what it points to stays as it was.
TEST(CliFailures, ALinkPlantedInAStickyFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
    struct Case {
        const char* name;
        uid_t linkOwner;
        bool followed;
    } cases[] = {
        {"another user's link", 65534, false},
        {"the user's own link", ::geteuid(), true},
    };
    TestBitmap picture{3, 2, 24, tellingRows(3, 2, 3)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir shared, elsewhere;
        ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
        const std::string victim = elsewhere / "config";
        writeText(victim, "the victim's config");
        writeFile(elsewhere / "in.bmp", makeBitmap(picture));
        const std::string link = shared / "out.qln";
        ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        const Identity before = identityOf(victim);
        const CliResult r = runCli({"bmp24", "-q", "-o", link, elsewhere / "in.bmp"});
        if (c.followed) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_NE(readText(victim), "the victim's config") << "written through the link";
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err.rfind("エラー\n", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(link + ": アクセス権がありません"), std::string::npos) << r.err;
            EXPECT_EQ(identityOf(victim), before) << "the link's target untouched";
        }
        struct stat st {};
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
        EXPECT_EQ(shared.list(), std::vector<std::string>{"out.qln"}) << "nothing else left";
    }
}

// A new output has the permissions and access control list a file made with touch has in its
// folder: the umask, or a default ACL where the folder has one (which the umask does not widen).
TEST(CliFailures, ANewOutputLooksAsTouchWouldMakeIt) {
    struct Case {
        const char* name;
        const char* defaultAcl;  // for setfacl -d -m; nullptr: none
    } cases[] = {
        {"the umask alone", nullptr},
        {"a default ACL for one more user, none for others", "u:nobody:rw,o::-"},
        {"a default ACL narrower than the umask", "u::rw,g::-,o::-"},
    };
    TestBitmap picture{3, 2, 24, tellingRows(3, 2, 3)};
    TempDir in;
    writeFile(in / "in.bmp", makeBitmap(picture));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        if (c.defaultAcl &&
            std::system(("setfacl -d -m '" + std::string(c.defaultAcl) + "' '" + out.path() + "' 2>/dev/null").c_str()) != 0) {
            std::cout << "default ACLs not checked: setfacl is missing or this file system refuses them\n";
            continue;
        }
        ASSERT_EQ(std::system(("touch '" + out / "touched" + "'").c_str()), 0);
        const CliResult r = runCli({"bmp24", "-q", "-o", out / "out.qln", in / "in.bmp"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        struct stat touched {}, made {};
        ASSERT_EQ(::stat((out / "touched").c_str(), &touched), 0);
        ASSERT_EQ(::stat((out / "out.qln").c_str(), &made), 0);
        EXPECT_EQ(made.st_mode & 07777, touched.st_mode & 07777);
        EXPECT_EQ(aclOf(out / "out.qln"), aclOf(out / "touched"));
    }
}
