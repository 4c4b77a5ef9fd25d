#pragma once
// What the two branches of Button4Click share: the Quillon file picked in the common start and
// the progress bar. (Each output name is checked against the inputs by Job::askOutput.)
#include <cstdint>
#include <string>
#include <vector>

#include "formats/file_io.h"
#include "formats/quillon.h"

class TProgressBar;

namespace conv {

class Job;

// The Quillon file stays open from the header read to the last body read, so the samples
// exported are those of the file picked, whatever happens to its name meanwhile.
struct QuillonSource {
    fmt::InputFile file;
    fmt::QuillonHeader header;  // checked against the file: sample bits 8, 16 or 32, size agrees
};

// The branches: they show their messages, ask for the names and write the outputs.
void exportBitmaps(Job& job, const QuillonSource& source);
void exportRawFiles(Job& job, const QuillonSource& source);

// Channels written in one pass over the Quillon file. Each open output holds a write buffer,
// so this bounds memory and open files; more channels (only a foreign file has them) take
// further passes.
constexpr uint32_t kChannelsPerPass = 12;

// The progress bar of an export: one step per line of each channel. Set up as Min 0, Max the
// number of steps, Position 0, Step 1. If the export ends early, the bar goes back to 0.
class ExportProgress {
public:
    ExportProgress(TProgressBar& bar, uint64_t rows);
    ~ExportProgress();
    ExportProgress(const ExportProgress&) = delete;
    ExportProgress& operator=(const ExportProgress&) = delete;

    // After each row: pump events, then step the bar.
    void rowDone();

private:
    TProgressBar& bar_;
    uint64_t rowsPerStep_ = 1;
    uint64_t pending_ = 0;
    int exceptionsOnEntry_;
};

}  // namespace conv
