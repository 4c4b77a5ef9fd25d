// 8-bit bitmaps, one per channel, to one Quillon file of 8-bit samples.
#include <vector>

#include "convert/conversions.h"
#include "convert/messages.h"
#include "convert/read_ahead.h"
#include "formats/bitmap.h"
#include "formats/file_io.h"
#include "formats/quillon.h"

namespace {

// One picked input: kept open from its check to the end of the body, so a file replaced on
// disk in between cannot be mixed into the output.
struct Channel {
    formats::InputFile file;
    formats::BitmapImage image;
};

// The checks of a freshly picked bitmap, in order; ends the conversion on a refusal. A later
// channel whose size differs from the first's gets that message before any refusal of a
// bitmap the converter cannot read.
formats::BitmapImage checkPicked(const formats::InputFile& file, const std::vector<Channel>& earlier) {
    const formats::BitmapHeader header = conv::must(formats::readBitmapHeader(file));
    // A file that is no bitmap, or one meant for the 24-bit import, is refused before its size
    // is compared.
    if (!formats::checkBitmapFields(header) || header.bitCount == 24) {
        const auto refusal = formats::checkBitmap(header, file.size(), 8);
        conv::stop(refusal.reason(), refusal.cause());
    }
    if (!earlier.empty()) {
        // Every earlier channel already matches channel 1.
        const formats::BitmapImage& first = earlier.front().image;
        const int64_t lines = header.lineCount();
        if (int64_t(header.width) != int64_t(first.width)) conv::stop(formats::Reason::PixelCountDiffers);
        if (lines != int64_t(first.height)) conv::stop(formats::Reason::LineCountDiffers);
    }
    return conv::must(formats::checkBitmap(header, file.size(), 8));
}

}  // namespace

conv::Outcome conv::importBitmaps8(const Surface& surface, int channelCount) {
    return run(surface, [channelCount](Job& job) {
        if (channelCount < 1 || channelCount > static_cast<int>(formats::kMostChannels)) stop(formats::Reason::ChannelCountChoices);

        std::vector<Channel> channels;
        channels.reserve(static_cast<size_t>(channelCount));
        for (int k = 1; k <= channelCount; ++k) {
            formats::InputFile file = job.open(job.askInput(uitext::bitmapOpenTitle(k), uitext::kBmpFilter));
            const formats::BitmapImage image = checkPicked(file, channels);
            channels.push_back({std::move(file), image});
        }
        formats::OutputFile& output = job.create(job.askOutput(uitext::kSaveTitle, uitext::kQuillonFilter, uitext::kQuillonExt));

        const formats::BitmapImage& image = channels.front().image;
        const auto header = formats::makeQuillonHeader({image.width, image.height, 8, static_cast<uint32_t>(channelCount)});
        conv::must(output.write(header.data(), header.size()));
        conv::Progress& progress = job.startProgress(image.height);

        // Runs of lines are read from every bitmap straight into their places in the output
        // block (line by line, channel by channel), so the block is written as it is.
        const size_t lineBytes = image.width;
        const size_t groupLineBytes = lineBytes * channels.size();
        const auto rowFill = static_cast<size_t>(image.stride - lineBytes);
        conv::ReadAhead blocks(groupLineBytes, image.height, conv::LineOrder::TopDown,
                               [&](uint32_t firstLine, uint32_t lines, uint8_t* block) -> formats::Status {
            for (size_t c = 0; c < channels.size(); ++c) {
                // Bottom-up the block's last line is stored first, and its rows fill the block
                // from the end.
                const formats::BitmapImage& stored = channels[c].image;
                const uint32_t firstStored = stored.topDown ? 0 : lines - 1;
                const auto stride = static_cast<ptrdiff_t>(groupLineBytes);
                formats::Status s = channels[c].file.readPieces(
                    formats::storedRowOffset(stored, firstLine + firstStored), block + firstStored * groupLineBytes + c * lineBytes,
                    stored.topDown ? stride : -stride, lineBytes, lines, rowFill);
                if (!s) return s;
            }
            return {};
        });
        conv::writeLineBlocks(blocks, output, groupLineBytes, static_cast<uint32_t>(channels.size()), progress);
    });
}
