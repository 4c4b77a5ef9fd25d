// RAW data files of 16- or 32-bit samples, one per channel, to one Quillon file.
#include <string>
#include <vector>

#include "app/Unit109.h"
#include "convert/conversion.h"
#include "convert/messages.h"
#include "convert/read_ahead.h"
#include "formats/bytes.h"
#include "formats/file_io.h"
#include "formats/quillon.h"
#include "formats/raw.h"

namespace {

// The items of ComboBox3, compared byte for byte.
constexpr char kLittleEndianItem[] = " Little Endian";
constexpr char kBigEndianItem[] = " Big Endian";

// One picked input: the data file is kept open from its check to the end of the body, so a
// file replaced on disk in between cannot be mixed into the output.
struct Channel {
    std::string name;
    fmt::RawHeader header;
    fmt::InputFile data;
};

// The checks of a freshly picked data file's header, in order; ends the conversion on a
// refusal. Returns false when the header file cannot be opened (the conversion ends silently).
bool readPickedHeader(const std::string& name, const std::vector<Channel>& earlier, fmt::RawHeader& out) {
    auto header = fmt::readRawHeader(name);
    if (!header) {
        if (header.reason() == fmt::Reason::CannotOpen) return false;
        conv::stop(header.reason());
    }
    const fmt::RawHeader& h = *header;
    if (h.dataType == fmt::kRawDataType1Byte) conv::stop(text::kRawOneByte);
    if (h.dataType == fmt::kRawDataType4ByteLong) conv::stop(text::kRawFourByteLong);
    conv::must(fmt::checkRawSize(h));
    // Every earlier channel already matches channel 1.
    if (!earlier.empty()) {
        const fmt::RawHeader& first = earlier.front().header;
        if (h.width != first.width) conv::stop(text::kPixelCountDiffers);
        if (h.height != first.height) conv::stop(text::kLineCountDiffers);
        // One sample size serves every channel of the Quillon file.
        if (h.dataType != first.dataType) conv::stop(fmt::Reason::RawTypesDiffer);
    }
    out = h;
    return true;
}

fmt::InputFile openPickedData(const std::string& name, const fmt::RawHeader& header) {
    auto data = fmt::InputFile::open(name);
    if (!data) conv::stop(fmt::Reason::RawDataMissing);
    if (data->size() < fmt::rawDataSize(header)) conv::stop(fmt::Reason::RawDataTruncated);
    return std::move(*data);
}

// Whether the output name is one of the files this conversion reads: a data file or, as the
// user would lose it, one of their header files.
bool outputIsAnInput(const std::string& outputName, const std::vector<Channel>& channels) {
    for (const Channel& c : channels) {
        if (c.data.isSameFileAs(outputName)) return true;
        auto headerFile = fmt::InputFile::open(fmt::rawHeaderName(c.name));
        if (headerFile && headerFile->isSameFileAs(outputName)) return true;
    }
    return false;
}

}  // namespace

void TForm109::Button3Click(TObject* /*Sender*/) {
    conv::run([this] {
        // Everything that is opened lives in this block and is closed before the closing message.
        auto convert = [this]() -> bool {
            // Both choices are read once, before any dialog.
            const std::string countText = ComboBox2->Text;
            const std::string orderText = ComboBox3->Text;
            const int channelCount = conv::channelCountFromText(countText);
            if (channelCount == 0) conv::stop(text::kChannelCountInvalid);
            if (orderText != kLittleEndianItem && orderText != kBigEndianItem) conv::stop(text::kByteOrderInvalid);
            const bool littleEndian = orderText == kLittleEndianItem;

            std::vector<Channel> channels;
            channels.reserve(static_cast<size_t>(channelCount));
            for (int k = 1; k <= channelCount; ++k) {
                OpenDialog1->Title = text::rawOpenTitle(k);
                OpenDialog1->Filter = text::kRawFilter;
                if (!OpenDialog1->Execute()) return false;
                std::string name = OpenDialog1->FileName;
                fmt::RawHeader header;
                if (!readPickedHeader(name, channels, header)) return false;
                fmt::InputFile data = openPickedData(name, header);
                channels.push_back({std::move(name), header, std::move(data)});
            }

            SaveDialog1->Title = text::kSaveTitle;
            SaveDialog1->Filter = text::kQuillonFilter;
            SaveDialog1->DefaultExt = text::kQuillonExt;
            if (!SaveDialog1->Execute()) return false;
            const std::string outputName = SaveDialog1->FileName;
            if (outputIsAnInput(outputName, channels)) conv::stop(fmt::Reason::OutputIsInput);

            // Checked to be alike in every channel.
            const fmt::RawHeader& raw = channels.front().header;
            const auto width = static_cast<uint32_t>(raw.width);
            const auto height = static_cast<uint32_t>(raw.height);
            const auto sampleBits = static_cast<uint32_t>(raw.sampleBytes() * 8);

            fmt::AtomicFile output = conv::must(fmt::AtomicFile::create(outputName));
            const auto quillonHeader =
                fmt::makeQuillonHeader({width, height, sampleBits, static_cast<uint32_t>(channelCount)});
            conv::must(output.write(quillonHeader.data(), quillonHeader.size()));

            ProgressBar1->Min = 0;
            ProgressBar1->Max = static_cast<int>(height);
            ProgressBar1->Position = 0;
            ProgressBar1->Step = 1;

            // Runs of lines are read from every channel straight into their places in the
            // output block (line by line, channel by channel) and put in order there, on the
            // reading thread, so the block is written as it is.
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
            conv::writeLineBlocks(blocks, output, groupLineBytes, static_cast<uint32_t>(channels.size()), *ProgressBar1);
            conv::must(output.commit());
            return true;
        };
        if (!convert()) return;
        ShowMessage(text::kFinished);
        ProgressBar1->Position = 0;
    });
}
