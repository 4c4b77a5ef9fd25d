#pragma once
// How the command line words a refusal: the message of its reason, the name it concerns and
// the lines below it, made where it is printed. The identifiers and English words beside them
// are what --json gives scripts.
#include <string>

#include "formats/describe.h"
#include "formats/error.h"

namespace cli {

// A refusal as the command line holds it until it is told: the reason and its whole text.
struct RefusalText {
    formats::Reason reason;
    std::string message;  // as printed: the Japanese message, what it names, the lines below it
};

// An input that did not open: for CannotOpen the command line's own words naming it
// (InputUnopened), else the refusal of the reason (a folder, a FIFO...).
RefusalText cannotOpen(const std::string& path, formats::Reason reason);

// What the command line adds below the refusal of a RAW header file it cannot read: which line
// is not in form and what the file should hold, one "vqconv-cli: " line each, newline-ended.
// Empty when no such line is found (the file changed or went meanwhile).
std::string rawHeaderFormDetail(const std::string& dataFileName);

// What the command line says of a RAW data file whose header file could not be read (its
// description holds no header): the conversions' refusal, naming the header file when it cannot
// be opened, and below an unreadable one, which line is out of form.
RefusalText rawHeaderRefusal(const formats::RawDescription& raw);

}  // namespace cli
