// vqconv-cli: the window's four conversions, with the dialogs answered from the command line,
// and two helpers for Quillon files outside this program: info and envi.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_backend.h"
#include "cli/cli_main.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/envi.h"
#include "cli/info.h"
#include "cli/recover.h"
#include "cli/usage.h"
#include "convert/messages.h"
#include "form/Unit109.h"
#include "formats/file_io.h"
#include "formats/quillon.h"
#include "formats/raw.h"

namespace {

using cli::Action;
using cli::Command;
using cli::kConverted;
using cli::kFailed;
using cli::Option;
using cli::usageError;

struct Arguments {
    std::string output;
    std::string endian = "little";
    std::string type = "uint";
    bool quiet = false;
    bool json = false;
    std::vector<std::string> names;
};

// The words an option with a value takes, and what each means.
template <typename T>
struct Choice {
    const char* word;
    T value;
};
const Choice<const char*> kByteOrders[] = {{"little", kLittleEndianItem}, {"big", kBigEndianItem}};
const Choice<cli::EnviType> kTypes[] = {
    {"uint", cli::EnviType::Unsigned}, {"int", cli::EnviType::Signed}, {"float", cli::EnviType::Float}};

template <typename T, size_t N>
const Choice<T>* choice(const Choice<T> (&choices)[N], const std::string& word) {
    for (const Choice<T>& c : choices)
        if (word == c.word) return &c;
    return nullptr;
}

// A repeated option keeps its last value.
CLI::Option* addOption(CLI::App& sub, Option option, Arguments& a) {
    switch (option) {
    case Option::Output: return sub.add_option("-o", a.output)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    case Option::ByteOrder: return sub.add_option("-e", a.endian)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    case Option::Json: return sub.add_flag("--json", a.json);
    case Option::Type: return sub.add_option("--type", a.type)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
    return nullptr;
}

// The usage errors the parse leaves to us, worded as the command line always has: options may
// stand before or after the names, and "--" ends them.
bool check(const CLI::App& sub, const Command& command, const std::vector<CLI::Option*>& refused,
           const Arguments& a, std::string& error) {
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
    if (!choice(kByteOrders, a.endian)) {
        error = "-e takes little or big";
        return false;
    }
    if (!choice(kTypes, a.type)) {
        error = "--type takes uint, int or float";
        return false;
    }
    return true;
}

// The number of names must match the file's channel count; the conversion itself judges
// everything else about the file.
bool checkExportOutputs(const Arguments& a, std::string& error) {
    auto in = formats::InputFile::open(a.names[0]);
    if (!in) return true;
    auto header = formats::readQuillonHeader(*in);
    const size_t outputs = a.names.size() - 1;
    if (!header || header->channelCount == outputs || !formats::checkQuillonBody(*header, in->size())) return true;
    error = a.names[0] + " has " + std::to_string(header->channelCount) + " channels: name " +
            std::to_string(header->channelCount) + " output files, one per channel (" + std::to_string(outputs) +
            " given)";
    return false;
}

// A conversion is a click on the window's button, with its combo boxes set and each dialog
// answered with the next name: the inputs, then the output.
int convert(const Command& command, const Arguments& a) {
    CliBackend backend;
    backend.quiet = a.quiet;
    vcl::SetBackend(&backend);
    Application->Title = "vqconv-cli";
    Application->Initialize();
    Application->CreateForm(Form109);

    const std::string count = ChannelCountItem(static_cast<int>(a.names.size()));
    if (command.channelCount) (Form109->*command.channelCount)->Text = count;
    if (command.byteOrder) (Form109->*command.byteOrder)->Text = choice(kByteOrders, a.endian)->value;
    backend.answers.assign(a.names.begin(), a.names.end());
    if (!a.output.empty()) backend.answers.push_back(a.output);

    std::vector<std::string> outputs{a.output};
    if (command.action == Action::Export) {
        // A RAW export writes each name's header file too.
        outputs.assign(a.names.begin() + 1, a.names.end());
        for (size_t i = 1; i < a.names.size(); ++i) outputs.push_back(formats::rawHeaderName(a.names[i]));
    }
    if (cli::tellStoppedCommits(outputs)) {
        (void)PrintText(stderr, std::string(cli::kRecoverFirst) + "\n");
        return kFailed;
    }
    vcl::InstallInterruptHandlers();
    (Form109->*command.button)->Click();
    if (backend.finished && !backend.failed) {
        // The outputs are in place: a closing message that could not be written does not undo that.
        if (backend.messageLost) (void)PrintText(stderr, std::string(uitext::kFinishedNotWritten) + "\n");
        return kConverted;
    }
    if (backend.messageLost && !backend.failed) {
        (void)PrintText(stderr, std::string(uitext::kMessageNotWritten) + "\n");  // the status tells it too
        return kFailed;
    }
    // Some names hold new files: the message has named each; the status says so first.
    if (backend.mixed) return cli::kOutputsMixed;
    // Stopped by a signal: the conversion has removed what it wrote; the status says which.
    if (int signal = vcl::InterruptCause()) return 128 + signal;
    if (!backend.failed) {
        // Ended without a message: an input that cannot be opened ends a conversion silently.
        // (A message that cannot be written leaves the status to tell the failure.)
        (void)PrintText(stderr, std::string(cli::kCannotOpenInput) +
                              (backend.unopened.empty() ? std::string() : ": " + backend.unopened) + "\n");
    }
    return kFailed;
}

}  // namespace

int CliMain(int argc, char** argv) {
#ifdef SIGPIPE
    // A reader that went away is a write error like any other, never the end of the program.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    if (argc < 2) return usageError("no command given");
    const std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        PrintText(stdout, cli::programHelp());
        return kConverted;
    }
    if (first == "--version") {
        PrintText(stdout, "vqconv-cli " VQCONV_VERSION "\n");
        return kConverted;
    }
    const Command* command = cli::findCommand(first);
    if (!command) return usageError("unknown command " + first);

    Arguments a;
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
    for (Option option : command->options) addOption(*sub, option, a);
    std::vector<CLI::Option*> refused;
    for (const cli::Refusal& r : command->refusals) refused.push_back(addOption(*sub, r.option, a));
    try {
        app.parse(argc, argv);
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
    std::string error;
    if (!check(*sub, *command, refused, a, error)) return usageError(error);

    const bool needsOutput =
        std::find(command->options.begin(), command->options.end(), Option::Output) != command->options.end();
    if (needsOutput && a.output.empty()) return usageError(std::string(command->name) + " needs -o OUT.qln");
    if (a.names.size() < command->fewestNames || a.names.size() > command->mostNames)
        return usageError(command->namesError);

    switch (command->action) {
    case Action::Info:
        cli::tellStoppedCommits(a.names);
        return cli::runInfo(a.names, a.json, a.quiet);
    case Action::Envi:
        cli::tellStoppedCommits(a.names);  // the headers go beside them
        return cli::runEnvi(a.names, choice(kTypes, a.type)->value, a.quiet);
    case Action::Recover: return cli::runRecover(a.names[0], a.quiet);
    case Action::Export:
        if (!checkExportOutputs(a, error)) return usageError(error);
        return convert(*command, a);
    case Action::Import: return convert(*command, a);
    }
    return kFailed;
}
