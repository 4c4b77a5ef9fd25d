// RAW data files of 16- or 32-bit samples, one per channel, to one Quillon file.
#include <string>
#include <vector>

#include "convert/combo_text.h"
#include "convert/conversion.h"
#include "convert/messages.h"
#include "convert/read_ahead.h"
#include "convert/refusals.h"
#include "form/Unit109.h"
#include "formats/bytes.h"
#include "formats/file_io.h"
#include "formats/quillon.h"
#include "formats/raw.h"

namespace {

// One picked input: the data file is kept open from its check to the end of the body, so a
// file replaced on disk in between cannot be mixed into the output.
struct Channel {
    std::string name;
    fmt::RawHeader header;
    fmt::InputFile data;
};

// The checks of a freshly picked data file's header, in order; ends the conversion on a
// refusal, silently when the header file cannot be opened. A later channel whose size differs
// from the first's gets that message before a refusal of a size out of range.
fmt::RawHeader readPickedHeader(conv::Job& job, const std::string& name, const std::vector<Channel>& earlier) {
    const std::string headerName = fmt::rawHeaderName(name);
    auto header = fmt::readRawHeader(name);
    if (!header) {
        if (header.reason() == fmt::Reason::CannotOpen) conv::stopSilently(headerName);
        conv::stop(header.reason());
    }
    job.noteInputByName(headerName);
    const fmt::RawHeader& h = *header;
    if (const char* refusal = conv::rawTypeRefusal(h)) conv::stop(refusal);
    if (!earlier.empty()) {
        // Every earlier channel already matches channel 1.
        const fmt::RawHeader& first = earlier.front().header;
        if (h.width != first.width) conv::stop(text::kPixelCountDiffers);
        if (h.height != first.height) conv::stop(text::kLineCountDiffers);
        // One sample size serves every channel of the Quillon file.
        if (h.dataType != first.dataType) conv::stop(fmt::Reason::RawTypesDiffer);
    }
    if (const char* refusal = conv::rawSizeRefusal(h)) conv::stop(refusal);
    return h;
}

fmt::InputFile openPickedData(conv::Job& job, const std::string& name, const fmt::RawHeader& header) {
    auto data = fmt::InputFile::open(name);
    if (!data) {
        if (data.reason() == fmt::Reason::CannotOpen) conv::stopNaming(fmt::Reason::RawDataMissing, name);
        conv::stop(data.reason());
    }
    job.noteInput(*data);
    if (const char* refusal = conv::rawDataRefusal(header, data->size())) conv::stop(refusal);
    return std::move(*data);
}

}  // namespace

void TForm109::Button3Click(TObject* /*Sender*/) {
    conv::run(*this, [this](conv::Job& job) {
        // Both choices are read once, before any dialog.
        const std::string countText = ComboBox2->Text;
        const std::string orderText = ComboBox3->Text;
        const int channelCount = conv::channelCountFromText(countText);
        if (channelCount == 0) conv::stop(text::kChannelCountChoices);
        const conv::ByteOrder order = conv::byteOrderFromText(orderText);
        if (order == conv::ByteOrder::Unknown) conv::stop(text::kByteOrderChoices);
        const bool littleEndian = order == conv::ByteOrder::Little;

        std::vector<Channel> channels;
        channels.reserve(static_cast<size_t>(channelCount));
        for (int k = 1; k <= channelCount; ++k) {
            std::string name = job.askInput(text::rawOpenTitle(k), text::kRawFilter);
            const fmt::RawHeader header = readPickedHeader(job, name, channels);
            fmt::InputFile data = openPickedData(job, name, header);
            channels.push_back({std::move(name), header, std::move(data)});
        }
        fmt::OutputFile& output = job.create(job.askOutput(text::kSaveTitle, text::kQuillonFilter, text::kQuillonExt));

        // Checked to be alike in every channel.
        const fmt::RawHeader& raw = channels.front().header;
        const auto width = static_cast<uint32_t>(raw.width);
        const auto height = static_cast<uint32_t>(raw.height);
        const auto sampleBits = static_cast<uint32_t>(raw.sampleBytes() * 8);
        const auto quillonHeader = fmt::makeQuillonHeader({width, height, sampleBits, static_cast<uint32_t>(channelCount)});
        conv::must(output.write(quillonHeader.data(), quillonHeader.size()));
        conv::Progress& progress = job.startProgress(height);

        // Runs of lines are read from every channel straight into their places in the output
        // block (line by line, channel by channel) and put in order there, on the reading
        // thread, so the block is written as it is.
        const size_t lineBytes = raw.lineBytes();
        const size_t groupLineBytes = lineBytes * channels.size();
        conv::ReadAhead blocks(groupLineBytes, height, conv::LineOrder::TopDown,
                               [&](uint32_t firstLine, uint32_t lines, uint8_t* block) -> fmt::Status {
            const uint64_t offset = fmt::rawLineOffset(raw, firstLine);
            for (size_t c = 0; c < channels.size(); ++c) {
                fmt::Status s = channels[c].data.readPieces(offset, block + c * lineBytes,
                                                            static_cast<ptrdiff_t>(groupLineBytes), lineBytes, lines);
                if (!s) return s;
            }
            // The Quillon body holds big-endian samples.
            if (littleEndian) {
                const size_t samples = size_t(lines) * width * channels.size();
                if (raw.dataType == fmt::kRawDataType2Byte) fmt::swapBytes16(block, samples);
                else fmt::swapBytes32(block, samples);
            }
            return {};
        });
        conv::writeLineBlocks(blocks, output, groupLineBytes, static_cast<uint32_t>(channels.size()), progress);
    });
}
