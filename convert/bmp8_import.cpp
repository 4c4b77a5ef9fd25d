// 8-bit bitmaps, one per channel, to one Quillon file of 8-bit samples.
#include <vector>

#include "app/Unit109.h"
#include "convert/conversion.h"
#include "convert/messages.h"
#include "convert/read_ahead.h"
#include "formats/bitmap.h"
#include "formats/file_io.h"
#include "formats/quillon.h"

namespace {

// One picked input: kept open from its check to the end of the body, so a file replaced on
// disk in between cannot be mixed into the output.
struct Channel {
    fmt::InputFile file;
    fmt::BitmapImage image;
};

// The checks of a freshly picked bitmap, in order; ends the conversion on a refusal.
fmt::BitmapImage checkPicked(const fmt::InputFile& file) {
    fmt::BitmapHeader header = conv::must(fmt::readBitmapHeader(file));
    auto image = fmt::checkBitmap(header, file.size(), 8);
    if (!image) {
        if (image.reason() == fmt::Reason::BitmapBitCount && header.bitCount == 24)
            conv::stop(text::kBitCount24);
        conv::stop(image.reason());
    }
    return image.value();
}

}  // namespace

void TForm109::Button1Click(TObject* /*Sender*/) {
    conv::run([this] {
        // Everything that is opened lives in this block and is closed before the closing message.
        auto convert = [this]() -> bool {
            const int channelCount = conv::channelCountFromText(ComboBox1->Text);
            if (channelCount == 0) conv::stop(text::kChannelCountInvalid);

            std::vector<Channel> channels;
            channels.reserve(static_cast<size_t>(channelCount));
            for (int k = 1; k <= channelCount; ++k) {
                OpenDialog1->Title = text::bitmapOpenTitle(k);
                OpenDialog1->Filter = text::kBmpFilter;
                if (!OpenDialog1->Execute()) return false;
                auto file = fmt::InputFile::open(OpenDialog1->FileName);
                if (!file) return false;
                fmt::BitmapImage image = checkPicked(*file);
                for (const Channel& earlier : channels) {
                    if (image.width != earlier.image.width) conv::stop(text::kPixelCountDiffers);
                    if (image.height != earlier.image.height) conv::stop(text::kLineCountDiffers);
                }
                channels.push_back({std::move(*file), image});
            }

            SaveDialog1->Title = text::kSaveTitle;
            SaveDialog1->Filter = text::kQuillonFilter;
            SaveDialog1->DefaultExt = text::kQuillonExt;
            if (!SaveDialog1->Execute()) return false;
            const std::string outputName = SaveDialog1->FileName;
            for (const Channel& c : channels)
                if (c.file.isSameFileAs(outputName)) conv::stop(fmt::Reason::OutputIsInput);

            const fmt::BitmapImage& image = channels.front().image;
            fmt::AtomicFile output = conv::must(fmt::AtomicFile::create(outputName));
            const auto header = fmt::makeQuillonHeader(
                {image.width, image.height, 8, static_cast<uint32_t>(channelCount)});
            conv::must(output.write(header.data(), header.size()));

            ProgressBar1->Min = 0;
            ProgressBar1->Max = static_cast<int>(image.height);
            ProgressBar1->Position = 0;
            ProgressBar1->Step = 1;

            // Runs of lines are read from every bitmap straight into their places in the output
            // block (line by line, channel by channel), so the block is written as it is.
            const size_t lineBytes = image.width;
            const size_t groupLineBytes = lineBytes * channels.size();
            const auto rowFill = static_cast<size_t>(image.stride - lineBytes);
            conv::ReadAhead blocks(groupLineBytes, image.height, conv::LineOrder::TopDown,
                                   [&](uint32_t firstLine, uint32_t lines, uint8_t* block) -> fmt::Status {
                for (size_t c = 0; c < channels.size(); ++c) {
                    // Bottom-up the block's last line is stored first, and its rows fill the
                    // block from the end.
                    const fmt::BitmapImage& stored = channels[c].image;
                    const uint32_t firstStored = stored.topDown ? 0 : lines - 1;
                    const auto stride = static_cast<ptrdiff_t>(groupLineBytes);
                    fmt::Status s = channels[c].file.readPieces(
                        fmt::storedRowOffset(stored, firstLine + firstStored), block + firstStored * groupLineBytes + c * lineBytes,
                        stored.topDown ? stride : -stride, lineBytes, lines, rowFill);
                    if (!s) return s;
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
