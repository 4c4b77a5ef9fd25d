// The bitmap branch of Button4Click: each channel of an 8-bit Quillon file becomes one 8-bit
// grey bitmap, rows stored bottom-up and padded with zeros to the row stride.
#include <algorithm>

#include "app/Unit109.h"
#include "convert/conversion.h"
#include "convert/export_common.h"
#include "convert/export_lines.h"
#include "convert/messages.h"
#include "formats/bitmap.h"

namespace conv {

void exportBitmaps(Job& job, const QuillonSource& source) {
    const fmt::QuillonHeader& h = source.header;
    ShowMessage(text::bitmapExportChannels(static_cast<int>(h.channelCount)));
    std::vector<std::string> names;
    for (uint32_t k = 1; k <= h.channelCount; ++k)
        names.push_back(job.askOutput(text::exportSaveTitle(static_cast<int>(k)), text::kBmpFilter, text::kBmpExt));

    ExportProgress progress(*job.form().ProgressBar1, uint64_t(h.lineCount) * h.channelCount);
    const uint64_t stride = fmt::rowStride(h.pixelCount, 1);
    const auto header = fmt::makeGreyBitmapHeader(h.pixelCount, h.lineCount);
    // The bitmaps' rows run bottom-up: the body is read from its end, and each line of the
    // group's channels is appended to that channel's bitmap.
    for (uint32_t first = 0; first < h.channelCount; first += kChannelsPerPass) {
        const uint32_t count = std::min(kChannelsPerPass, h.channelCount - first);
        std::vector<fmt::OutputFile*> bitmaps;
        for (uint32_t c = 0; c < count; ++c) {
            bitmaps.push_back(&job.create(names[first + c]));
            must(bitmaps.back()->write(header.data(), header.size()));
        }
        ChannelLineReader reader(source.file, h, first, count, LineOrder::BottomUp);
        // A block holds its lines from the top; each bitmap takes its channel's lines from the
        // block's last line up, each followed by its fill, in one call.
        const auto groupLineBytes = static_cast<ptrdiff_t>(reader.groupLineBytes());
        const size_t fill = static_cast<size_t>(stride - h.pixelCount);
        must(reader.forEachBlock([&](uint32_t, uint32_t lines, const uint8_t* block) {
            const uint8_t* lastLine = block + (lines - 1) * groupLineBytes;
            for (uint32_t c = 0; c < count; ++c)
                must(bitmaps[c]->writePieces(lastLine + c * h.pixelCount, -groupLineBytes, h.pixelCount, lines, fill));
            for (uint64_t row = 0; row < uint64_t(lines) * count; ++row) progress.rowDone();
        }));
        for (fmt::OutputFile* bitmap : bitmaps) must(bitmap->finish());
    }
}

}  // namespace conv
