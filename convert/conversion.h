#pragma once
// What every conversion shares: its job (inputs, output names, the output transaction and the
// bar), run to an Outcome that says how it ended, and the window's way of telling that.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/commit_record.h"
#include "formats/error.h"
#include "formats/file_io.h"

class TOpenDialog;
class TProgressBar;
class TSaveDialog;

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

// Where a conversion gets the names of its files: the window asks for each with its dialogs,
// in the conversion's order; the command line gives the names of its arguments.
class Names {
public:
    virtual ~Names() = default;
    // The next input, asked for with this title and filter; nullopt when none is given (a
    // dialog cancelled, or no name left).
    virtual std::optional<std::string> nextInput(const std::string& title, const char* filter) = 0;
    // The output of a channel (0: an import's one output; 1 to n: an export's channels), asked
    // for with this title, filter and default extension; nullopt when none is given.
    virtual std::optional<std::string> output(int channel, const std::string& title, const char* filter,
                                              const char* defaultExt) = 0;
    // How many outputs were named before the conversion began (the command line's), so that a
    // count that does not fit is refused before anything else is said; nullopt where each is
    // asked for in turn.
    virtual std::optional<size_t> outputsNamed() const { return std::nullopt; }
    // Whether a name an earlier channel's output has can be asked for again, after telling so.
    virtual bool asksAgain() const { return false; }
    // A stopped commit among whose outputs is a name given: whether to put it right now and go
    // on. The window asks the user (the commit told, which outputs are new and which old); no
    // ends the conversion without a word.
    virtual bool putRight(const formats::StoppedCommit& stopped);
};

// What a conversion shows its dialogs and its bar on: the window's, or the command line's.
struct Surface {
    Surface(TOpenDialog& openDialog, TSaveDialog& saveDialog, TProgressBar& progressBar, Names* given = nullptr)
        : open(openDialog), save(saveDialog), bar(progressBar), names(given) {}
    TOpenDialog& open;
    TSaveDialog& save;
    TProgressBar& bar;
    // Where its names come from; null: the two dialogs above, as the window asks.
    Names* names = nullptr;
};

// How a conversion ended.
enum class Ending {
    Finished,     // every output is in place
    Refused,      // nothing changed (unless outputsMixed); message says why
    Cancelled,    // nothing changed, nothing to say: a dialog was cancelled, or an input did not open
    Interrupted,  // stopped on request (a signal, the window closing, the command line's output
                  // lost) before any name changed: nothing changed
};

struct Outcome {
    Ending ending = Ending::Refused;
    // Refused: why, always (the message is made from it where the ending is told). None where
    // an error was shown otherwise (an exception the conversion did not expect). Cancelled: the
    // input that did not open gives CannotOpen.
    std::optional<formats::Reason> reason;
    // Below the refusal's message: the cause of a file error, or each name a failed rollback
    // could not give back its older file, one per line.
    std::string detail;
    // An input that could not be opened, when that ended the conversion.
    std::string unopened;
    // The name a refusal concerns where its message does not name it: the RAW data file whose
    // header file cannot be read, the output name that cannot be looked at, the Quillon file
    // whose channels the outputs named do not fit.
    std::string concerns;
    // Refused after a commit whose rollback failed: some names hold new files, and the detail
    // names each with where its older file is.
    bool outputsMixed = false;
    // The signal that asked the program to end, 0 when none did.
    int signal = 0;
    // Told after "変換終了" (Finished) or after the refusal or the stop: a folder not synced, a
    // hidden name that stayed.
    std::vector<std::string> notes;
    // Refused: the input picked last, when the refusal came before any output name was asked
    // for (its checks refused it: a file cut short, a size that differs). Empty otherwise.
    std::string refusedInput{};
    // Refused for a count of output names that does not fit (OutputCountDiffers): the count
    // wanted.
    std::optional<uint64_t> outputsWanted{};
};

// A refused ending's message as shown, its first line "エラー"; empty for any other ending.
std::string refusalMessage(const Outcome& outcome);

// Tells an ending as the window does: the message, then the notes; "変換終了" before them and
// the bar set back to 0 when it finished.
void tell(TProgressBar& bar, const Outcome& outcome);

