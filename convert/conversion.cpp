#include "convert/conversion.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <cstdint>
#include <limits>
#include <new>
#include <system_error>

#include "convert/messages.h"
#include "convert/read_ahead.h"
#include "formats/path_names.h"
#include "vcl/vcl.h"

namespace conv {

namespace {
// The cause of a file error, for a line of its own below its message (with the file), when the
// result that failed carried one; empty otherwise.
std::string causeOf(formats::Reason reason, const formats::sys::Failure& failure) {
    using formats::Reason;
    const bool fileError = reason == Reason::OutputCreate || reason == Reason::OutputWrite ||
                           reason == Reason::OutputUnchecked || reason == Reason::ReadFailed ||
                           reason == Reason::OutputFolderUnreadable || reason == Reason::CommitNotRecovered;
    std::string cause;
    // (An input's read failure is named only where the file is known: a worker reading ahead
    // notes its own.)
    if (fileError && failure.code != 0 && (reason != Reason::ReadFailed || !failure.path.empty()))
        cause = uitext::failureLine(failure.path, formats::sys::failureText(failure.code));
    return cause;
}

int doubtNumber(formats::RecordDoubt why) {
    return why == formats::RecordDoubt::AnotherUsers ? 1 : why == formats::RecordDoubt::OutsideFolder ? 2 : 3;
}

// While another conversion commits into an output's folder, its record is no stopped commit's:
// the check passes it by, and this conversion's commit waits for that one.
void passBusyFolder(const std::string&) { throw formats::FolderBusy{}; }
// Putting a stopped commit right waits for a recover under way: events handled, and a stop
// asked for meanwhile ends the conversion.
void waitForFolder(const std::string&) {
    Application->ProcessMessages();
    if (vcl::InterruptCause() != 0) throw EAbort("");
}
}  // namespace

std::string stoppedCommitText(const formats::StoppedCommit& commit) {
    std::vector<std::string> newOnes, oldOnes;
    for (size_t i = 0; i < commit.outputs.size(); ++i)
        (commit.isNew[i] ? newOnes : oldOnes).push_back(commit.outputs[i].target);
    return uitext::stoppedCommit(newOnes, oldOnes);
}

void stop(formats::Reason reason, const formats::sys::Failure& cause) {
    throw Stop{reason, causeOf(reason, cause), {}, {}, {}};
}
void stopNaming(formats::Reason reason, std::string unopened, const formats::sys::Failure& cause) {
    throw Stop{reason, causeOf(reason, cause), std::move(unopened), {}, {}};
}
void stopConcerning(formats::Reason reason, std::string input, const formats::sys::Failure& cause) {
    throw Stop{reason, causeOf(reason, cause), {}, std::move(input), {}};
}
namespace {
// An output name whose file could not be looked at: refused, naming it.
[[noreturn]] void stopUnchecked(const std::string& name, const formats::sys::Failure& cause) {
    throw Stop{formats::Reason::OutputUnchecked, causeOf(formats::Reason::OutputUnchecked, cause), {}, name, {}};
}
}  // namespace
void stopSilently(std::string unopened) { throw Stop{{}, {}, std::move(unopened), {}, {}}; }

std::string refusalMessage(const Outcome& outcome) {
    if (outcome.ending != Ending::Refused || !outcome.reason) return {};
    return uitext::refusalMessage(*outcome.reason, outcome.concerns, outcome.detail);
}

Job::Job(const Surface& surface)
    : surface_(surface), dialogs_(surface), names_(surface.names ? *surface.names : dialogs_) {}

std::optional<std::string> Job::DialogNames::nextInput(const std::string& title, const char* filter) {
    surface_.open.Title = title;
    surface_.open.Filter = filter;
    if (!surface_.open.Execute()) return std::nullopt;
    return surface_.open.FileName;
}

std::optional<std::string> Job::DialogNames::output(int, const std::string& title, const char* filter,
                                                    const char* defaultExt) {
    surface_.save.Title = title;
    surface_.save.Filter = filter;
    surface_.save.DefaultExt = defaultExt;
    if (!surface_.save.Execute()) return std::nullopt;
    return surface_.save.FileName;
}

bool Job::DialogNames::asksAgain() const { return vcl::CurrentBackend()->AsksAgain(); }

bool Names::putRight(const formats::StoppedCommit& stopped) {
    return vcl::CurrentBackend()->AskYesNo(stoppedCommitText(stopped) + "\n" + uitext::kRecoverNow);
}

std::string Job::askInput(const std::string& title, const char* filter) {
    std::optional<std::string> name = names_.nextInput(title, filter);
    if (!name) stopSilently();
    checking_ = *name;
    return *name;
}

void Job::expectOutputs(uint64_t channels, const std::string& input) {
    const std::optional<size_t> named = names_.outputsNamed();
    if (named && *named != channels) throw Stop{formats::Reason::OutputCountDiffers, {}, {}, input, channels};
}

formats::InputFile Job::open(const std::string& name) {
    auto file = formats::InputFile::open(name);
    if (!file) {
        if (file.reason() == formats::Reason::CannotOpen) stopSilently(name);
        stop(file.reason(), file.cause());
    }
    noteInput(*file);
    return std::move(*file);
}

void Job::noteInputByName(const std::string& name) {
    // A file read whose identity cannot be learned could be any output's: refused.
    auto id = formats::identify(name);
    if (!id) stop(id.reason(), id.cause());
    inputs_.push_back(*id);
}

std::string Job::askOutput(const std::string& title, const char* filter, const char* defaultExt) {
    checking_.clear();
    std::optional<std::string> name = names_.output(0, title, filter, defaultExt);
    if (!name) stopSilently();
    claimOutput(*name);
    return *name;
}

std::string Job::askChannelOutput(int channel, const std::string& title, const char* filter, const char* defaultExt,
                                  const std::function<std::string(const std::string&)>& derived) {
    const bool asksAgain = names_.asksAgain();
    checking_.clear();
    for (;;) {
        std::optional<std::string> given = names_.output(channel, title, filter, defaultExt);
        if (!given) stopSilently();
        std::vector<std::string> names{*given};
        if (derived) names.push_back(derived(names.front()));
        int takenBy = 0;
        for (size_t i = 0; asksAgain && i < names.size() && takenBy == 0; ++i) takenBy = channelHolding(names[i]);
        if (takenBy != 0) {
            ShowMessage(uitext::nameTakenByChannel(takenBy));
            continue;
        }
        for (const std::string& name : names) claimOutput(name, channel);
        return names.front();
    }
}

int Job::channelHolding(const std::string& name) const {
    auto identified = formats::identifyOutput(name);
    if (!identified) return 0;  // claimOutput refuses it with its reason
    for (size_t i = 0; i < outputs_.size(); ++i)
        if (formats::sameFile(*identified, outputs_[i])) return outputChannels_[i];
    return 0;
}

void Job::claimOutput(const std::string& name, int channel) {
    auto look = [&name] {
        auto identified = formats::identifyOutput(name);
        if (!identified && identified.reason() == formats::Reason::OutputUnchecked)
            stopUnchecked(name, identified.cause());
        return must(std::move(identified));
    };
    formats::OutputName output = look();
    // A name among a stopped commit's outputs: put right first, if the user says so, and looked
    // at again (it may have its older file back). The records are read under the folders'
    // locks: a commit under way is waited for, never taken for a stopped one.
    auto found = formats::stoppedCommitsIn(formats::folderOf(output.canonical), passBusyFolder);
    if (!found && found.reason() == formats::Reason::OutputFolderUnreadable) stop(found.reason(), found.cause());
    if (!found) stopUnchecked(name, found.cause());
    for (const formats::DoubtfulRecord& d : found->doubtful) {
        if (std::find(toldRecords_.begin(), toldRecords_.end(), d.path) != toldRecords_.end()) continue;
        toldRecords_.push_back(d.path);
        vcl::CurrentBackend()->ShowNotice(uitext::recordNotUsed(d.path, doubtNumber(d.why)));
    }
    for (const formats::StoppedCommit& stopped : found->commits) {
        if (std::none_of(stopped.outputs.begin(), stopped.outputs.end(),
                         [&](const formats::RecordedOutput& o) { return formats::sameOutputName(o, name); }))
            continue;
        if (!names_.putRight(stopped)) stopSilently();
        formats::Recovered done;
        if (!formats::recover(stopped, done, waitForFolder) || !done.olderMissing.empty() || !done.missingFolders.empty())
            stop(formats::Reason::CommitNotRecovered, done.cause);
        output = look();
        break;
    }
    if (output.exists && std::find(inputs_.begin(), inputs_.end(), output.id) != inputs_.end())
        stop(formats::Reason::OutputIsInput);
    for (const formats::OutputName& earlier : outputs_)
        if (formats::sameFile(output, earlier)) stop(formats::Reason::OutputNamedTwice);
    outputs_.push_back(output);
    outputChannels_.push_back(channel);
}

formats::OutputFile& Job::create(const std::string& name) {
    auto file = transaction_.create(name);
    if (!file && file.reason() == formats::Reason::OutputUnchecked)
        stopUnchecked(name, file.cause());
    return *must(std::move(file));
}

Progress::Progress(TProgressBar& bar, uint64_t steps) : bar_(bar) {
    constexpr uint64_t kMaxSteps = std::numeric_limits<int32_t>::max();
    if (steps > kMaxSteps) perStep_ = (steps + kMaxSteps - 1) / kMaxSteps;
    bar_.Min = 0;
    bar_.Max = static_cast<int>(steps / perStep_);
    bar_.Position = 0;
    bar_.Step = 1;
}

void Progress::step(uint32_t pumps) {
    Application->ProcessMessages(pumps);
    if (++pending_ < perStep_) return;
    pending_ = 0;
    bar_.StepIt();
}

Progress& Job::startProgress(uint64_t steps) {
    progress_.reset();
    return progress_.emplace(surface_.bar, steps);
}

namespace {
// What the transaction left behind, told after the ending.
void noteLeftovers(const formats::CommitNotes& notes, bool finished, std::vector<std::string>& told) {
    for (const auto& left : notes.leftovers) {
        const bool temporary = left.kind == formats::Leftover::Temporary;
        told.push_back(finished ? (temporary ? uitext::leftoverNotRemoved(left.name) : uitext::olderNameNotRemoved(left.name))
                                : (temporary ? uitext::leftoverAfterFailure(left.name)
                                             : uitext::olderNameAfterFailure(left.name)));
    }
}
}  // namespace

Outcome run(const Surface& surface, const std::function<void(Job&)>& body) {
    Outcome outcome;
    formats::CommitNotes notes;
    bool barStarted = false;
    std::string checking;  // the input being checked when the body ended
    try {
        Job job(surface);
        try {
            body(job);
            // A signal stops the commit too, until the first name changes; from then on it ends.
            auto checkpoint = [] {
                if (vcl::InterruptCause() != 0) throw EAbort("");
            };
            // Waiting for a folder another conversion writes to: events handled (a signal or
            // the window closing stops it, nothing changed), and after a few seconds the user
            // told why.
            const auto waitStart = std::chrono::steady_clock::now();
            bool told = false;
            auto waiting = [&](const std::string& folder) {
                Application->ProcessMessages();
                checkpoint();
                if (vcl::CurrentBackend() && vcl::CurrentBackend()->CancelRequested()) throw EAbort("");
                if (!told && std::chrono::steady_clock::now() - waitStart >= std::chrono::seconds(3)) {
                    told = true;
                    vcl::CurrentBackend()->ShowNotice(uitext::folderBusy(folder));
                }
            };
            const formats::CommitResult committed = job.transaction_.commit(checkpoint, waiting);
            notes = committed.notes;
            if (!committed && committed.reason() == formats::Reason::OutputUnchecked)
                throw Stop{committed.reason(), causeOf(committed.reason(), committed.cause), {}, committed.unchecked, {}};
            if (!committed && committed.reason() == formats::Reason::OutputsMixed) {
                std::string lines;
                // (Appended, not added to a literal: GCC's -Wrestrict takes that for an overlap.)
                for (const formats::Unrestored& u : committed.unrestored)
                    lines.append(lines.empty() ? "" : "\n").append(uitext::unrestoredLine(u.name, u.older, u.holdsNew));
                for (const std::string& record : committed.records)
                    lines.append(lines.empty() ? "" : "\n").append(uitext::recordKeptLine(record));
                outcome.outputsMixed = true;
                throw Stop{formats::Reason::OutputsMixed, lines, {}, {}, {}};
            }
            if (!committed)
                throw Stop{committed.reason(), causeOf(committed.reason(), committed.cause), {}, {}, {}};
            outcome.ending = Ending::Finished;
        } catch (...) {
            barStarted = job.progress_.has_value();
            checking = job.checking_;
            // Everything the transaction made removed now, so what stays can be told.
            job.transaction_.abandon();
            notes = job.transaction_.notes();
            throw;
        }
    } catch (const EAbort&) {
        outcome.ending = Ending::Interrupted;  // stopped on request: nothing to say but what stayed
    } catch (const Stop& s) {
        // A reason without a message (an input that did not open) ends it without a word too.
        outcome.ending = s.reason && *uitext::reasonMessage(*s.reason) ? Ending::Refused : Ending::Cancelled;
        outcome.reason = s.reason;
        outcome.detail = s.detail;
        outcome.outputsWanted = s.outputsWanted;
        outcome.unopened = s.unopened;
        outcome.concerns = s.concerns;
        if (outcome.ending == Ending::Refused) outcome.refusedInput = checking;
    } catch (const std::bad_alloc&) {
        outcome.reason = formats::Reason::OutOfMemory;
    } catch (const std::system_error&) {
        outcome.reason = formats::Reason::NoResource;  // a thread that cannot be started
    }
    // Reached with every file of the body closed and every output committed or removed.
    outcome.signal = vcl::InterruptCause();
    if (outcome.ending == Ending::Finished) {
        for (const auto& folder : notes.unsyncedFolders) outcome.notes.push_back(uitext::folderNotSynced(folder));
        noteLeftovers(notes, true, outcome.notes);
        return outcome;
    }
    // A refused or cancelled conversion's bar goes back to 0 before anything is told; a stopped
    // one's stays where it stopped.
    if (barStarted && outcome.ending != Ending::Interrupted) surface.bar.Position = 0;
    noteLeftovers(notes, false, outcome.notes);
    return outcome;
}

void tell(TProgressBar& bar, const Outcome& outcome) {
    switch (outcome.ending) {
    case Ending::Finished:
        ShowMessage(uitext::kFinished);
        bar.Position = 0;
        break;
    case Ending::Refused:
    case Ending::Cancelled:
        if (!outcome.unopened.empty()) vcl::CurrentBackend()->InputNotOpened(outcome.unopened);
        if (const std::string message = refusalMessage(outcome); !message.empty()) ShowMessage(message);
        break;
    case Ending::Interrupted: break;
    }
    for (const std::string& note : outcome.notes) ShowMessage(note);
}

void writeLineBlocks(ReadAhead& blocks, formats::OutputFile& output, size_t lineBytes, uint32_t pumpsPerLine,
                     Progress& progress) {
    while (blocks.more()) {
        ReadAhead::Block b;
        must(blocks.next(b));
        must(output.write(b.data, b.lines * lineBytes));
        for (uint32_t i = 0; i < b.lines; ++i) progress.step(pumpsPerLine);
    }
}

uint32_t linesPerBlock(uint64_t lineBytes, uint32_t lineCount) {
    const uint64_t fit = lineBytes == 0 ? lineCount : kBlockBytes / lineBytes;
    return static_cast<uint32_t>(std::clamp<uint64_t>(fit, 1, std::max<uint32_t>(lineCount, 1)));
}

}  // namespace conv
