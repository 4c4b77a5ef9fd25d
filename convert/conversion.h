#pragma once
// What every conversion shares: ending with a refusal or silently, and reading combo texts.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "formats/error.h"

class TProgressBar;
namespace fmt {
class AtomicFile;
}

namespace conv {

class ReadAhead;

// Ends the running conversion. A non-empty message is shown; nothing has been committed.
struct Stop {
    std::string message;
};

[[noreturn]] void stop(fmt::Reason reason);
[[noreturn]] void stop(const char* message);
[[noreturn]] inline void stopSilently() { throw Stop{}; }

template <class T>
T must(fmt::Expected<T> e) {
    if (!e) stop(e.reason());
    return std::move(e.value());
}
inline void must(fmt::Status s) {
    if (!s) stop(s.reason());
}

// Runs a conversion body; a Stop shows its message (if any) and ends the conversion. Outputs
// not yet committed are removed as the body's locals unwind.
void run(const std::function<void()>& body);

// The block the conversions move their lines in: large enough that a read or write costs next to
// nothing per line, small enough to stay in the processor's cache and flat in memory.
constexpr uint64_t kBlockBytes = uint64_t(1) << 20;
// Whole lines of lineBytes that fill a block: at least 1, at most lineCount (1 when it is 0).
uint32_t linesPerBlock(uint64_t lineBytes, uint32_t lineCount);

// The body of an import whose blocks are read ready to write: each block of lines (lineBytes
// each) is written as it is, then for each of its lines events are handled pumpsPerLine times
// and the bar steps once.
void writeLineBlocks(ReadAhead& blocks, fmt::AtomicFile& output, size_t lineBytes, uint32_t pumpsPerLine,
                     TProgressBar& bar);

// " 1" .. " 12" give 1..12; any other text 0.
int channelCountFromText(const std::string& text);

}  // namespace conv
