#include "convert/conversion.h"

#include <algorithm>

#include "convert/messages.h"
#include "convert/read_ahead.h"
#include "formats/file_io.h"
#include "vcl/vcl.h"

namespace conv {

void stop(fmt::Reason reason) { throw Stop{text::reasonMessage(reason)}; }
void stop(const char* message) { throw Stop{message}; }

void run(const std::function<void()>& body) {
    std::string message;
    try {
        body();
        return;
    } catch (const Stop& s) {
        message = s.message;
    }
    // Shown after the body's files are closed and its temporary files removed.
    if (!message.empty()) ShowMessage(message);
}

void writeLineBlocks(ReadAhead& blocks, fmt::AtomicFile& output, size_t lineBytes, uint32_t pumpsPerLine,
                     TProgressBar& bar) {
    while (blocks.more()) {
        ReadAhead::Block b;
        must(blocks.next(b));
        must(output.write(b.data, b.lines * lineBytes));
        for (uint32_t i = 0; i < b.lines; ++i) {
            Application->ProcessMessages(pumpsPerLine);
            bar.StepIt();
        }
    }
}

int channelCountFromText(const std::string& text) {
    for (int n = 1; n <= 12; ++n)
        if (text == " " + IntToStr(n)) return n;
    return 0;
}

uint32_t linesPerBlock(uint64_t lineBytes, uint32_t lineCount) {
    const uint64_t fit = lineBytes == 0 ? lineCount : kBlockBytes / lineBytes;
    return static_cast<uint32_t>(std::clamp<uint64_t>(fit, 1, std::max<uint32_t>(lineCount, 1)));
}

}  // namespace conv
