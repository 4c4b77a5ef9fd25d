#include "convert/export_lines.h"

#include <algorithm>

#include "convert/conversion.h"

namespace conv {

ChannelLineReader::ChannelLineReader(const fmt::InputFile& file, const fmt::QuillonHeader& header,
                                     uint32_t first, uint32_t count, LineOrder order)
    : file_(file), header_(header), first_(first), count_(count), order_(order),
      groupLineBytes_(header.lineBytes() * count) {
    linesPerBlock_ = linesPerBlock(groupLineBytes_, header.lineCount);
    // Never empty, so a row of zero samples still has a valid address.
    block_.reset(new uint8_t[std::max<uint64_t>(linesPerBlock_ * groupLineBytes_, 1)]);
}

fmt::Status ChannelLineReader::readBlock(uint32_t firstLine, uint32_t lines) {
    if (groupLineBytes_ == 0) return {};
    if (count_ == header_.channelCount) {
        // Every channel: the lines lie one after another in the file.
        return file_.readAt(fmt::quillonBodyOffset(header_, firstLine, 0), block_.get(),
                            static_cast<size_t>(lines * groupLineBytes_));
    }
    for (uint32_t i = 0; i < lines; ++i) {
        fmt::Status s = file_.readAt(fmt::quillonBodyOffset(header_, firstLine + i, first_),
                                     block_.get() + i * groupLineBytes_,
                                     static_cast<size_t>(groupLineBytes_));
        if (!s) return s;
    }
    return {};
}

}  // namespace conv
