#pragma once
// What every conversion shares: its job (inputs, output names, the output transaction and the
// bar), ending with a refusal or silently.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/commit_record.h"
#include "formats/error.h"
#include "formats/file_io.h"

class TForm109;
class TProgressBar;

namespace conv {

class ReadAhead;

// The bar of a conversion, set up before its main loop as Min 0, Max the number of steps,
// Position 0, Step 1, in that order. The bar counts in 32 bits: beyond that (only an export of
// more channels than any import writes) several steps make one of the bar's.
class Progress {
public:
    Progress(TProgressBar& bar, uint64_t steps);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // After each step's work: handle events pumps times, then step the bar.
    void step(uint32_t pumps = 1);

private:
    TProgressBar& bar_;
    uint64_t perStep_ = 1;
    uint64_t pending_ = 0;
};

// Ends the running conversion. A non-empty message is shown; nothing has been committed.
// The input that could not be opened is named, where that was the cause.
struct Stop {
    std::string message;
    std::string unopened;
};

// What a stopped commit's outputs hold, as uitext::stoppedCommit tells it.
std::string stoppedCommitText(const formats::StoppedCommit& commit);

[[noreturn]] void stop(formats::Reason reason);
// The refusal of an input that cannot be opened, naming it to the front end too.
[[noreturn]] void stopNaming(formats::Reason reason, std::string unopened);
[[noreturn]] void stop(const char* message);
// A cancelled dialog, or (with its name) an input that cannot be opened: no message.
[[noreturn]] void stopSilently(std::string unopened = {});

template <class T>
T must(formats::Expected<T> e) {
    if (!e) stop(e.reason());
    return std::move(e.value());
}
inline void must(formats::Status s) {
    if (!s) stop(s.reason());
}

// One run of a conversion: the files it reads, the output names it was given, its outputs
// written as one transaction, and the form's dialogs and bar.
class Job {
public:
    explicit Job(TForm109& form) : form_(form) {}

    // Runs the open dialog with this title and filter and returns the name picked; a cancel ends
    // the conversion silently.
    std::string askInput(const std::string& title, const char* filter);
    // Opens a picked input. One that cannot be opened ends the conversion silently; a folder,
    // FIFO or device is refused. No output may name it.
    formats::InputFile open(const std::string& name);
    // An input opened otherwise: no output may name it.
    void noteInput(const formats::InputFile& file) { inputs_.push_back(file.id()); }
    // A file read by name only (a RAW header file): no output may name it either.
    void noteInputByName(const std::string& name);

    // Runs the save dialog and returns the name given, refused at once when it names an input
    // or an earlier output; a cancel ends the conversion silently.
    std::string askOutput(const std::string& title, const char* filter, const char* defaultExt);
    // The same for channel k of an export, and the name derived from it (a RAW header file's
    // beside its data file), if any: where the front end can ask again, a name an earlier
    // channel's output has is told and the dialog shown again.
    std::string askChannelOutput(int channel, const std::string& title, const char* filter, const char* defaultExt,
                                 const std::function<std::string(const std::string&)>& derived = {});
    // Refuses a further output name the same way (a RAW header file's name beside its data file).
    // A name among a stopped commit's outputs is told, with which of them are new and which
    // old, and the user asked whether to put that commit right now: Yes puts it right and the
    // conversion goes on; No (and the command line, which asks nothing) ends it silently.
    void claimOutput(const std::string& name, int channel = 0);
    // The output for a name given earlier: a temporary until the conversion has finished.
    formats::OutputFile& create(const std::string& name);

    // Sets the bar up for this many steps. A conversion that ends early after this sets it back
    // to 0, as a finished one does after its closing message.
    Progress& startProgress(uint64_t steps);
    TForm109& form() { return form_; }

private:
    friend void run(TForm109& form, const std::function<void(Job&)>& body);
    TForm109& form_;
    std::vector<formats::FileId> inputs_;
    // The export channel whose output the name already is, or 0.
    int channelHolding(const std::string& name) const;
    std::vector<formats::OutputName> outputs_;
    std::vector<int> outputChannels_;  // beside outputs_: the export channel that named each, or 0
    formats::OutputTransaction transaction_;
    std::optional<Progress> progress_;
};

// Runs a conversion body. When it returns, every output is committed, then "変換終了" is shown
// and the bar set back to 0. A Stop shows its message (if any) after everything the body opened
// is closed, every output removed and a started bar set back to 0; out of memory is a refusal too.
void run(TForm109& form, const std::function<void(Job&)>& body);

// The block the conversions move their lines in: large enough that a read or write costs next to
// nothing per line, small enough to stay in the processor's cache and flat in memory.
constexpr uint64_t kBlockBytes = uint64_t(1) << 20;
// Whole lines of lineBytes that fill a block: at least 1, at most lineCount (1 when it is 0).
uint32_t linesPerBlock(uint64_t lineBytes, uint32_t lineCount);

// The body of an import whose blocks are read ready to write: each block of lines (lineBytes
// each) is written as it is, then for each of its lines events are handled pumpsPerLine times
// and the bar steps once.
void writeLineBlocks(ReadAhead& blocks, formats::OutputFile& output, size_t lineBytes, uint32_t pumpsPerLine,
                     Progress& progress);

}  // namespace conv
