#include <gtest/gtest.h>

#include "support/support.h"

namespace {

TEST(Cli, HelpVersionAndUsageErrors) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* inOutput;  // expected in stdout (exit 0) or stderr
    } cases[] = {
        {"help", {"--help"}, 0, "vqconv-cli bmp8"},
        {"version", {"--version"}, 0, "vqconv-cli "},
        {"no command", {}, 2, "no command given"},
        {"unknown command", {"tiff"}, 2, "unknown command tiff"},
        {"unknown option", {"bmp8", "-x", "-o", "o.qln", "a.bmp"}, 2, "unknown option -x"},
        {"bmp8 without output", {"bmp8", "a.bmp"}, 2, "needs -o"},
        {"bmp8 with 13 inputs", {"bmp8", "-o", "o.qln", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"}, 2, "1 to 12"},
        {"bmp24 with two inputs", {"bmp24", "-o", "o.qln", "a.bmp", "b.bmp"}, 2, "exactly one"},
        {"raw with a bad byte order", {"raw", "-e", "middle", "-o", "o.qln", "a"}, 2, "little or big"},
        {"-e outside raw", {"bmp8", "-e", "big", "-o", "o.qln", "a"}, 2, "only raw"},
        {"-o without value", {"bmp24", "a.bmp", "-o"}, 2, "needs a value"},
        {"export with -o", {"export", "-o", "x", "a.qln"}, 2, "no -o"},
        {"export without input", {"export", "-q"}, 2, "export needs"},
    };
    for (const auto& c : cases) {
        CliResult r = runCli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.err;
        const std::string& where = c.exitCode == 0 ? r.out : r.err;
        EXPECT_NE(where.find(c.inOutput), std::string::npos) << c.name << "\n" << where;
    }
}

TEST(Cli, AnInputThatCannotBeOpenedFailsAndWritesNothing) {
    TempDir dir;
    for (const std::string cmd : {"bmp8", "bmp24", "raw"}) {
        CliResult r = runCli({cmd, "-q", "-o", dir / "out.qln", dir / "missing"});
        EXPECT_EQ(r.exitCode, 1) << cmd;
        EXPECT_NE(r.err.find("エラー"), std::string::npos) << cmd;
    }
    CliResult r = runCli({"export", dir / "missing.qln", dir / "a.bmp"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(dir.list().empty());
}

}  // namespace
