#include "cli/run_conversion.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_backend.h"
#include "cli/console.h"
#include "cli/recover.h"
#include "cli/refusals.h"
#include "cli/usage.h"
#include "convert/messages.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

// The names of the arguments, handed to the conversion as it asks for them.
class ArgumentNames : public conv::Names {
public:
    explicit ArgumentNames(const GivenNames& names) : names_(names) {}
    std::optional<std::string> nextInput(const std::string&, const char*) override {
        if (nextInput_ >= names_.inputs.size()) return std::nullopt;
        return names_.inputs[nextInput_++];
    }
    std::optional<std::string> output(int channel, const std::string&, const char*, const char*) override {
        const size_t at = channel == 0 ? 0 : static_cast<size_t>(channel) - 1;
        if (at >= names_.outputs.size()) return std::nullopt;
        return names_.outputs[at];
    }
    std::optional<size_t> outputsNamed() const override { return names_.outputs.size(); }
    // The command line asks nothing: a name of a stopped commit ends the conversion, and recover
    // is called for (the commit was told before the conversion began).
    bool putRight(const formats::StoppedCommit&) override {
        stoppedCommitMet = true;
        return false;
    }
    bool stoppedCommitMet = false;

private:
    const GivenNames& names_;
    size_t nextInput_ = 0;
};

// What the command line tells of an ending: the refusal it prints (with its reason), and the
// exit status.
struct Told {
    int status = kFailed;
    std::optional<formats::Reason> reason;
    std::string refusal;  // as printed on stderr, without the lines the command line adds below
};

// Tells how a conversion ended, on stdout and stderr; with json, what would go to stdout is kept
// for the JSON object instead.
Told tellEnding(const conv::Outcome& outcome, const CliBackend& backend, const ArgumentNames& given,
               const GivenNames& names, bool quiet, bool json) {
    using conv::Ending;
    Told told;
    // The notes after the ending: the outputs are in place (or not) whatever happens to them.
    auto tellNotes = [&outcome] {
        for (const std::string& note : outcome.notes) (void)PrintText(stderr, note + "\n");
    };
    switch (outcome.ending) {
    case Ending::Finished: {
        const bool written = quiet || json || PrintText(stdout, std::string(uitext::kFinished) + "\n");
        tellNotes();
        // The outputs are in place: a closing message that could not be written does not undo that.
        if (!written) (void)PrintText(stderr, std::string(uitext::kFinishedNotWritten) + "\n");
        told.status = kConverted;
        return told;
    }
    case Ending::Refused: {
        // An input that did not open is named, as the command line names every input it cannot
        // open; a RAW header file that cannot be read is shown as it was found. (No reason: an
        // error already shown.)
        // Output names that are not one per channel are wrong usage, told as such.
        if (outcome.reason == formats::Reason::OutputCountDiffers && outcome.outputsWanted) {
            told.reason = outcome.reason;
            told.refusal = conv::refusalMessage(outcome);
            const std::string wanted = std::to_string(*outcome.outputsWanted);
            told.status = usageError(outcome.concerns + " has " + wanted + " channels: name " + wanted +
                                     " output files, one per channel (" + std::to_string(names.outputs.size()) +
                                     " given)");
            return told;
        }
        if (outcome.reason) {
            told.reason = outcome.reason;
            told.refusal = conv::refusalMessage(outcome);
            if (!outcome.unopened.empty()) told.refusal += ": " + outcome.unopened;
            std::string text = told.refusal + "\n";
            if (outcome.reason == formats::Reason::RawHeaderUnreadable) text += rawHeaderFormDetail(outcome.concerns);
            (void)PrintText(stderr, text);  // failed already: the status says so
        }
        tellNotes();
        // Some names hold new files: the message has named each; the status says so first.
        if (outcome.outputsMixed) told.status = kOutputsMixed;
        break;
    }
    case Ending::Cancelled:
        tellNotes();
        // A name the conversion derived (a RAW header file's) among a stopped commit's outputs.
        if (given.stoppedCommitMet && outcome.signal == 0) {
            told.reason = formats::Reason::StoppedCommitFirst;
            told.refusal = uitext::reasonMessage(formats::Reason::StoppedCommitFirst);
            (void)PrintText(stderr, told.refusal + "\n");
            break;
        }
        // The command line cancels no dialog: an input that cannot be opened ends a conversion
        // silently in the window, and is named here.
        if (outcome.signal == 0) {
            told.reason = formats::Reason::InputUnopened;
            told.refusal = uitext::reasonMessage(formats::Reason::InputUnopened) +
                           (outcome.unopened.empty() ? std::string() : ": " + outcome.unopened);
            (void)PrintText(stderr, told.refusal + "\n");
        }
        break;
    case Ending::Interrupted:
        tellNotes();
        // Without a signal, only a message that could not be written stops a conversion here
        // (the status tells it too).
        if (outcome.signal == 0 || backend.messageLost) {
            told.reason = formats::Reason::MessageNotWritten;
            told.refusal = uitext::reasonMessage(formats::Reason::MessageNotWritten);
            (void)PrintText(stderr, told.refusal + "\n");
        }
        if (backend.messageLost) return told;
        break;
    }
    // Stopped by a signal: the conversion has removed what it wrote; the status says which.
    if (outcome.signal != 0 && !outcome.outputsMixed) told.status = 128 + outcome.signal;
    return told;
}

