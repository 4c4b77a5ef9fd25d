// vqconv-cli: the window's four conversions, with the dialogs answered from the command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/Unit109.h"
#include "cli/cli_backend.h"
#include "cli/cli_main.h"
#include "cli/console.h"
#include "formats/file_io.h"
#include "formats/quillon.h"

namespace {

const char kUsage[] =
    "Usage:\n"
    "  vqconv-cli bmp8   [-q] -o OUT.qln IN1.bmp [IN2.bmp ...]     1 to 12 8-bit bitmaps, one channel each\n"
    "  vqconv-cli bmp24  [-q] -o OUT.qln IN.bmp                    one 24-bit bitmap -> red, green, blue\n"
    "  vqconv-cli raw    [-q] [-e little|big] -o OUT.qln IN1 [...]  1 to 12 RAW data files with IN.hd1 beside\n"
    "                                                              each; byte order default little\n"
    "  vqconv-cli export [-q] IN.qln OUT1 [OUT2 ...]               one output per channel: 8-bit -> grey\n"
    "                                                              bitmaps, 16/32-bit -> RAW files + .hd1\n"
    "  vqconv-cli --help | --version\n"
    "\n"
    "Names are taken as given (no extension is added). Exit status: 0 converted, 1 refused or\n"
    "failed (nothing is left behind), 2 wrong usage, 130 interrupted by Ctrl-C (128 + the\n"
    "signal's number for SIGTERM and SIGHUP; nothing is left behind either).\n";

constexpr int kConverted = 0;
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

int usageError(const std::string& message) {
    PrintText(stderr, "vqconv-cli: " + message + "\n\n" + kUsage);
    return kUsageError;
}

struct Arguments {
    std::string command;
    std::string output;
    std::string endian = "little";
    bool quiet = false;
    std::vector<std::string> names;
};

// Options may stand before or after the names; "--" ends them.
bool parse(int argc, char** argv, Arguments& a, std::string& error) {
    a.command = argv[1];
    bool optionsDone = false;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (!optionsDone && arg == "--") {
            optionsDone = true;
        } else if (!optionsDone && arg == "-q") {
            a.quiet = true;
        } else if (!optionsDone && (arg == "-o" || arg == "-e")) {
            if (i + 1 >= argc) {
                error = "option " + arg + " needs a value";
                return false;
            }
            (arg == "-o" ? a.output : a.endian) = argv[++i];
            if (arg == "-o" && a.command == "export") {
                error = "export takes no -o: name one output per channel after the input";
                return false;
            }
            if (arg == "-e" && a.command != "raw") {
                error = "only raw takes -e";
                return false;
            }
        } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else {
            a.names.push_back(arg);
        }
    }
    if (a.endian != "little" && a.endian != "big") {
        error = "-e takes little or big";
        return false;
    }
    return true;
}

}  // namespace

int CliMain(int argc, char** argv) {
    if (argc < 2) return usageError("no command given");
    std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        PrintText(stdout, std::string("vqconv-cli: convert between per-channel bitmaps or RAW files and Quillon files.\n\n") + kUsage);
        return kConverted;
    }
    if (first == "--version") {
        PrintText(stdout, "vqconv-cli " VQCONV_VERSION "\n");
        return kConverted;
    }
    if (first != "bmp8" && first != "bmp24" && first != "raw" && first != "export")
        return usageError("unknown command " + first);

    Arguments a;
    std::string error;
    if (!parse(argc, argv, a, error)) return usageError(error);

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
    if (backend.finished && !backend.failed) return backend.messageLost ? kFailed : kConverted;
    // Stopped by a signal: the conversion has removed what it wrote; the status says which.
    if (int signal = vcl::InterruptCause()) return 128 + signal;
    if (!backend.failed) {
        // Ended without a message: an input that cannot be opened ends a conversion silently.
        PrintText(stderr, "エラー\n入力ファイルを開けません" +
                              (backend.unopened.empty() ? std::string() : ": " + backend.unopened) + "\n");
    }
    return kFailed;
}
