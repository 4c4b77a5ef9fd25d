// The RAW branch of Button4Click: each channel of a 16- or 32-bit Quillon file becomes one RAW
// data file of little-endian samples (the reverse of the body's big-endian order), with its
// RAW header file beside it.
#include <algorithm>
#include <cstdio>

#include "app/Unit109.h"
#include "convert/conversion.h"
#include "convert/export_common.h"
#include "convert/export_lines.h"
#include "convert/messages.h"
#include "formats/raw.h"

namespace conv {

void exportRawFiles(Job& job, const QuillonSource& source) {
    const fmt::QuillonHeader& h = source.header;
    ShowMessage(text::rawExportSize(static_cast<int>(h.pixelCount), static_cast<int>(h.lineCount)));
    ShowMessage(text::rawExportChannels(static_cast<int>(h.channelCount)));
    std::vector<std::string> names;
    for (uint32_t k = 1; k <= h.channelCount; ++k) {
        names.push_back(job.askOutput(text::exportSaveTitle(static_cast<int>(k)), text::kRawFilter, text::kRawExt));
        job.claimOutput(fmt::rawHeaderName(names.back()));
    }

    // The body was checked: sample bits other than 8 are 16 or 32 here.
    const int dataType = h.sampleBits == 16 ? fmt::kRawDataType2Byte : fmt::kRawDataType4Byte;
    const std::string headerText = fmt::formatRawHeader(h.pixelCount, h.lineCount, dataType);
    const size_t lineBytes = static_cast<size_t>(h.lineBytes());
    ExportProgress progress(*job.form().ProgressBar1, uint64_t(h.lineCount) * h.channelCount);
    for (uint32_t first = 0; first < h.channelCount; first += kChannelsPerPass) {
        const uint32_t count = std::min(kChannelsPerPass, h.channelCount - first);
        std::vector<fmt::OutputFile*> dataFiles;
        for (uint32_t c = 0; c < count; ++c) dataFiles.push_back(&job.create(names[first + c]));
        // A block's samples are reversed as it is read, then each channel's lines are written
        // from it with one call.
        ChannelLineReader reader(source.file, h, first, count, LineOrder::TopDown,
                                 ChannelLineReader::Samples::Reversed);
        const auto groupLineBytes = static_cast<ptrdiff_t>(reader.groupLineBytes());
        must(reader.forEachBlock([&](uint32_t, uint32_t lines, uint8_t* block) {
            for (uint32_t c = 0; c < count; ++c)
                must(dataFiles[c]->writePieces(block + c * lineBytes, groupLineBytes, lineBytes, lines));
            for (uint64_t row = 0; row < uint64_t(lines) * count; ++row) progress.rowDone();
        }));
        // Created after its data file, a header file takes its name after it too: a header file
        // never names a data file that is not there yet.
        for (uint32_t c = 0; c < count; ++c) {
            must(dataFiles[c]->finish());
            fmt::OutputFile& headerFile = job.create(fmt::rawHeaderName(names[first + c]));
            must(headerFile.write(headerText.data(), headerText.size()));
            must(headerFile.finish());
        }
    }
}

}  // namespace conv