const char* endingWord(const conv::Outcome& outcome, const Told& told) {
    switch (outcome.ending) {
    case conv::Ending::Finished: return "finished";
    case conv::Ending::Refused: return "refused";
    // The command line cancels no dialog: an input that did not open is a refusal of its own,
    // and anything else a stop.
    case conv::Ending::Cancelled: return told.refusal.empty() ? "interrupted" : "refused";
    case conv::Ending::Interrupted: return "interrupted";
    }
    return "refused";
}

// The ending for scripts, one line on stdout: how it ended, the status, the refusal's identifier
// and English words beside its Japanese text, the name it concerns, and the messages and notes.
bool tellJson(const conv::Outcome& outcome, const Told& told, const std::vector<std::string>& messages) {
    Json data;
    data["ending"] = endingWord(outcome, told);
    data["status"] = told.status;
    data["refusal"] = told.reason ? Json(told.refusal) : Json();
    data["reason"] = told.reason ? Json(formats::reasonText(*told.reason).identifier) : Json();
    data["english"] = told.reason ? Json(formats::reasonText(*told.reason).english) : Json();
    const std::string& name = !outcome.unopened.empty() ? outcome.unopened : outcome.concerns;
    data["file"] = name.empty() ? Json() : Json(name);
    data["signal"] = outcome.signal == 0 ? Json() : Json(outcome.signal);
    data["messages"] = messages;
    data["notes"] = outcome.notes;
    return PrintText(stdout, data.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

}  // namespace

int runConversion(const Arguments& a, const GivenNames& names, const std::vector<std::string>& watched,
                  const Conversion& conversion) {
    CliBackend backend;
    backend.quiet = a.quiet;
    std::vector<std::string> messages;
    if (a.json) backend.kept = &messages;
    vcl::SetBackend(&backend);
    Application->Title = "vqconv-cli";
    Application->Initialize();

    if (tellStoppedCommits(watched, true)) {
        (void)PrintText(stderr, uitext::reasonMessage(formats::Reason::StoppedCommitFirst) + std::string("\n"));
        return kFailed;
    }
    TComponent owner(nullptr);
    TOpenDialog* open = new TOpenDialog(&owner);
    TSaveDialog* save = new TSaveDialog(&owner);
    TProgressBar* bar = new TProgressBar(&owner, nullptr);
    ArgumentNames given(names);
    // An error the conversion did not expect is shown by the backend and ends it refused.
    conv::Outcome outcome;
    vcl::InstallInterruptHandlers();
    Application->HandleClick([&](TObject*) { outcome = conversion({*open, *save, *bar, &given}); }, &owner);
    const Told told = tellEnding(outcome, backend, given, names, a.quiet, a.json);
    if (a.json && !tellJson(outcome, told, messages) && outcome.ending == conv::Ending::Finished)
        (void)PrintText(stderr, std::string(uitext::kFinishedNotWritten) + "\n");
    return told.status;
}

}  // namespace cli
