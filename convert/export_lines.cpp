#include "convert/export_lines.h"

#include <algorithm>

namespace conv {

namespace {
// Large enough that reads cost next to nothing per line, small enough to stay flat in memory.
constexpr uint64_t kBlockBytes = uint64_t(4) << 20;
}  // namespace

ChannelLineReader::ChannelLineReader(const fmt::InputFile& file, const fmt::QuillonHeader& header,
                                     uint32_t first, uint32_t count, LineOrder order)
    : file_(file), header_(header), first_(first), count_(count), order_(order),
      groupLineBytes_(header.lineBytes() * count) {
    const uint64_t fit = groupLineBytes_ == 0 ? header.lineCount : kBlockBytes / groupLineBytes_;
    linesPerBlock_ = static_cast<uint32_t>(std::clamp<uint64_t>(fit, 1, std::max<uint32_t>(header.lineCount, 1)));
    // Never empty, so a row of zero samples still has a valid address.
    block_.resize(std::max<uint64_t>(linesPerBlock_ * groupLineBytes_, 1));
}

fmt::Status ChannelLineReader::readBlock(uint32_t firstLine, uint32_t lines) {
    if (groupLineBytes_ == 0) return {};
    if (count_ == header_.channelCount) {
        // Every channel: the lines lie one after another in the file.
        return file_.readAt(fmt::quillonBodyOffset(header_, firstLine, 0), block_.data(),
                            static_cast<size_t>(lines * groupLineBytes_));
    }
    for (uint32_t i = 0; i < lines; ++i) {
        fmt::Status s = file_.readAt(fmt::quillonBodyOffset(header_, firstLine + i, first_),
                                     block_.data() + i * groupLineBytes_,
                                     static_cast<size_t>(groupLineBytes_));
        if (!s) return s;
    }
    return {};
}

}  // namespace conv
