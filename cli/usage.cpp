#include "cli/usage.h"

#include "cli/console.h"

#include <cstdio>

#include "convert/messages.h"
#include "formats/raw.h"

namespace cli {

// GNU's layout ("Usage:", "  or:", a list of commands), which help2man turns into the man
// page's synopsis and a list without reflowing it.
const char kUsage[] =
    "Usage: vqconv-cli bmp8   [-q] -o OUT.qln IN1.bmp [IN2.bmp ...]\n"
    "  or:  vqconv-cli bmp24  [-q] -o OUT.qln IN.bmp\n"
    "  or:  vqconv-cli raw    [-q] [-e little|big] -o OUT.qln IN1 [IN2 ...]\n"
    "  or:  vqconv-cli export [-q] IN.qln OUT1 [OUT2 ...]\n"
    "  or:  vqconv-cli info   [-q] [--json] FILE [FILE ...]\n"
    "  or:  vqconv-cli envi   [-q] [--type uint|int|float] IN [IN ...]\n"
    "  or:  vqconv-cli --help | --version\n"
    "  or:  vqconv-cli COMMAND --help\n"
    "\n"
    "Commands:\n"
    "  bmp8     1 to 12 8-bit bitmaps, one channel each, to a Quillon file\n"
    "  bmp24    one 24-bit bitmap to a Quillon file of three channels: red, green, blue\n"
    "  raw      1 to 12 RAW data files, each with its header file IN.hd1 beside it, to a\n"
    "           Quillon file; the samples' byte order is little-endian unless -e big\n"
    "  export   a Quillon file to one output per channel: 8-bit samples to grey bitmaps,\n"
    "           16- and 32-bit samples to RAW data files with their .hd1 files\n"
    "  info     what each file is and whether it is whole\n"
    "  envi     an ENVI header IN.hdr beside a Quillon or RAW data file, so GDAL and QGIS\n"
    "           open it in place\n"
    "\n"
    "COMMAND --help gives one command's options. Names are taken as given (no extension is\n"
    "added). Exit status: 0 converted, 1 refused or failed (nothing is left behind), 2 wrong\n"
    "usage, 130 interrupted by Ctrl-C (128 + the signal's number for SIGTERM and SIGHUP;\n"
    "nothing is left behind either).\n";

namespace {

#define VQCONV_QUIET_OPTION "  -q                no progress bar, no informational messages\n"
#define VQCONV_HELP_OPTION "  -h, --help        show this help and exit\n"
#define VQCONV_CONVERSION_STATUS                                                                  \
    "\nNames are taken as given (no extension is added). Exit status: 0 converted, 1 refused or\n" \
    "failed (nothing is left behind), 2 wrong usage, 130 interrupted by Ctrl-C (128 + the\n"       \
    "signal's number for SIGTERM and SIGHUP; nothing is left behind either).\n"

const Command kCommands[] = {
    {"bmp8",
     "Usage: vqconv-cli bmp8 [-q] -o OUT.qln IN1.bmp [IN2.bmp ...]\n"
     "\n"
     "1 to 12 8-bit bitmaps, one channel each, to one Quillon file of 8-bit samples. Every bitmap\n"
     "must have the first one's width and height.\n"
     "\n"
     "Options:\n"
     "  -o OUT.qln        the Quillon file to write\n" VQCONV_QUIET_OPTION VQCONV_HELP_OPTION
         VQCONV_CONVERSION_STATUS},
    {"bmp24",
     "Usage: vqconv-cli bmp24 [-q] -o OUT.qln IN.bmp\n"
     "\n"
     "One 24-bit bitmap to a Quillon file of three 8-bit channels: red, green, blue.\n"
     "\n"
     "Options:\n"
     "  -o OUT.qln        the Quillon file to write\n" VQCONV_QUIET_OPTION VQCONV_HELP_OPTION
         VQCONV_CONVERSION_STATUS},
    {"raw",
     "Usage: vqconv-cli raw [-q] [-e little|big] -o OUT.qln IN1 [IN2 ...]\n"
     "\n"
     "1 to 12 RAW data files of 16- or 32-bit samples, one channel each, to one Quillon file.\n"
     "A data file holds its samples alone, line after line from the top. Each data file IN has\n"
     "its header file IN.hd1 beside it (the whole name with .hd1 appended: b1.raw -> b1.raw.hd1),\n"
     "three lines of a number and one word, with CR LF or LF line ends:\n"
     "\n"
     "    640 width\n"
     "    480 height\n"
     "    2 data_type\n"
     "\n"
     "width is the samples per line and height the lines, 0 to 65535 each; data_type is 2 for\n"
     "16-bit samples or 4 for 32-bit samples (1, one-byte samples, and 3, four-byte longs, are\n"
     "refused). The words are not read, but each number needs one after it. Every data file must\n"
     "have the first one's width, height and data type.\n"
     "\n"
     "Options:\n"
     "  -o OUT.qln        the Quillon file to write\n"
     "  -e little|big     the byte order of the RAW files' samples (default little)\n" VQCONV_QUIET_OPTION
         VQCONV_HELP_OPTION VQCONV_CONVERSION_STATUS},
    {"export",
     "Usage: vqconv-cli export [-q] IN.qln OUT1 [OUT2 ...]\n"
     "\n"
     "A Quillon file to one file per channel, named in channel order: one name per channel.\n"
     "8-bit samples become grey bitmaps; 16- and 32-bit samples become little-endian RAW data\n"
     "files, each with its header file OUT.hd1.\n"
     "\n"
     "Options:\n" VQCONV_QUIET_OPTION VQCONV_HELP_OPTION VQCONV_CONVERSION_STATUS},
    {"info",
     "Usage: vqconv-cli info [-q] [--json] FILE [FILE ...]\n"
     "\n"
     "Says what each file is and whether it is whole: for a Quillon file its pixel, line and\n"
     "channel counts, sample bits and body size; for a bitmap its header and whether the imports\n"
     "take it; for a RAW data file the values of its .hd1 file and whether its size agrees. A file\n"
     "a conversion would refuse is shown with the conversion's own message. Nothing is written.\n"
     "\n"
     "Options:\n"
     "  --json            one JSON object per file, one per line\n"
     "  -q                print nothing; only the exit status tells\n" VQCONV_HELP_OPTION
     "\n"
     "Exit status: 0 every file is whole and a conversion takes it, 1 otherwise, 2 wrong usage.\n"},
    {"envi",
     "Usage: vqconv-cli envi [-q] [--type uint|int|float] IN [IN ...]\n"
     "\n"
     "Writes an ENVI header beside each Quillon file or RAW data file (IN.qln -> IN.hdr; a name\n"
     "without an extension gets .hdr appended) that describes its layout as it is, so GDAL, QGIS\n"
     "and other ENVI readers open the file in place, without a copy. A Quillon file is described\n"
     "as 512 header bytes, then big-endian samples band-interleaved by line; a RAW data file as\n"
     "one band of little-endian samples, from its .hd1 file.\n"
     "\n"
     "Options:\n"
     "  --type uint|int|float\n"
     "                    what a sample means, which the file does not record: unsigned\n"
     "                    integers (default), signed integers (16 and 32 bits), or floating\n"
     "                    point (32 bits)\n"
     "  -q                no informational messages\n" VQCONV_HELP_OPTION
     "\n"
     "A file already under a header's name is replaced only when it is an ENVI header itself (its\n"
     "first line is ENVI); any other file there is left as it is and that input refused. Inputs\n"
     "whose headers would be one file (scene.qln and scene.raw both give scene.hdr) are refused\n"
     "before any header is written.\n"
     "\n"
     "Exit status: 0 every header written; 1 a file refused or a header not written (a --type\n"
     "that does not fit a file's samples, such as float for 16-bit samples, refuses that file);\n"
     "2 wrong usage.\n"},
};

}  // namespace

const Command* findCommand(const std::string& name) {
    for (const Command& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

const char kCannotOpenInput[] = "エラー\n入力ファイルを開けません";

std::string cannotOpenMessage(const std::string& path, fmt::Reason reason) {
    if (reason == fmt::Reason::CannotOpen) return std::string(kCannotOpenInput) + ": " + path;
    return text::reasonMessage(reason);
}

std::string rawHeaderFormDetail(const std::string& dataFileName) {
    auto fault = fmt::readRawHeaderFormFault(dataFileName);
    if (!fault || !fault->found) return {};
    static const char* const kEntries[] = {"width", "height", "data type"};
    static const char* const kExamples[] = {"640 width", "480 height", "2 data_type"};
    const std::string name = fmt::rawHeaderName(dataFileName);
    const std::string entry = std::string(kEntries[fault->entry]) + ", as in \"" + kExamples[fault->entry] + "\"";
    std::string where;
    if (fault->ended) {
        where = name + " ends before the line of the " + entry;
    } else {
        // The line as it was found, in plain characters: it may hold any bytes.
        std::string shown;
        for (char c : fault->text) shown += c >= 0x20 && c < 0x7f ? c : '?';
        where = name + ", line " + std::to_string(fault->line) + ": \"" + shown +
                "\" is not a number and one word (the " + entry + ")";
    }
    return "vqconv-cli: " + where +
           "\nvqconv-cli: a RAW header file holds three lines, each a number and one word: \"640 width\",\n"
           "  \"480 height\", \"2 data_type\" (2: 16-bit samples, 4: 32-bit), with CR LF or LF line ends\n";
}

int usageError(const std::string& message) {
    PrintText(stderr, "vqconv-cli: " + message + "\n\n" + kUsage);
    return kUsageError;
}

}  // namespace cli
