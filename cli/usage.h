#pragma once
// What vqconv-cli says about its own use: the usage, each subcommand's help, and the wording of
// a usage error.
#include <string>

#include "formats/describe.h"
#include "formats/error.h"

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

// Printed when a conversion ends without a message of its own.
extern const char kCannotOpenInput[];
// What to say of an input that did not open: kCannotOpenInput naming it, or the refusal of the
// reason (a folder, a FIFO...).
std::string cannotOpenMessage(const std::string& path, formats::Reason reason);

// What the command line adds below the refusal of a RAW header file it cannot read: which line
// is not in form and what the file should hold, one "vqconv-cli: " line each, newline-ended.
// Empty when no such line is found (the file changed or went meanwhile).
std::string rawHeaderFormDetail(const std::string& dataFileName);

// What the command line says of a RAW data file whose header file could not be read (its
// description holds no header): the conversions' refusal, naming the header file when it cannot
// be opened, and below an unreadable one, which line is out of form.
std::string rawHeaderRefusal(const formats::RawDescription& raw);

// "vqconv-cli: MESSAGE" and the usage on stderr; returns kUsageError.
int usageError(const std::string& message);

}  // namespace cli
