// The export: a Quillon file back to one file per channel. 8-bit samples become grey bitmaps,
// 16- and 32-bit samples RAW data files, each with its RAW header file beside it.
#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "convert/conversions.h"
#include "convert/export_lines.h"
#include "convert/messages.h"
#include "vcl/vcl.h"
#include "formats/bitmap.h"
#include "formats/quillon.h"
#include "formats/raw.h"

namespace {

using conv::ChannelLineReader;
using conv::Job;
using conv::must;

// Channels written in one pass over the Quillon file. Each open output holds a write buffer,
// so this bounds memory and open files; more channels (only a foreign file has them) take
// further passes.
constexpr uint32_t kChannelsPerPass = formats::kMostChannels;

// The Quillon file stays open from the header read to the last body read, so the samples
// exported are those of the file picked, whatever happens to its name meanwhile.
struct QuillonSource {
    formats::InputFile file;
    formats::QuillonHeader header;  // checked against the file: sample bits 8, 16 or 32, size agrees
};

// How a branch lays out the file of each channel: the bytes before its first line, the order
// and byte order of its lines and the zeros after each, and what follows once it is complete.
struct ChannelFiles {
    std::vector<std::string> names;  // one per channel, given before anything is written
    const uint8_t* lead = nullptr;
    size_t leadBytes = 0;
    conv::LineOrder order = conv::LineOrder::TopDown;
    ChannelLineReader::Samples samples = ChannelLineReader::Samples::AsStored;
    size_t fill = 0;
    std::function<void(const std::string& name)> finished;
};

// The loop both branches share: the bar runs over every line of every channel; each pass
// creates the files of its channels, reads the group's lines once, block by block, and writes
// each channel's lines of a block with one call.
void writeChannelFiles(Job& job, const QuillonSource& source, const ChannelFiles& out) {
    const formats::QuillonHeader& h = source.header;
    conv::Progress& progress = job.startProgress(uint64_t(h.lineCount) * h.channelCount);
    const size_t lineBytes = static_cast<size_t>(h.lineBytes());
    for (uint32_t first = 0; first < h.channelCount; first += kChannelsPerPass) {
        const uint32_t count = std::min(kChannelsPerPass, h.channelCount - first);
        std::vector<formats::OutputFile*> files;
        for (uint32_t c = 0; c < count; ++c) {
            files.push_back(&job.create(out.names[first + c]));
            if (out.leadBytes) must(files.back()->write(out.lead, out.leadBytes));
        }
        ChannelLineReader reader(source.file, h, first, count, out.order, out.samples);
        // A block holds its lines from the top: bottom-up, each file takes them from the
        // block's last line up.
        const auto groupLineBytes = static_cast<ptrdiff_t>(reader.groupLineBytes());
        const bool bottomUp = out.order == conv::LineOrder::BottomUp;
        must(reader.forEachBlock([&](uint32_t, uint32_t lines, const uint8_t* block) {
            const uint8_t* firstLine = bottomUp ? block + (lines - 1) * groupLineBytes : block;
            for (uint32_t c = 0; c < count; ++c)
                must(files[c]->writePieces(firstLine + c * lineBytes, bottomUp ? -groupLineBytes : groupLineBytes,
                                           lineBytes, lines, out.fill));
            for (uint64_t row = 0; row < uint64_t(lines) * count; ++row) progress.step();
        }));
        for (uint32_t c = 0; c < count; ++c) {
            must(files[c]->finish());
            if (out.finished) out.finished(out.names[first + c]);
        }
    }
}

// 8-bit samples: each channel one 8-bit grey bitmap, rows stored bottom-up and padded with
// zeros to the row stride.
void exportBitmaps(Job& job, const QuillonSource& source) {
    const formats::QuillonHeader& h = source.header;
    ShowMessage(uitext::bitmapExportChannels(static_cast<int>(h.channelCount)));
    ChannelFiles out;
    for (int k = 1; k <= static_cast<int>(h.channelCount); ++k)
        out.names.push_back(job.askChannelOutput(k, uitext::exportSaveTitle(k), uitext::kBmpFilter, uitext::kBmpExt));

    const auto header = formats::makeGreyBitmapHeader(h.pixelCount, h.lineCount);
    out.lead = header.data();
    out.leadBytes = header.size();
    out.order = conv::LineOrder::BottomUp;
    out.fill = static_cast<size_t>(formats::rowStride(h.pixelCount, 1) - h.pixelCount);
    writeChannelFiles(job, source, out);
}

// 16- and 32-bit samples: each channel one RAW data file of little-endian samples (the reverse
// of the body's big-endian order), with its RAW header file beside it.
void exportRawFiles(Job& job, const QuillonSource& source) {
    const formats::QuillonHeader& h = source.header;
    ShowMessage(uitext::rawExportSize(static_cast<int>(h.pixelCount), static_cast<int>(h.lineCount)));
    ShowMessage(uitext::rawExportChannels(static_cast<int>(h.channelCount)));
    ChannelFiles out;
    for (int k = 1; k <= static_cast<int>(h.channelCount); ++k)
        out.names.push_back(job.askChannelOutput(k, uitext::exportSaveTitle(k), uitext::kRawFilter, uitext::kRawExt,
                                                 formats::rawHeaderName));

    // The body was checked: sample bits other than 8 are 16 or 32 here.
    const int dataType = formats::rawDataTypeForSampleBits(h.sampleBits);
    const std::string headerText = formats::formatRawHeader(h.pixelCount, h.lineCount, dataType);
    out.samples = ChannelLineReader::Samples::Reversed;
    // Created after its data file, a header file takes its name after it too: a header file
    // never names a data file that is not there yet.
    out.finished = [&](const std::string& name) {
        formats::OutputFile& headerFile = job.create(formats::rawHeaderName(name));
        must(headerFile.write(headerText.data(), headerText.size()));
        must(headerFile.finish());
    };
    writeChannelFiles(job, source, out);
}

}  // namespace

conv::Outcome conv::exportQuillon(const Surface& surface) {
    return run(surface, [](Job& job) {
        const std::string name = job.askInput(uitext::kQuillonOpenTitle, uitext::kQuillonFilter);
        QuillonSource source{job.open(name), {}};
        // A damaged or foreign file is refused here, before any message or save dialog, and so
        // are outputs named in advance that are not one per channel.
        source.header = must(formats::readQuillonHeader(source.file));
        must(formats::checkQuillonBody(source.header, source.file.size()));
        job.expectOutputs(source.header.channelCount, name);
        if (source.header.sampleBits == 8)
            exportBitmaps(job, source);
        else
            exportRawFiles(job, source);
    });
}
