#include "cli/envi.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "cli/console.h"
#include "cli/refusals.h"
#include "cli/usage.h"
#include "convert/messages.h"
#include "formats/describe.h"
#include "formats/file_io.h"
#include "formats/path_names.h"

namespace cli {

namespace {

// What became of one file, which decides how it is told and the exit status.
enum class Result {
    Written,   // the header is in place
    Refused,   // a conversion's refusal: its message, then which file it is about
    Unfit,     // our own words: the file holds nothing a header can describe, or not --type
    NotTaken,  // our own words: a kind of file envi does not take, a usage error
};

struct Outcome {
    Result result = Result::Written;
    std::string message;  // what to say when nothing was written
};

Outcome refused(const std::string& message) { return {Result::Refused, message}; }
// A file error's refusal names the file and the cause below it, as the conversions' do.
Outcome refused(formats::Reason reason, const formats::sys::Failure& failure = {}) {
    std::string message = uitext::reasonMessage(reason);
    if (failure.code != 0 && (reason == formats::Reason::OutputCreate || reason == formats::Reason::OutputWrite ||
                              reason == formats::Reason::OutputUnchecked ||
                              reason == formats::Reason::OutputFolderUnreadable))
        message.append("\n").append(uitext::failureLine(failure.path, formats::sys::failureText(failure.code)));
    return {Result::Refused, message};
}

int statusOf(Result result) {
    switch (result) {
    case Result::Written: return kConverted;
    case Result::Refused:
    case Result::Unfit: return kFailed;
    case Result::NotTaken: return kUsageError;
    }
    return kFailed;
}

// The layout of a file as the export reads a Quillon file, or as the RAW import reads a data
// file, with their refusals.
Outcome layoutOf(const std::string& path, const formats::Description& d, EnviLayout& layout) {
    if (d.kind == formats::FileKind::Bitmap)
        return {Result::NotTaken, path + " is a bitmap: envi takes a Quillon file or a RAW data file "
                                    "(GDAL opens bitmaps as they are)"};
    // A RAW header file that cannot be read is told as the command line tells it everywhere.
    if (d.kind == formats::FileKind::Raw && !d.raw.header) return refused(rawHeaderRefusal(d.raw).message);
    if (formats::Status verdict = d.verdict(); !verdict) return refused(verdict.reason(), verdict.cause());
    layout = d.kind == formats::FileKind::Raw ? d.raw.layout() : d.quillon->layout();
    return {};
}

// Only a file whose first line is "ENVI" is replaced by a header: anything else under that name
// (notes, a data file that happens to end in .hdr) is someone's. One that cannot be read is not
// known to be a header either.
bool isEnviHeader(const std::string& name) {
    auto file = formats::InputFile::open(name);
    if (!file) return false;
    char start[6];
    auto got = file->readSome(0, start, sizeof start);
    if (!got) return false;
    const std::string_view first(start, *got);
    return first == "ENVI" || first.substr(0, 5) == "ENVI\n" || first == "ENVI\r\n";
}

// Inputs whose headers would be one file: each pair named, in the order given. Names that
// cannot be outputs at all are left to each file's own refusal; a name whose file cannot be
// looked at could be any other's, and is named in unchecked.
std::vector<std::string> sharedHeaders(const std::vector<std::string>& paths, std::string& unchecked) {
    std::vector<std::string> pairs;
    std::vector<std::pair<size_t, formats::OutputName>> targets;
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string name = enviHeaderName(paths[i]);
        auto target = formats::identifyOutput(name);
        if (!target && target.reason() == formats::Reason::OutputUnchecked && unchecked.empty()) {
            unchecked = uitext::outputUnchecked(name);
            const formats::sys::Failure& failure = target.cause();
            if (failure.code != 0)
                unchecked.append("\n").append(uitext::failureLine(failure.path, formats::sys::failureText(failure.code)));
        }
        if (!target) continue;
        for (const auto& [j, earlier] : targets)
            if (formats::sameFile(earlier, *target))
                pairs.push_back(paths[j] + " and " + paths[i] + " both have the header " + name);
        targets.emplace_back(i, std::move(*target));
    }
    return pairs;
}

Outcome writeHeader(const std::string& path, EnviType type, std::string& written, std::vector<std::string>& notes) {
    auto file = formats::InputFile::open(path);
    const formats::Description described =
        file ? formats::describe(path, *file, formats::QuillonReading::Fields) : formats::Description{};
    if (!file) return refused(cannotOpen(path, file.reason()).message);
    EnviLayout layout;
    if (Outcome o = layoutOf(path, described, layout); o.result != Result::Written) return o;
    if (layout.samples == 0 || layout.lines == 0 || layout.bands == 0)
        return {Result::Unfit, path + " holds no samples (" + std::to_string(layout.samples) + " pixels, " +
                       std::to_string(layout.lines) + " lines, " + std::to_string(layout.bands) +
                       " channels): an ENVI header cannot describe it"};
    // A type the samples cannot have is a refusal of this file, as a file of the wrong kind is.
    const int dataType = formats::enviDataType(formats::sampleFormat(layout.sampleBits, type));
    if (dataType == 0)
        return {Result::Unfit, path + ": no header written: --type " + formats::sampleTypeWord(type) +
                       " does not fit its " + std::to_string(layout.sampleBits) +
                       "-bit samples (int takes 16 or 32 bits, float 32 bits)"};

    const std::string name = enviHeaderName(path);
    auto target = formats::identifyOutput(name);
    if (!target) return refused(target.reason(), target.cause());
    if (formats::sameFile(*target, *file)) return refused(formats::Reason::OutputIsInput);
    if (target->exists && !isEnviHeader(name))
        return refused(uitext::reasonMessage(formats::Reason::NotEnviHeader) + std::string("\nvqconv-cli: ") + name + " exists and is not an ENVI header");
    // The same output path as every conversion's: complete and synced before it takes the name.
    formats::OutputTransaction transaction;
    auto output = transaction.create(name);
    if (!output) return refused(output.reason(), output.cause());
    const std::string text = enviHeaderText(layout, dataType);
    if (formats::Status s = (*output)->write(text.data(), text.size()); !s) return refused(s.reason(), s.cause());
    const formats::CommitResult committed = transaction.commit();
    // What the commit could not do besides is told whatever its end, as a conversion's is.
    const formats::CommitNotes& told = transaction.notes();
    for (const auto& folder : told.unsyncedFolders) notes.push_back(uitext::folderNotSynced(folder));
    for (const auto& left : told.leftovers) {
        const bool temporary = left.kind == formats::Leftover::Temporary;
        notes.push_back(committed ? (temporary ? uitext::leftoverNotRemoved(left.name) : uitext::olderNameNotRemoved(left.name))
                                  : (temporary ? uitext::leftoverAfterFailure(left.name)
                                               : uitext::olderNameAfterFailure(left.name)));
    }
    if (!committed) return refused(committed.reason(), committed.cause);
    written = name;
    return {};
}

}  // namespace