// Ends the running conversion: refused for a reason (nothing has been committed), or, without
// one, silently. The input that could not be opened is named, where that was the cause.
struct Stop {
    std::optional<formats::Reason> reason;
    std::string detail;
    std::string unopened;
    std::string concerns;
    std::optional<uint64_t> outputsWanted;
};

// What a stopped commit's outputs hold, as uitext::stoppedCommit tells it.
std::string stoppedCommitText(const formats::StoppedCommit& commit);

// A refusal; cause is the file error behind it, told below its message, as the result that
// failed carried it.
[[noreturn]] void stop(formats::Reason reason, const formats::sys::Failure& cause = {});
// The refusal of an input that cannot be opened, naming it to the front end too.
[[noreturn]] void stopNaming(formats::Reason reason, std::string unopened, const formats::sys::Failure& cause = {});
// A refusal for a file problem of this input, which its message does not name.
[[noreturn]] void stopConcerning(formats::Reason reason, std::string input, const formats::sys::Failure& cause = {});
// A cancelled dialog, or (with its name) an input that cannot be opened: no message.
[[noreturn]] void stopSilently(std::string unopened = {});

template <class T>
T must(formats::Expected<T> e) {
    if (!e) stop(e.reason(), e.cause());
    return std::move(e.value());
}
inline void must(formats::Status s) {
    if (!s) stop(s.reason(), s.cause());
}

// One run of a conversion: the files it reads, the output names it was given, its outputs
// written as one transaction, and the dialogs and bar it shows.
class Job {
public:
    explicit Job(const Surface& surface);
    // It keeps a reference to its own dialogs: never copied or moved.
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Asks for the next input with this title and filter and returns the name given; none ends
    // the conversion silently.
    std::string askInput(const std::string& title, const char* filter);
    // Opens a picked input. One that cannot be opened ends the conversion silently; a folder,
    // FIFO or device is refused. No output may name it.
    formats::InputFile open(const std::string& name);
    // An input opened otherwise: no output may name it.
    void noteInput(const formats::InputFile& file) { inputs_.push_back(file.id()); }
    // A file read by name only (a RAW header file): no output may name it either.
    void noteInputByName(const std::string& name);

    // Asks for the output and returns the name given, refused at once when it names an input
    // or an earlier output; none ends the conversion silently.
    std::string askOutput(const std::string& title, const char* filter, const char* defaultExt);
    // Refuses outputs named in advance that are not one per channel (OutputCountDiffers,
    // concerning the input), before anything is asked or told.
    void expectOutputs(uint64_t channels, const std::string& input);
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

private:
    friend Outcome run(const Surface& surface, const std::function<void(Job&)>& body);
    // The window's way of giving names: its dialogs.
    class DialogNames : public Names {
    public:
        explicit DialogNames(const Surface& surface) : surface_(surface) {}
        std::optional<std::string> nextInput(const std::string& title, const char* filter) override;
        std::optional<std::string> output(int channel, const std::string& title, const char* filter,
                                          const char* defaultExt) override;
        bool asksAgain() const override;

    private:
        Surface surface_;
    };
    Surface surface_;
    DialogNames dialogs_;
    Names& names_;
    std::vector<formats::FileId> inputs_;
    // The export channel whose output the name already is, or 0.
    int channelHolding(const std::string& name) const;
    std::vector<formats::OutputName> outputs_;
    std::vector<int> outputChannels_;  // beside outputs_: the export channel that named each, or 0
    std::vector<std::string> toldRecords_;  // records found and not acted on, told once each
    formats::OutputTransaction transaction_;
    std::optional<Progress> progress_;
    // The input picked last, until an output name is asked for: what a refusal in between concerns.
    std::string checking_;
};

// Runs a conversion body and returns how it ended. When the body returns, every output is
// committed. A Stop ends it with everything the body opened closed, every output removed and a
// started bar set back to 0; out of memory is a refusal too. Nothing of the ending is shown here:
// the caller tells it (the window with tell()).
Outcome run(const Surface& surface, const std::function<void(Job&)>& body);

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
