// vqconv-cli: the window's four conversions, run with values from the arguments, and helpers for
// files outside this program: info, envi and recover. The command table (cli/commands.cpp) says
// what each command takes and runs it.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_main.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/usage.h"
#include "formats/describe.h"

namespace {

using cli::Arguments;
using cli::Command;
using cli::kConverted;
using cli::Option;
using cli::usageError;

// The words of the options that take one, as given.
struct Words {
    std::string endian = "little";
    std::string type = "uint";
};

// A repeated option keeps its last value.
CLI::Option* addOption(CLI::App& sub, Option option, Arguments& a, Words& w) {
    switch (option) {
    case Option::Output: return sub.add_option("-o", a.output)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    case Option::ByteOrder: return sub.add_option("-e", w.endian)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    case Option::Json: return sub.add_flag("--json", a.json);
    case Option::Type: return sub.add_option("--type", w.type)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
    return nullptr;
}

constexpr formats::SampleType kTypes[] = {formats::SampleType::Unsigned, formats::SampleType::Signed,
                                          formats::SampleType::Float};

// The usage errors the parse leaves to us, worded as the command line always has: options may
// stand before or after the names, and "--" ends them. The words of -e and --type are taken here.
bool check(const CLI::App& sub, const Command& command, const std::vector<CLI::Option*>& refused, const Words& w,
           Arguments& a, std::string& error) {
    for (const std::string& extra : sub.remaining()) {
        if (extra.size() > 1 && extra[0] == '-' && extra != "--") {
            error = "unknown option " + extra;
            return false;
        }
    }
    for (size_t i = 0; i < refused.size(); ++i) {
        if (refused[i]->count()) {
            error = command.refusals[i].message;
            return false;
        }
    }
    if (w.endian == "little" || w.endian == "big") {
        a.byteOrder = w.endian == "big" ? conv::ByteOrder::Big : conv::ByteOrder::Little;
    } else {
        error = "-e takes little or big";
        return false;
    }
    std::string words;
    for (size_t i = 0; i < std::size(kTypes); ++i) {
        const std::string word = formats::sampleTypeWord(kTypes[i]);
        if (w.type == word) {
            a.type = kTypes[i];
            return true;
        }
        words += (i == 0 ? "" : i + 1 == std::size(kTypes) ? " or " : ", ") + word;
    }
    error = "--type takes " + words;
    return false;
}

// The options the program takes before its command: -q (for the command), --help (the program's,
// or the command's when one follows) and --version.
struct Leading {
    bool quiet = false;
    bool help = false;
    bool version = false;
};

}  // namespace

int CliMain(int argc, char** argv) {
#ifdef SIGPIPE
    // A reader that went away is a write error like any other, never the end of the program.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    Leading leading;
    int at = 1;
    for (; at < argc; ++at) {
        const std::string word = argv[at];
        if (word == "-q") leading.quiet = true;
        else if (word == "--help" || word == "-h") leading.help = true;
        else if (word == "--version") leading.version = true;
        else break;
        // What the first of them asks is done, whatever follows it.
        if (leading.help || leading.version) break;
    }
    if (leading.version) {
        PrintText(stdout, "vqconv-cli " VQCONV_VERSION "\n");
        return kConverted;
    }
    const Command* helped = leading.help && at + 1 < argc ? cli::findCommand(argv[at + 1]) : nullptr;
    if (leading.help && !helped) {
        PrintText(stdout, cli::programHelp());
        return kConverted;
    }
    if (helped) {
        PrintText(stdout, cli::commandHelp(*helped));
        return kConverted;
    }
    if (at >= argc) return usageError("no command given");
    const std::string first = argv[at];
    const Command* command = cli::findCommand(first);
    if (!command) {
        const Command* nearest = cli::nearestCommand(first);
        return usageError("unknown command " + first +
                          (nearest ? std::string(" (did you mean ") + nearest->name + "?)" : std::string()));
    }

    Arguments a;
    Words w;
    a.quiet = leading.quiet;
    CLI::App app{"vqconv-cli"};
    app.set_help_flag();
    // "/data/a.bmp" is a name on Windows too, never a "/option"; a subcommand takes this from
    // its parent when it is made, and is told again so that no order of calls undoes it.
    app.allow_windows_style_options(false);
    CLI::App* sub = app.add_subcommand(command->name);
    sub->allow_windows_style_options(false);
    sub->set_help_flag("-h,--help");
    sub->allow_extras();  // an unknown option is named in our own words below
    sub->add_flag("-q", a.quiet);
    sub->add_option("names", a.names);
    for (Option option : command->options) addOption(*sub, option, a, w);
    std::vector<CLI::Option*> refused;
    for (const cli::Refusal& r : command->refusals) refused.push_back(addOption(*sub, r.option, a, w));
    // The command and what follows it, as if nothing stood before the command.
    std::vector<char*> args{argv[0]};
    args.insert(args.end(), argv + at, argv + argc);
    try {
        app.parse(static_cast<int>(args.size()), args.data());
    } catch (const CLI::CallForHelp&) {
        PrintText(stdout, cli::commandHelp(*command));
        return kConverted;
    } catch (const CLI::ArgumentMismatch& e) {
        // "-o: 1 required TEXT missing"
        const std::string what = e.what();
        return usageError("option " + what.substr(0, what.find(':')) + " needs a value");
    } catch (const CLI::ParseError& e) {
        return usageError(e.what());
    }
    // A -q before the command stays when CLI11 sets the flag's value from its own count.
    a.quiet = a.quiet || leading.quiet;
    std::string error;
    if (!check(*sub, *command, refused, w, a, error)) return usageError(error);

    const bool needsOutput =
        std::find(command->options.begin(), command->options.end(), Option::Output) != command->options.end();
    if (needsOutput && a.output.empty()) return usageError(std::string(command->name) + " needs -o OUT.qln");
    if (a.names.size() < command->fewestNames || a.names.size() > command->mostNames)
        return usageError(command->namesError);
    return command->run(*command, a);
}
