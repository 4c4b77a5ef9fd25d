// vqconv-cli when things go wrong around the conversion: a signal part way through, an input
// that cannot be opened, messages that cannot be written.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "formats/raw.h"
#include "support/support.h"

namespace {

// Starts vqconv-cli with its output thrown away; the caller waits for it.
pid_t startCli(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<std::string> copies = args;
        std::string program = VQCONV_CLI;
        std::vector<char*> argv = {program.data()};
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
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
    writeText(fmt::rawHeaderName(raw), fmt::formatRawHeader(32768, 16384, 2));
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

TEST(CliFailures, AClosingMessageThatCannotBeWrittenFails) {
    TempDir dir;
    writeText(dir / "r", std::string(12, 'x'));
    writeText(dir / "r.hd1", fmt::formatRawHeader(3, 2, 2));
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet: nothing to write" : "stdout on a full device");
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int full = ::open("/dev/full", O_WRONLY);
            ::dup2(full, 1);
            std::string program = VQCONV_CLI, raw = "raw", q = "-q", o = "-o", out = dir / "o.qln", in = dir / "r";
            std::vector<char*> argv = {program.data(), raw.data(), o.data(), out.data(), in.data()};
            if (quiet) argv.push_back(q.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), quiet ? 0 : 1);
    }
}

}  // namespace
