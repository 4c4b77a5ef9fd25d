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
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "convert/messages.h"
#include "formats/hidden_names.h"
#include "formats/quillon.h"
#include "formats/raw.h"
#include "support/support.h"

namespace {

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
    } cases[] = {
        {"SIGINT (Ctrl-C)", SIGINT, 130},
        {"SIGTERM", SIGTERM, 128 + SIGTERM},
        {"SIGHUP", SIGHUP, 128 + SIGHUP},
        {"SIGKILL", SIGKILL, -1},
    };
    TempDir in;
    // 1 GiB of samples without a byte on the disk: long enough to be caught part way.
    const std::string raw = in / "big.raw";
    writeText(formats::rawHeaderName(raw), formats::formatRawHeader(32768, 16384, 2));
    ASSERT_EQ(::truncate((writeText(raw, ""), raw).c_str(), off_t(32768) * 16384 * 2), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        writeText(out / "out.qln", "older");
        const pid_t pid = startCli({"raw", "-q", "-o", out / "out.qln", raw});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!writingInto(pid, out.path()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(writingInto(pid, out.path())) << "the conversion never started writing";
        ::kill(pid, c.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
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

// A folder where a commit of two outputs stopped: r1 already new, r2 (or another second name)
// still old with its new file waiting under a hidden name (or, finished, both new), as its
// record says.
struct StoppedCommitFolder {
    TempDir dir;
    std::string folder = std::filesystem::canonical(dir.path()).string();
    // Hidden names as a commit gives them, each spelt by bits of its own.
    std::string older1 = hidden(1), older2 = hidden(2), new1 = hidden(3), new2 = hidden(4), record = hidden(5);
    std::string hidden(uint64_t bits) const { return formats::hiddenNameBeside(folder + "/r1", bits); }
    std::string second;
    explicit StoppedCommitFolder(bool bothNew, std::string secondName = "r2") : second(std::move(secondName)) {
        writeText(dir / "r1", "older r1");
        writeText(dir / second, "older r2");
        EXPECT_EQ(::link((dir / "r1").c_str(), older1.c_str()), 0);
        EXPECT_EQ(::link((dir / second).c_str(), older2.c_str()), 0);
        writeText(new1, "new r1");
        writeText(new2, "new r2");
        EXPECT_EQ(::rename(new1.c_str(), (dir / "r1").c_str()), 0);
        if (bothNew) {
            EXPECT_EQ(::rename(new2.c_str(), (dir / second).c_str()), 0);
        }
        writeText(record, "vqconv commit record 1\n" + folder + "/r1\t" + older1 + "\t" + new1 + "\n" + folder + "/" +
                              second + "\t" + older2 + "\t" + new2 + "\n");
    }
};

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
        StoppedCommitFolder f(c.bothNew, c.second);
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
