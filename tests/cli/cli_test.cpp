/*
 * Runs the command-line program through runCli with chosen argument lists and checks the exit code
 * and the text on stdout and stderr. The tables cover usage errors, which exit with 2 and explain
 * themselves on stderr, and the two informational options, which exit with 0 and answer on stdout.
 * The later tests do real work in a temporary folder: a conversion compared byte for byte with and
 * without -q, and inputs that do not exist, which exit with 1 and must leave that folder empty.
 */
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
        // The stream follows from the expected exit code, so a usage error printed on stdout fails
        // here even when its wording is right.
        const std::string& where = c.exitCode == 0 ? r.out : r.err;
        // A substring is enough, which leaves the rest of the help text and the exact version free
        // to change.
        EXPECT_NE(where.find(c.inOutput), std::string::npos) << c.name << "\n" << where;
    }
}

// A word that names no command: the nearest command is suggested when one is near, and none
// otherwise.
TEST(Cli, AnUnknownCommandSuggestsTheNearest) {
    struct Case {
        const char* word;
        const char* suggested;  // nullptr: none
    } cases[] = {
        {"rwa", "raw"}, {"BMP8", "bmp8"}, {"bmp", "bmp8"}, {"expot", "export"}, {"infoo", "info"},
        {"envy", "envi"}, {"recovr", "recover"}, {"tiff", nullptr}, {"x", nullptr}, {"help", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        CliResult r = runCli({c.word});
        EXPECT_EQ(r.exitCode, 2);
        // The text runs up to the newline, so an unwanted suggestion fails too: for "tiff" the
        // line must end right after the word, while "rwa" must give "unknown command rwa (did you
        // mean raw?)".
        const std::string said = "vqconv-cli: unknown command " + std::string(c.word) +
                                 (c.suggested ? std::string(" (did you mean ") + c.suggested + "?)" : "") + "\n";
        // rfind with position 0 can match at the very start and nowhere else, so this is a prefix
        // test; whatever follows the first line is not checked.
        EXPECT_EQ(r.err.rfind(said, 0), 0u) << r.err;
    }
}

// -q, --help and --version stand before the command as well as after it.
TEST(Cli, TheProgramsOptionsStandBeforeTheCommandToo) {
    TempDir dir;
    writeFile(dir / "a.bmp", makeBitmap({.width = 1, .height = 1, .bitCount = 8, .storedRows = {hex("07")}}));
    // The run without -q supplies both the completion message that -q must suppress and the
    // reference file for the quiet runs.
    CliResult told = runCli({"bmp8", "-o", dir / "told.qln", dir / "a.bmp"});
    EXPECT_EQ(told.exitCode, 0) << told.err;
    EXPECT_EQ(told.out, "変換終了\n");
    // The second list gives -q on both sides of the command, which must be accepted as a repeat
    // and not refused.
    for (const std::vector<std::string>& quiet : {std::vector<std::string>{"-q", "bmp8"}, {"-q", "bmp8", "-q"}}) {
        std::vector<std::string> args = quiet;
        args.insert(args.end(), {"-o", dir / "quiet.qln", dir / "a.bmp"});
        CliResult r = runCli(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readFile(dir / "quiet.qln"), readFile(dir / "told.qln"));
    }
    // Placed first, --help still gives the help of the command that follows it, the same text as
    // "raw --help".
    CliResult help = runCli({"--help", "raw"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, runCli({"raw", "--help"}).out);
    CliResult version = runCli({"-q", "--version", "raw"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, runCli({"--version"}).out);
    EXPECT_EQ(runCli({"--help"}).out.rfind("vqconv-cli: convert", 0), 0u);
    // An option that may precede the command does not replace it, so -q alone is still a usage
    // error.
    CliResult alone = runCli({"-q"});
    EXPECT_EQ(alone.exitCode, 2);
    EXPECT_NE(alone.err.find("no command given"), std::string::npos);
}

TEST(Cli, AnInputThatCannotBeOpenedFailsAndWritesNothing) {
    TempDir dir;
    for (const std::string cmd : {"bmp8", "bmp24", "raw"}) {
        // -q silences the completion message but not the error, which must still reach stderr.
        CliResult r = runCli({cmd, "-q", "-o", dir / "out.qln", dir / "missing"});
        EXPECT_EQ(r.exitCode, 1) << cmd;
        EXPECT_NE(r.err.find("エラー"), std::string::npos) << cmd;
    }
    CliResult r = runCli({"export", dir / "missing.qln", dir / "a.bmp"});
    EXPECT_EQ(r.exitCode, 1);
    // Neither an output nor a leftover temporary file may remain from the four failed runs.
    EXPECT_TRUE(dir.list().empty());
}

}  // namespace
