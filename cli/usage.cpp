#include "cli/usage.h"

#include "cli/console.h"

#include <cstdio>

#include "convert/messages.h"

namespace cli {

const char kUsage[] =
    "Usage:\n"
    "  vqconv-cli bmp8   [-q] -o OUT.qln IN1.bmp [IN2.bmp ...]     1 to 12 8-bit bitmaps, one channel each\n"
    "  vqconv-cli bmp24  [-q] -o OUT.qln IN.bmp                    one 24-bit bitmap -> red, green, blue\n"
    "  vqconv-cli raw    [-q] [-e little|big] -o OUT.qln IN1 [...]  1 to 12 RAW data files with IN.hd1 beside\n"
    "                                                              each; byte order default little\n"
    "  vqconv-cli export [-q] IN.qln OUT1 [OUT2 ...]               one output per channel: 8-bit -> grey\n"
    "                                                              bitmaps, 16/32-bit -> RAW files + .hd1\n"
    "  vqconv-cli info   [-q] [--json] FILE [...]                  what each file is and whether it is whole\n"
    "  vqconv-cli envi   [-q] [--type uint|int|float] IN [...]     write IN.hdr beside a Quillon or RAW data\n"
    "                                                              file, so GDAL and QGIS open it in place\n"
    "  vqconv-cli --help | --version\n"
    "  vqconv-cli COMMAND --help                                   the options of one command\n"
    "\n"
    "Names are taken as given (no extension is added). Exit status: 0 converted, 1 refused or\n"
    "failed (nothing is left behind), 2 wrong usage, 130 interrupted by Ctrl-C (128 + the\n"
    "signal's number for SIGTERM and SIGHUP; nothing is left behind either).\n";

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
     "Each data file IN has its header file IN.hd1 beside it (width, height, data type).\n"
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
     "Exit status: 0 every header written, 1 a file refused or a header not written, 2 wrong\n"
     "usage.\n"},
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

int usageError(const std::string& message) {
    PrintText(stderr, "vqconv-cli: " + message + "\n\n" + kUsage);
    return kUsageError;
}

}  // namespace cli
