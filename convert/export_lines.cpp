/*
 * Fills a block with a channel group's lines from the Quillon body, in one read or one per line,
 * and then reverses the sample bytes if asked; ReadAhead calls it on the reading thread while
 * forEachBlock hands finished blocks to the caller.
 */
#include "convert/export_lines.h"

#include <algorithm>

#include "convert/conversion.h"
#include "formats/bytes.h"

namespace conv {

ChannelLineReader::ChannelLineReader(const formats::InputFile& file, const formats::QuillonHeader& header,
                                     uint32_t first, uint32_t count, LineOrder order, Samples samples)
    : file_(file), header_(header), first_(first), count_(count), order_(order), samples_(samples),
      groupLineBytes_(header.lineBytes() * count) {}

formats::Status ChannelLineReader::readBlock(uint32_t firstLine, uint32_t lines, uint8_t* block) const {
    // A group line of 0 bytes leaves nothing to read, which counts as success.
    if (groupLineBytes_ == 0) return {};
    if (count_ == header_.channelCount) {
        // Every channel: the lines lie one after another in the file.
        formats::Status s = file_.readAt(formats::quillonBodyOffset(header_, firstLine, 0), block,
                                     static_cast<size_t>(lines * groupLineBytes_));
        if (!s) return s;
    } else {
        // Other channels' lines lie between this group's: with 14 channels and a group of 12, 2
        // channel lines are skipped after each read.
        for (uint32_t i = 0; i < lines; ++i) {
            formats::Status s = file_.readAt(formats::quillonBodyOffset(header_, firstLine + i, first_),
                                         block + i * groupLineBytes_, static_cast<size_t>(groupLineBytes_));
            if (!s) return s;
        }
    }
    // 8-bit samples match neither width and stay as they are.
    if (samples_ == Samples::Reversed) {
        const size_t samples = static_cast<size_t>(lines * groupLineBytes_ / header_.sampleBytes());
        if (header_.sampleBits == 16) formats::swapBytes16(block, samples);
        else if (header_.sampleBits == 32) formats::swapBytes32(block, samples);
    }
    return {};
}

}  // namespace conv
