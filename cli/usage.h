#pragma once
// What vqconv-cli says about its own use: the usage, each subcommand's help, and the wording of
// a usage error.
#include <string>

namespace cli {

constexpr int kConverted = 0;
constexpr int kFailed = 1;  // refused or failed: nothing is left behind
constexpr int kUsageError = 2;
// A commit failed part way and some names could not get their older files back: the message
// names each of them, what it holds and where its older file is.
constexpr int kOutputsMixed = 3;

struct Command;

// "Usage:" with one line per command, the commands, and how they end, in GNU's layout.
std::string usage();
// What `vqconv-cli --help` prints: a line on what the program is, then the usage.
std::string programHelp();
// What `vqconv-cli NAME --help` prints.
std::string commandHelp(const Command& command);

// "vqconv-cli: MESSAGE" and the usage on stderr; returns kUsageError.
int usageError(const std::string& message);

}  // namespace cli
