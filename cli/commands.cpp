/*
 * Holds the table of commands and the small functions its rows point to, each of which turns
 * parsed Arguments into a call of the code that does the work. A caller finds a row by name with
 * findCommand, or a suggestion with nearestCommand, and the row's run function returns the exit
 * status. These functions count on the row's limits having been applied to the names beforehand:
 * they index and cast without checking. Both lookups return pointers into one static table, which
 * is built once and never changed, so the pointers hold until the program exits.
 */
#include "cli/commands.h"

#include <algorithm>
#include <limits>

#include "cli/envi.h"
#include "cli/info.h"
#include "cli/recover.h"
#include "cli/run_conversion.h"
#include "cli/usage.h"
#include "formats/quillon.h"
#include "formats/raw.h"


namespace cli {

namespace {

// Stands for no upper limit: no count of names can exceed the largest size_t.
constexpr size_t kAny = std::numeric_limits<size_t>::max();
// The rows' texts spell this limit out as 12, so a changed kMostChannels must be carried into them
// by hand.
constexpr size_t kMostInputs = formats::kMostChannels;  // one channel each, chosen in a combo box

const char kOutputsAfterInput[] = "export takes no -o: name one output per channel after the input";
const char kOnlyRawTakesE[] = "only raw takes -e";
const OptionHelp kOutputHelp = {"-o OUT.qln", "the Quillon file to write"};
const OptionHelp kQuietConversion = {"-q", "no progress bar, no informational messages"};
const OptionHelp kJsonConversion = {"--json", "how it ended, as one JSON object on stdout in place of the messages:\n"
                                              "a refusal's identifier and English words beside its\n"
                                              "Japanese text, which stderr shows as ever"};

// An import's names: the inputs, then the output.
GivenNames importNames(const Arguments& a) { return {a.names, {a.output}}; }

// The count fits an int because the row admits no more than kMostInputs names. Each name is one
// channel, so three bitmaps import with channels = 3.
int bitmaps8(const Command&, const Arguments& a) {
    const int channels = static_cast<int>(a.names.size());
    return runConversion(a, importNames(a), {a.output},
                         [channels](const conv::Surface& s) { return conv::importBitmaps8(s, channels); });
}
int bitmap24(const Command&, const Arguments& a) {
    return runConversion(a, importNames(a), {a.output}, [](const conv::Surface& s) { return conv::importBitmap24(s); });
}
int raw(const Command&, const Arguments& a) {
    const int channels = static_cast<int>(a.names.size());
    // Copied out so that the lambda captures plain values and no reference to the arguments;
    // Little is the default in Arguments.
    const conv::ByteOrder order = a.byteOrder;
    return runConversion(a, importNames(a), {a.output},
                         [channels, order](const conv::Surface& s) { return conv::importRaw(s, channels, order); });
}

// The Quillon file, then one output per channel: whether they fit its channels is the export's
// own check.
int exportQuillon(const Command&, const Arguments& a) {
    // names[0] exists because the row asks for at least one name. IN.qln OUT1 OUT2 gives the input
    // IN.qln and the outputs OUT1 and OUT2; IN.qln alone gives an empty list of outputs, which
    // passes the row's count and is left to the export to judge.
    const GivenNames names{{a.names[0]}, {a.names.begin() + 1, a.names.end()}};
    // A RAW header file the export names beside its data file is checked when the export
    // claims it: only the export knows whether it writes one.
    return runConversion(a, names, names.outputs, [](const conv::Surface& s) { return conv::exportQuillon(s); });
}

// tellStoppedCommits gets the names before any is reported on; its outcome does not enter the exit
// status, which is runInfo's alone.
int info(const Command&, const Arguments& a) {
    tellStoppedCommits(a.names);
    return runInfo(a.names, a.json, a.quiet);
}
int envi(const Command&, const Arguments& a) {
    tellStoppedCommits(a.names);  // the headers go beside them
    return runEnvi(a.names, a.type, a.quiet);
}
int recover(const Command&, const Arguments& a) { return runRecover(a.names[0], a.quiet); }

}  // namespace

const std::vector<Command>& commands() {
    // The fields are filled by position, and several neighbours are plain strings: synopsis and
    // summary swapped would still compile and only show up in the help. Row order matters too,
    // since nearestCommand keeps the earlier of two equally near names.
    static const std::vector<Command> table = {
        {"bmp8", 1, kMostInputs, "bmp8 takes 1 to 12 inputs",
         {Option::Output, Option::Json}, {{Option::ByteOrder, kOnlyRawTakesE}},
         bitmaps8,
         "[-q] -o OUT.qln IN1.bmp [IN2.bmp ...]",
         "1 to 12 8-bit bitmaps, one channel each, to a Quillon file",
         "1 to 12 8-bit bitmaps, one channel each, to one Quillon file of 8-bit samples. Every bitmap\n"
         "must have the first one's width and height.\n",
         {kOutputHelp, kQuietConversion, kJsonConversion}, nullptr},
        {"bmp24", 1, 1, "bmp24 takes exactly one input bitmap",
         {Option::Output, Option::Json}, {{Option::ByteOrder, kOnlyRawTakesE}},
         bitmap24,
         "[-q] -o OUT.qln IN.bmp",
         "one 24-bit bitmap to a Quillon file of three channels: red, green, blue",
         "One 24-bit bitmap to a Quillon file of three 8-bit channels: red, green, blue.\n",
         {kOutputHelp, kQuietConversion, kJsonConversion}, nullptr},
        {"raw", 1, kMostInputs, "raw takes 1 to 12 inputs",
         {Option::Output, Option::ByteOrder, Option::Json}, {},
         raw,
         "[-q] [-e little|big] -o OUT.qln IN1 [IN2 ...]",
         "1 to 12 RAW data files, each with its header file IN.hd1 beside it, to a\n"
         "Quillon file; the samples' byte order is little-endian unless -e big",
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
         "have the first one's width, height and data type.\n",
         {kOutputHelp, {"-e little|big", "the byte order of the RAW files' samples (default little)"}, kQuietConversion,
          kJsonConversion},
         nullptr},
        // The first name is the Quillon file; whether the outputs match its channels is the
        // export's own check.
        {"export", 1, kAny, "export needs the Quillon file and one output name per channel",
         {Option::Json}, {{Option::Output, kOutputsAfterInput}, {Option::ByteOrder, kOnlyRawTakesE}},
         exportQuillon,
         "[-q] IN.qln OUT1 [OUT2 ...]",
         "a Quillon file to one output per channel: 8-bit samples to grey bitmaps,\n"
         "16- and 32-bit samples to RAW data files with their .hd1 files",
         "A Quillon file to one file per channel, named in channel order: one name per channel.\n"
         "8-bit samples become grey bitmaps; 16- and 32-bit samples become little-endian RAW data\n"
         "files, each with its header file OUT.hd1.\n",
         {kQuietConversion, kJsonConversion}, nullptr},
        {"info", 1, kAny, "info needs at least one file",
         {Option::Json}, {{Option::Output, "info takes no -o"}, {Option::ByteOrder, kOnlyRawTakesE}},
         info,
         "[-q] [--json] FILE [FILE ...]",
         "what each file is and whether it is whole",
         "Says what each file is and whether it is whole: for a Quillon file its pixel, line and\n"
         "channel counts, sample bits and body size; for a bitmap its header and whether the imports\n"
         "take it; for a RAW data file the values of its .hd1 file and whether its size agrees. A file\n"
         "a conversion would refuse is shown with the conversion's own message. Nothing is written.\n",
         {{"--json", "one JSON object per file, one per line"}, {"-q", "print nothing; only the exit status tells"}},
         "Exit status: 0 a conversion takes every file (bytes beyond a body are shown, and taken), 1\n"
         "otherwise, 2 wrong usage.\n"},
        {"envi", 1, kAny, "envi needs at least one Quillon or RAW data file",
         {Option::Type}, {{Option::Output, "envi takes no -o"}, {Option::ByteOrder, kOnlyRawTakesE}},
         envi,
         "[-q] [--type uint|int|float] IN [IN ...]",
         "an ENVI header IN.hdr beside a Quillon or RAW data file, so GDAL and QGIS\n"
         "open it in place",
         "Writes an ENVI header beside each Quillon file or RAW data file (IN.qln -> IN.hdr; a name\n"
         "without an extension gets .hdr appended) that describes its layout as it is, so GDAL, QGIS\n"
         "and other ENVI readers open the file in place, without a copy. A Quillon file is described\n"
         "as 512 header bytes, then big-endian samples band-interleaved by line; a RAW data file as\n"
         "one band of little-endian samples, from its .hd1 file.\n",
         {{"--type uint|int|float", "what a sample means, which the file does not record: unsigned\n"
                                    "integers (default), signed integers (16 and 32 bits), or floating\n"
                                    "point (32 bits)"},
          {"-q", "no informational messages"}},
         "A file already under a header's name is replaced only when it is an ENVI header itself (its\n"
         "first line is ENVI); any other file there is left as it is and that input refused. Inputs\n"
         "whose headers would be one file (scene.qln and scene.raw both give scene.hdr) are refused\n"
         "before any header is written.\n"
         "\n"
         "Exit status: 0 every header written; 1 a file refused or a header not written (a --type\n"
         "that does not fit a file's samples, such as float for 16-bit samples, refuses that file);\n"
         "2 wrong usage.\n"},
        {"recover", 1, 1, "recover takes one folder",
         {}, {{Option::Output, "recover takes no -o"}, {Option::ByteOrder, kOnlyRawTakesE}},
         recover,
         "[-q] FOLDER",
         "puts right a conversion a crash or power cut stopped while its outputs took\n"
         "their names: every output old, or every output new",
         "A conversion of more than one output leaves a small hidden record in each output folder\n"
         "while its outputs take their names. Found after a crash or power cut, the record says which\n"
         "outputs are new and which still old; recover puts every older file back, or, where every\n"
         "output is already new, finishes the conversion, so the outputs are all old or all new. The\n"
         "record and the hidden names beside the outputs then go.\n",
         {{"-q", "no informational messages"}},
         "Exit status: 0 nothing left to put right, 1 a stopped conversion could not be put right, 2\n"
         "wrong usage.\n"},
    };
    return table;
}

// Compares exactly, capitals included: INFO finds no row here, while nearestCommand offers info
// for it.
const Command* findCommand(const std::string& name) {
    for (const Command& c : commands())
        if (name == c.name) return &c;
    return nullptr;
}

namespace {

// Touches A to Z only, whatever the locale; the bytes of a UTF-8 letter outside ASCII pass through
// as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Letters to change, add, remove or swap with the next to turn a into b, in any case.
size_t editDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the number of edits that turn the first i letters of a into the first j of b; the
    // extra row and column stand for the empty beginnings. Letters are bytes here, so a non-ASCII
    // letter counts as several.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    // Getting down to nothing takes i removals; starting from nothing takes j additions.
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    // Row by row, because a cell reads the one to its left and cells one and two rows above, which
    // must be final.
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            // The three ways to get here: drop a's letter, add b's letter, or keep or change the
            // last pair.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // A swap costs one edit where two changes would cost two. For ifno and info, i = 3 and
            // j = 3 find n and f crossed, so the cell becomes d[1][1] + 1 = 1 instead of 2. The
            // tests on i and j come first because an index less 2 would otherwise wrap below zero.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

const Command* nearestCommand(const std::string& word) {
    // Near: at most two edits, and fewer than the word has letters (a word of one letter is no
    // command misspelt).
    const Command* nearest = nullptr;
    // An exclusive limit, lowered as nearer names turn up. A word of three letters or more starts
    // at 3 and so allows two edits, two letters start at 2 and allow one, and an empty word starts
    // at 0, which no distance is below, so it gets nullptr.
    size_t best = std::min<size_t>(3, word.size());
    for (const Command& c : commands()) {
        const size_t distance = editDistance(word, c.name);
        // Strictly less, so the earlier row wins a tie: bmp2 is one change from bmp8 and one
        // addition from bmp24, and bmp8 is returned.
        if (distance < best) {
            best = distance;
            nearest = &c;
        }
    }
    return nearest;
}

}  // namespace cli
