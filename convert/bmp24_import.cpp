// One 24-bit bitmap to a Quillon file of three 8-bit channels: red, green, blue.
#include <algorithm>
#include <memory>

#include "app/Unit109.h"
#include "convert/conversion.h"
#include "convert/messages.h"
#include "convert/read_ahead.h"
#include "formats/bitmap.h"
#include "formats/bytes.h"
#include "formats/file_io.h"
#include "formats/quillon.h"

void TForm109::Button2Click(TObject* /*Sender*/) {
    conv::run([this] {
        // Everything that is opened lives in this block and is closed before the closing message.
        auto convert = [this]() -> bool {
            OpenDialog1->Title = text::kBmp24OpenTitle;
            OpenDialog1->Filter = text::kBmpFilter;
            if (!OpenDialog1->Execute()) return false;
            // Kept open from the check to the end of the body, so a file replaced on disk in
            // between cannot be read instead.
            auto opened = fmt::InputFile::open(OpenDialog1->FileName);
            if (!opened) return false;
            const fmt::InputFile input = std::move(*opened);
            const fmt::BitmapHeader bitmapHeader = conv::must(fmt::readBitmapHeader(input));
            auto checked = fmt::checkBitmap(bitmapHeader, input.size(), 24);
            if (!checked) {
                if (checked.reason() == fmt::Reason::BitmapBitCount && bitmapHeader.bitCount == 8)
                    conv::stop(text::kBitCount8);
                conv::stop(checked.reason());
            }
            const fmt::BitmapImage image = checked.value();

            SaveDialog1->Title = text::kSaveTitle;
            SaveDialog1->Filter = text::kQuillonFilter;
            SaveDialog1->DefaultExt = text::kQuillonExt;
            if (!SaveDialog1->Execute()) return false;
            const std::string outputName = SaveDialog1->FileName;
            if (input.isSameFileAs(outputName)) conv::stop(fmt::Reason::OutputIsInput);

            fmt::AtomicFile output = conv::must(fmt::AtomicFile::create(outputName));
            const auto header = fmt::makeQuillonHeader({image.width, image.height, 8, 3});
            conv::must(output.write(header.data(), header.size()));

            ProgressBar1->Min = 0;
            ProgressBar1->Max = static_cast<int>(image.height);
            ProgressBar1->Position = 0;
            ProgressBar1->Step = 1;

            // The stored row holds blue, green, red per pixel; the Quillon line holds the red
            // line, then the green line, then the blue line. A run of stored rows is read at
            // once and split into the planes of its lines, on the reading thread; the block of
            // planes is written with one call.
            const size_t width = image.width;
            const size_t lineBytes = 3 * width;
            std::unique_ptr<uint8_t[]> rows;  // the reading thread's own
            conv::ReadAhead blocks(image.stride, image.height, conv::LineOrder::TopDown,
                                   [&](uint32_t firstLine, uint32_t lines, uint8_t* block) {
                const fmt::RowSpan span = fmt::storedRowSpan(image, firstLine, lines);
                if (!rows) rows.reset(new uint8_t[std::max<size_t>(lines * image.stride, 1)]);
                if (fmt::Status s = input.readAt(span.offset, rows.get(), static_cast<size_t>(span.bytes)); !s) return s;
                for (uint32_t i = 0; i < lines; ++i) {
                    const uint8_t* pixels = rows.get() + (fmt::storedRowOffset(image, firstLine + i) - span.offset);
                    uint8_t* planes = block + i * lineBytes;
                    fmt::splitPlanes3(pixels, width, planes, planes + width, planes + 2 * width);
                }
                return fmt::Status();
            });
            while (blocks.more()) {
                conv::ReadAhead::Block b;
                conv::must(blocks.next(b));
                for (uint32_t i = 0; i < b.lines; ++i) {
                    // Events are handled once per pixel, counted for the whole line in one call.
                    Application->ProcessMessages(static_cast<uint32_t>(width));
                    ProgressBar1->StepIt();
                }
                conv::must(output.write(b.data, b.lines * lineBytes));
            }
            conv::must(output.commit());
            return true;
        };
        if (!convert()) return;
        ShowMessage(text::kFinished);
        ProgressBar1->Position = 0;
    });
}
