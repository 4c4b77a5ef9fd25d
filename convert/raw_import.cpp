// RAW data files of 16- or 32-bit samples, one per channel, to one Quillon file.
#include <string>
#include <vector>

#include "convert/conversions.h"
#include "convert/messages.h"
#include "convert/read_ahead.h"
#include "formats/bytes.h"
#include "formats/file_io.h"
#include "formats/quillon.h"
#include "formats/raw.h"

namespace {

// One picked input: the data file is kept open from its check to the end of the body, so a
// file replaced on disk in between cannot be mixed into the output.
struct Channel {
    std::string name;
    formats::RawHeader header;
    formats::InputFile data;
};

// The checks of a freshly picked data file's header, in order; ends the conversion on a
// refusal, silently when the header file cannot be opened. A later channel whose size differs
// from the first's gets that message before a refusal of a size out of range.
formats::RawHeader readPickedHeader(conv::Job& job, const std::string& name, const std::vector<Channel>& earlier) {
    const std::string headerName = formats::rawHeaderName(name);
    auto header = formats::readRawHeader(name);
    if (!header) {
        if (header.reason() == formats::Reason::CannotOpen) conv::stopSilently(headerName);
        conv::stopConcerning(header.reason(), name, header.cause());
    }
    job.noteInputByName(headerName);
    const formats::RawHeader& h = *header;
    conv::must(formats::checkRawDataType(h));
    if (!earlier.empty()) {
        // Every earlier channel already matches channel 1.
        const formats::RawHeader& first = earlier.front().header;
        if (h.width != first.width) conv::stop(formats::Reason::PixelCountDiffers);
        if (h.height != first.height) conv::stop(formats::Reason::LineCountDiffers);
        // One sample size serves every channel of the Quillon file.
        if (h.dataType != first.dataType) conv::stop(formats::Reason::RawTypesDiffer);
    }
    conv::must(formats::checkRawSize(h));
    return h;
}

formats::InputFile openPickedData(conv::Job& job, const std::string& name, const formats::RawHeader& header) {
    auto data = formats::InputFile::open(name);
    if (!data) {
        if (data.reason() == formats::Reason::CannotOpen) conv::stopNaming(formats::Reason::RawDataMissing, name);
        conv::stop(data.reason(), data.cause());
    }
    job.noteInput(*data);
    conv::must(formats::checkRawData(header, data->size()));
    return std::move(*data);
}

}  // namespace

conv::Outcome conv::importRaw(const Surface& surface, int channelCount, ByteOrder order) {
    return run(surface, [channelCount, order](Job& job) {
        if (channelCount < 1 || channelCount > static_cast<int>(formats::kMostChannels)) stop(formats::Reason::ChannelCountChoices);
        if (order == ByteOrder::Unknown) stop(formats::Reason::ByteOrderChoices);
        const bool littleEndian = order == conv::ByteOrder::Little;

        std::vector<Channel> channels;
        channels.reserve(static_cast<size_t>(channelCount));
        for (int k = 1; k <= channelCount; ++k) {
            std::string name = job.askInput(uitext::rawOpenTitle(k), uitext::kRawFilter);
            const formats::RawHeader header = readPickedHeader(job, name, channels);
            formats::InputFile data = openPickedData(job, name, header);
            channels.push_back({std::move(name), header, std::move(data)});
        }
        formats::OutputFile& output = job.create(job.askOutput(uitext::kSaveTitle, uitext::kQuillonFilter, uitext::kQuillonExt));

        // Checked to be alike in every channel.
        const formats::RawHeader& raw = channels.front().header;
        const auto width = static_cast<uint32_t>(raw.width);
        const auto height = static_cast<uint32_t>(raw.height);
        const auto sampleBits = static_cast<uint32_t>(raw.sampleBytes() * 8);
        const auto quillonHeader = formats::makeQuillonHeader({width, height, sampleBits, static_cast<uint32_t>(channelCount)});
        conv::must(output.write(quillonHeader.data(), quillonHeader.size()));
        conv::Progress& progress = job.startProgress(height);

        // Runs of lines are read from every channel straight into their places in the output
        // block (line by line, channel by channel) and put in order there, on the reading
        // thread, so the block is written as it is.
        const size_t lineBytes = raw.lineBytes();
        const size_t groupLineBytes = lineBytes * channels.size();
        conv::ReadAhead blocks(groupLineBytes, height, conv::LineOrder::TopDown,
                               [&](uint32_t firstLine, uint32_t lines, uint8_t* block) -> formats::Status {
            const uint64_t offset = formats::rawLineOffset(raw, firstLine);
            for (size_t c = 0; c < channels.size(); ++c) {
                formats::Status s = channels[c].data.readPieces(offset, block + c * lineBytes,
                                                            static_cast<ptrdiff_t>(groupLineBytes), lineBytes, lines);
                if (!s) return s;
            }
            // The Quillon body holds big-endian samples.
            if (littleEndian) {
                const size_t samples = size_t(lines) * width * channels.size();
                if (raw.sampleBytes() == 2) formats::swapBytes16(block, samples);
                else formats::swapBytes32(block, samples);
            }
            return {};
        });
        conv::writeLineBlocks(blocks, output, groupLineBytes, static_cast<uint32_t>(channels.size()), progress);
    });
}
