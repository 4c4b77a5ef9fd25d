#pragma once
// What vqconv-cli says about its own use: the usage, each subcommand's help, and the wording of
// a usage error.
#include <string>

#include "formats/error.h"

namespace cli {

constexpr int kConverted = 0;
constexpr int kFailed = 1;  // refused or failed: nothing is left behind
constexpr int kUsageError = 2;

extern const char kUsage[];

struct Command {
    const char* name;
    const char* help;  // what `vqconv-cli NAME --help` prints
};
// The subcommand of that name, or nullptr.
const Command* findCommand(const std::string& name);

// Printed when a conversion ends without a message of its own.
extern const char kCannotOpenInput[];
// What to say of an input that did not open: kCannotOpenInput naming it, or the refusal of the
// reason (a folder, a FIFO...).
std::string cannotOpenMessage(const std::string& path, fmt::Reason reason);

// What the command line adds below the refusal of a RAW header file it cannot read: which line
// is not in form and what the file should hold, one "vqconv-cli: " line each, newline-ended.
// Empty when no such line is found (the file changed or went meanwhile).
std::string rawHeaderFormDetail(const std::string& dataFileName);

// "vqconv-cli: MESSAGE" and the usage on stderr; returns kUsageError.
int usageError(const std::string& message);

}  // namespace cli