std::string enviHeaderText(const EnviLayout& l, int dataType) {
    // No file name goes into the header: a name is outside text, and the header is read as lines.
    std::string bandNames;
    for (uint32_t b = 1; b <= l.bands; ++b) bandNames += (b > 1 ? ", channel " : "channel ") + std::to_string(b);
    return "ENVI\n"
           "description = {" + std::string(l.headerOffset ? "Quillon file" : "RAW data file") + ", described by vqconv}\n"
           "samples = " + std::to_string(l.samples) + "\n"
           "lines = " + std::to_string(l.lines) + "\n"
           "bands = " + std::to_string(l.bands) + "\n"
           "header offset = " + std::to_string(l.headerOffset) + "\n"
           "file type = ENVI Standard\n"
           "data type = " + std::to_string(dataType) + "\n"
           "interleave = bil\n"
           "byte order = " + (l.bigEndian ? "1" : "0") + "\n"
           "band names = {" + bandNames + "}\n";
}

std::string enviHeaderName(const std::string& path) { return formats::withExtension(path, ".hdr"); }

int runEnvi(const std::vector<std::string>& paths, EnviType type, bool quiet) {
    // Two headers under one name: the later would silently describe the earlier's file wrongly.
    std::string unchecked;
    const std::vector<std::string> pairs = sharedHeaders(paths, unchecked);
    if (!unchecked.empty()) {
        (void)PrintText(stderr, unchecked + "\nvqconv-cli: no header written\n");  // the status tells it too
        return kFailed;
    }
    if (!pairs.empty()) {
        std::string message = uitext::reasonMessage(formats::Reason::OutputNamedTwice) + std::string("\n");
        for (const std::string& pair : pairs) message += "vqconv-cli: " + pair + "\n";
        (void)PrintText(stderr, message + "vqconv-cli: no header written\n");  // the status tells it too
        return kFailed;
    }
    int status = kConverted;
    for (const std::string& path : paths) {
        std::string written;
        std::vector<std::string> notes;
        const Outcome o = writeHeader(path, type, written, notes);
        // What cannot be told changes nothing: a header written stays, a refusal is in the status.
        switch (o.result) {
        case Result::Written:
            if (!quiet) (void)PrintText(stdout, written + "\n");
            break;
        case Result::Refused:
            (void)PrintText(stderr, o.message + "\nvqconv-cli: " + path + ": no header written\n");
            break;
        case Result::Unfit:
        case Result::NotTaken:
            (void)PrintText(stderr, "vqconv-cli: " + o.message + "\n");
            break;
        }
        for (const std::string& note : notes) (void)PrintText(stderr, note + "\n");
        status = std::max(status, statusOf(o.result));
    }
    std::fflush(stdout);
    return status;
}

}  // namespace cli
