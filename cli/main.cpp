// vqconv-cli: the window's four conversions, run with values from the arguments and their
// dialogs answered with the names given, and helpers for files outside this program: info, envi
// and recover.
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
const Choice<conv::ByteOrder> kByteOrders[] = {{"little", conv::ByteOrder::Little}, {"big", conv::ByteOrder::Big}};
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

// Tells how a conversion ended, on stdout and stderr, and returns the exit status.
int tellEnding(const conv::Outcome& outcome, const CliBackend& backend, bool quiet) {
    using conv::Ending;
    // The notes after the ending: the outputs are in place (or not) whatever happens to them.
    auto tellNotes = [&outcome] {
        for (const std::string& note : outcome.notes) (void)PrintText(stderr, note + "\n");
    };
    switch (outcome.ending) {
    case Ending::Finished: {
        const bool written = quiet || PrintText(stdout, std::string(uitext::kFinished) + "\n");
        tellNotes();
        // The outputs are in place: a closing message that could not be written does not undo that.
        if (!written) (void)PrintText(stderr, std::string(uitext::kFinishedNotWritten) + "\n");
        return kConverted;
    }
    case Ending::Refused: {
        // An input that did not open is named, as the command line names every input it cannot
        // open; a RAW header file that cannot be read is shown as it was found. (An empty message:
        // an error already shown.)
        if (!outcome.message.empty()) {
            std::string text = outcome.message;
            if (!outcome.unopened.empty()) text += ": " + outcome.unopened;
            text += "\n";
            if (outcome.reason == formats::Reason::RawHeaderUnreadable) text += cli::rawHeaderFormDetail(outcome.concerns);
            (void)PrintText(stderr, text);  // failed already: the status says so
        }
        tellNotes();
        // Some names hold new files: the message has named each; the status says so first.
        if (outcome.outputsMixed) return cli::kOutputsMixed;
        break;
    }
    case Ending::Cancelled:
        tellNotes();
        // The command line cancels no dialog: an input that cannot be opened ends a conversion
        // silently.
        if (outcome.signal == 0)
            (void)PrintText(stderr, std::string(cli::kCannotOpenInput) +
                                        (outcome.unopened.empty() ? std::string() : ": " + outcome.unopened) + "\n");
        break;
    case Ending::Interrupted:
        tellNotes();
        // Without a signal, only a message that could not be written stops a conversion here
        // (the status tells it too).
        if (outcome.signal == 0 || backend.messageLost)
            (void)PrintText(stderr, std::string(uitext::kMessageNotWritten) + "\n");
        if (backend.messageLost) return kFailed;
        break;
    }
    // Stopped by a signal: the conversion has removed what it wrote; the status says which.
    if (outcome.signal != 0) return 128 + outcome.signal;
    return kFailed;
}

// A conversion runs on dialogs and a bar of no window: each dialog is answered with the next
// name, the inputs, then the output.
int convert(const Command& command, const Arguments& a) {
    CliBackend backend;
    backend.quiet = a.quiet;
    vcl::SetBackend(&backend);
    Application->Title = "vqconv-cli";
    Application->Initialize();

    backend.answers.assign(a.names.begin(), a.names.end());
    if (!a.output.empty()) backend.answers.push_back(a.output);

    std::vector<std::string> outputs{a.output};
    if (command.action == Action::Export) {
        // A RAW export writes each name's header file too.
        outputs.assign(a.names.begin() + 1, a.names.end());
        for (size_t i = 1; i < a.names.size(); ++i) outputs.push_back(formats::rawHeaderName(a.names[i]));
    }
    if (cli::tellStoppedCommits(outputs, true)) {
        (void)PrintText(stderr, std::string(cli::kRecoverFirst) + "\n");
        return kFailed;
    }
    TComponent owner(nullptr);
    TOpenDialog* open = new TOpenDialog(&owner);
    TSaveDialog* save = new TSaveDialog(&owner);
    TProgressBar* bar = new TProgressBar(&owner, nullptr);
    const cli::ConversionValues values{static_cast<int>(a.names.size()), choice(kByteOrders, a.endian)->value};
    // An error the conversion did not expect is shown by the backend and ends it refused.
    conv::Outcome outcome;
    vcl::InstallInterruptHandlers();
    Application->HandleClick([&](TObject*) { outcome = command.conversion({*open, *save, *bar}, values); }, &owner);
    return tellEnding(outcome, backend, a.quiet);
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
