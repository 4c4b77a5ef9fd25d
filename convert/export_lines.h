#pragma once
// Reading the lines of several channels from a Quillon body in one pass: a block of whole lines
// at a time, read one block ahead, so the export reads the file once for all the channels it
// writes together, instead of once per channel.
#include <cstdint>

#include "convert/read_ahead.h"
#include "formats/error.h"
#include "formats/file_io.h"
#include "formats/quillon.h"

namespace conv {

class ChannelLineReader {
public:
    // Samples as the body stores them, or each with its bytes in reverse order (done as the
    // lines are read, on the reading thread).
    enum class Samples { AsStored, Reversed };

    // Channels first .. first + count - 1 (counted from 0). The header must have been checked
    // against the file (sample bits and size).
    ChannelLineReader(const formats::InputFile& file, const formats::QuillonHeader& header, uint32_t first,
                      uint32_t count, LineOrder order, Samples samples = Samples::AsStored);

    // Calls block(firstLine, lines, data) for each run of whole lines, the runs in the order
    // asked. data holds lines firstLine .. firstLine + lines - 1 from the top, each made of the
    // group's channel lines one after another (groupLineBytes() per line); it may be changed in
    // place. ReadFailed when the file has become shorter or cannot be read.
    template <class Block>
    formats::Status forEachBlock(Block&& block);

    uint64_t groupLineBytes() const { return groupLineBytes_; }

private:
    formats::Status readBlock(uint32_t firstLine, uint32_t lines, uint8_t* block) const;

    const formats::InputFile& file_;
    const formats::QuillonHeader header_;
    uint32_t first_;
    uint32_t count_;
    LineOrder order_;
    Samples samples_;
    uint64_t groupLineBytes_;  // one line of every channel of the group
};

template <class Block>
formats::Status ChannelLineReader::forEachBlock(Block&& block) {
    ReadAhead blocks(groupLineBytes_, header_.lineCount, order_,
                     [this](uint32_t firstLine, uint32_t lines, uint8_t* data) { return readBlock(firstLine, lines, data); });
    while (blocks.more()) {
        ReadAhead::Block b;
        if (formats::Status s = blocks.next(b); !s) return s;
        block(b.firstLine, b.lines, b.data);
    }
    return {};
}

}  // namespace conv
