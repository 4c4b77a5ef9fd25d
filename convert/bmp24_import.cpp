// One 24-bit bitmap to a Quillon file of three 8-bit channels: red, green, blue.
#include <algorithm>
#include <memory>

#include "convert/conversions.h"
#include "convert/messages.h"
#include "convert/read_ahead.h"
#include "formats/bitmap.h"
#include "formats/bytes.h"
#include "formats/file_io.h"
#include "formats/quillon.h"

conv::Outcome conv::importBitmap24(const Surface& surface) {
    return run(surface, [](Job& job) {
        // Kept open from the check to the end of the body, so a file replaced on disk in
        // between cannot be read instead.
        const formats::InputFile input = job.open(job.askInput(uitext::kBmp24OpenTitle, uitext::kBmpFilter));
        const formats::BitmapHeader bitmapHeader = conv::must(formats::readBitmapHeader(input));
        const formats::BitmapImage image = conv::must(formats::checkBitmap(bitmapHeader, input.size(), 24));
        formats::OutputFile& output = job.create(job.askOutput(uitext::kSaveTitle, uitext::kQuillonFilter, uitext::kQuillonExt));

        const auto header = formats::makeQuillonHeader({image.width, image.height, 8, 3});
        conv::must(output.write(header.data(), header.size()));
        conv::Progress& progress = job.startProgress(image.height);

        // The stored row holds blue, green, red per pixel; the Quillon line holds the red line,
        // then the green line, then the blue line. A run of stored rows is read at once and
        // split into the planes of its lines, on the reading thread.
        const size_t width = image.width;
        const size_t lineBytes = 3 * width;
        const uint32_t rowsPerBlock = conv::linesPerBlock(lineBytes, image.height);
        std::unique_ptr<uint8_t[]> rows(new uint8_t[std::max<uint64_t>(uint64_t(rowsPerBlock) * image.stride, 1)]);
        conv::ReadAhead blocks(lineBytes, image.height, conv::LineOrder::TopDown,
                               [&](uint32_t firstLine, uint32_t lines, uint8_t* block) {
            const formats::RowSpan span = formats::storedRowSpan(image, firstLine, lines);
            if (formats::Status s = input.readAt(span.offset, rows.get(), static_cast<size_t>(span.bytes)); !s) return s;
            for (uint32_t i = 0; i < lines; ++i) {
                const uint8_t* pixels = rows.get() + (formats::storedRowOffset(image, firstLine + i) - span.offset);
                uint8_t* planes = block + i * lineBytes;
                formats::splitPlanes3(pixels, width, planes, planes + width, planes + 2 * width);
            }
            return formats::Status();
        });
        // Events are handled once per pixel.
        conv::writeLineBlocks(blocks, output, lineBytes, static_cast<uint32_t>(width), progress);
    });
}
