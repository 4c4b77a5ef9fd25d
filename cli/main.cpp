// vqconv-cli: the window's four conversions, with the dialogs answered from the command line,
// and two helpers for Quillon files outside this program: info and envi.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_backend.h"
#include "cli/cli_main.h"
#include "cli/console.h"
#include "cli/envi.h"
#include "cli/info.h"
#include "cli/usage.h"
#include "convert/messages.h"
#include "form/Unit109.h"
#include "formats/file_io.h"
#include "formats/quillon.h"

namespace {

using cli::kConverted;
using cli::kFailed;
using cli::usageError;

struct Arguments {
    std::string command;
    std::string output;
    std::string endian = "little";
    std::string type = "uint";
    bool quiet = false;
    bool json = false;
    std::vector<std::string> names;
};

// The usage errors the parse leaves to us, worded as the command line always has: options may
// stand before or after the names, and "--" ends them.
bool check(const CLI::App& sub, const Arguments& a, std::string& error) {
    for (const std::string& extra : sub.remaining()) {
        if (extra.size() > 1 && extra[0] == '-' && extra != "--") {
            error = "unknown option " + extra;
            return false;
        }
    }
    if (sub.count("-o") && a.command == "export") {
        error = "export takes no -o: name one output per channel after the input";
        return false;
    }
    if (sub.count("-o") && (a.command == "info" || a.command == "envi")) {
        error = a.command + " takes no -o";
        return false;
    }
    if (sub.count("-e") && a.command != "raw") {
        error = "only raw takes -e";
        return false;
    }
    if (a.endian != "little" && a.endian != "big") {
        error = "-e takes little or big";
        return false;
    }
    if (a.type != "uint" && a.type != "int" && a.type != "float") {
        error = "--type takes uint, int or float";
        return false;
    }
    return true;
}

int convert(const Arguments& a) {
    CliBackend backend;
    backend.quiet = a.quiet;
    vcl::SetBackend(&backend);
    Application->Title = "vqconv-cli";
    Application->Initialize();
    Application->CreateForm(Form109);
    TButton* button = nullptr;

    if (a.command == "export") {
        if (a.names.empty()) return usageError("export needs the Quillon file and one output name per channel");
        // The number of names must match the file's channel count; the conversion itself
        // judges everything else about the file.
        auto in = fmt::InputFile::open(a.names[0]);
        if (in) {
            auto header = fmt::readQuillonHeader(*in);
            size_t outputs = a.names.size() - 1;
            if (header && header->channelCount != outputs && fmt::checkQuillonBody(*header, in->size()))
                return usageError(a.names[0] + " has " + std::to_string(header->channelCount) +
                                  " channels: name " + std::to_string(header->channelCount) +
                                  " output files, one per channel (" + std::to_string(outputs) + " given)");
        }
        backend.answers.assign(a.names.begin(), a.names.end());
        button = Form109->Button4;
    } else {
        if (a.output.empty()) return usageError(a.command + " needs -o OUT.qln");
        size_t most = a.command == "bmp24" ? 1 : 12;
        if (a.names.empty() || a.names.size() > most)
            return usageError(a.command == "bmp24" ? "bmp24 takes exactly one input bitmap"
                                                   : a.command + " takes 1 to 12 inputs");
        std::string count = " " + std::to_string(a.names.size());
        if (a.command == "bmp8") {
            Form109->ComboBox1->Text = count;
            button = Form109->Button1;
        } else if (a.command == "bmp24") {
            button = Form109->Button2;
        } else {
            Form109->ComboBox2->Text = count;
            Form109->ComboBox3->Text = a.endian == "big" ? " Big Endian" : " Little Endian";
            button = Form109->Button3;
        }
        backend.answers.assign(a.names.begin(), a.names.end());
        backend.answers.push_back(a.output);
    }

    vcl::InstallInterruptHandlers();
    button->Click();
    if (backend.finished && !backend.failed) {
        // The outputs are in place: a closing message that could not be written does not undo that.
        if (backend.messageLost) PrintText(stderr, std::string(text::kFinishedNotWritten) + "\n");
        return kConverted;
    }
    if (backend.messageLost && !backend.failed) {
        PrintText(stderr, std::string(text::kMessageNotWritten) + "\n");
        return kFailed;
    }
    // Stopped by a signal: the conversion has removed what it wrote; the status says which.
    if (int signal = vcl::InterruptCause()) return 128 + signal;
    if (!backend.failed) {
        // Ended without a message: an input that cannot be opened ends a conversion silently.
        PrintText(stderr, std::string(cli::kCannotOpenInput) +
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
        PrintText(stdout, std::string("vqconv-cli: convert between per-channel bitmaps or RAW files and Quillon files.\n\n") + cli::kUsage);
        return kConverted;
    }
    if (first == "--version") {
        PrintText(stdout, "vqconv-cli " VQCONV_VERSION "\n");
        return kConverted;
    }
    const cli::Command* command = cli::findCommand(first);
    if (!command) return usageError("unknown command " + first);

    Arguments a;
    a.command = first;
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
    // Accepted everywhere so that misplaced use is explained rather than only rejected; a
    // repeated option keeps its last value.
    sub->add_option("-o", a.output)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    sub->add_option("-e", a.endian)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    if (a.command == "info") sub->add_flag("--json", a.json);
    if (a.command == "envi") sub->add_option("--type", a.type)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        PrintText(stdout, command->help);
        return kConverted;
    } catch (const CLI::ArgumentMismatch& e) {
        // "-o: 1 required TEXT missing"
        const std::string what = e.what();
        return usageError("option " + what.substr(0, what.find(':')) + " needs a value");
    } catch (const CLI::ParseError& e) {
        return usageError(e.what());
    }
    std::string error;
    if (!check(*sub, a, error)) return usageError(error);

    if (a.command == "info") {
        if (a.names.empty()) return usageError("info needs at least one file");
        return cli::runInfo(a.names, a.json, a.quiet);
    }
    if (a.command == "envi") {
        if (a.names.empty()) return usageError("envi needs at least one Quillon or RAW data file");
        cli::EnviType type = a.type == "int" ? cli::EnviType::Signed
                           : a.type == "float" ? cli::EnviType::Float : cli::EnviType::Unsigned;
        return cli::runEnvi(a.names, type, a.quiet);
    }
    return convert(a);
}
