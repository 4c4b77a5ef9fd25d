#pragma once
// vqconv-cli's commands, one row each: what a command takes, the function that runs it, and what
// its help says. The parse, its checks, the dispatch, the usage and every command's --help read
// this table; adding a command is adding a row.
#include <cstddef>
#include <string>
#include <vector>

#include "convert/conversions.h"
#include "formats/describe.h"

namespace cli {

// The options besides -q and -h/--help, which every command takes.
enum class Option { Output, ByteOrder, Json, Type };

// What a command is run with, from the arguments: options checked, names counted.
struct Arguments {
    std::string output;  // -o
    conv::ByteOrder byteOrder = conv::ByteOrder::Little;
    formats::SampleType type = formats::SampleType::Unsigned;
    bool quiet = false;
    bool json = false;
    std::vector<std::string> names;  // after the options
};

struct Command;
// What runs a command; returns the exit status.
using Run = int (*)(const Command& command, const Arguments& arguments);

// An option a command does not take but that is easily tried there: it is parsed, then refused
// with these words instead of as an unknown option.
struct Refusal {
    Option option;
    const char* message;
};

// One line of a command's options in its help: "\n" in the text continues it below.
struct OptionHelp {
    const char* option;  // "-o OUT.qln"
    const char* text;
};

struct Command {
    const char* name;
    size_t fewestNames, mostNames;  // the names after the options
    const char* namesError;         // said when the count is outside them
    std::vector<Option> options;    // -o means the command needs it
    std::vector<Refusal> refusals;  // checked in this order
    Run run;
    const char* synopsis;  // after "vqconv-cli NAME " in the usage and the help
    const char* summary;   // the usage's list of commands; "\n" continues it below
    const char* about;     // the help's paragraphs before the options, newline-ended
    std::vector<OptionHelp> optionHelp;  // -h, --help is added last
    const char* closing;   // the help's last paragraphs; null: the conversions' exit status
};

const std::vector<Command>& commands();

// The command of that name, or nullptr.
const Command* findCommand(const std::string& name);
// The command whose name is nearest to a word that names none (a letter or two wrong, missing,
// extra or swapped, or another case), or nullptr when none is near.
const Command* nearestCommand(const std::string& word);

}  // namespace cli
