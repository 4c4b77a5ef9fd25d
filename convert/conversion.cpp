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
#include "form/Unit109.h"
#include "vcl/vcl.h"

namespace conv {

namespace {
// A file error's message, with the file and the cause of the failure behind it on a line of its
// own when the file layer noted one.
std::string withCause(std::string message, formats::Reason reason) {
    using formats::Reason;
    const bool fileError = reason == Reason::OutputCreate || reason == Reason::OutputWrite ||
                           reason == Reason::OutputUnchecked || reason == Reason::ReadFailed ||
                           reason == Reason::OutputFolderUnreadable;
    const formats::sys::Failure& failure = formats::sys::lastFailure();
    // (An input's read failure is named only where the file is known: a worker reading ahead
    // notes its own.)
    if (fileError && failure.code != 0 && (reason != Reason::ReadFailed || !failure.path.empty()))
        message += "\n" + uitext::failureLine(failure.path, formats::sys::failureText(failure.code));
    formats::sys::clearFailure();
    return message;
}

// Whether another conversion is committing into this folder now: its record is no stopped
// commit's, and this conversion's commit waits for it.
bool committingNow(const std::string& folder) {
    formats::FileId id;
    auto lock = formats::sys::openFolderLock(folder, id);
    if (!lock) return false;
    const bool busy = formats::sys::tryLockFolder(*lock) == formats::sys::LockTry::Busy;
    formats::sys::unlockFolder(*lock);
    return busy;
}
}  // namespace

std::string stoppedCommitText(const formats::StoppedCommit& commit) {
    std::vector<std::string> newOnes, oldOnes;
    for (size_t i = 0; i < commit.outputs.size(); ++i)
        (commit.isNew[i] ? newOnes : oldOnes).push_back(commit.outputs[i].target);
    return uitext::stoppedCommit(newOnes, oldOnes);
}

void stop(formats::Reason reason) { throw Stop{withCause(uitext::reasonMessage(reason), reason), {}}; }
void stopNaming(formats::Reason reason, std::string unopened) {
    throw Stop{withCause(uitext::reasonMessage(reason), reason), std::move(unopened)};
}
void stop(const char* message) { throw Stop{message, {}}; }
void stopSilently(std::string unopened) { throw Stop{{}, std::move(unopened)}; }

std::string Job::askInput(const std::string& title, const char* filter) {
    form_.OpenDialog1->Title = title;
    form_.OpenDialog1->Filter = filter;
    if (!form_.OpenDialog1->Execute()) stopSilently();
    return form_.OpenDialog1->FileName;
}

formats::InputFile Job::open(const std::string& name) {
    auto file = formats::InputFile::open(name);
    if (!file) {
        if (file.reason() == formats::Reason::CannotOpen) stopSilently(name);
        stop(file.reason());
    }
    noteInput(*file);
    return std::move(*file);
}

void Job::noteInputByName(const std::string& name) {
    // A file read whose identity cannot be learned could be any output's: refused.
    formats::FileId id;
    if (!formats::identify(name, id)) stop(formats::Reason::ReadFailed);
    inputs_.push_back(id);
}

std::string Job::askOutput(const std::string& title, const char* filter, const char* defaultExt) {
    form_.SaveDialog1->Title = title;
    form_.SaveDialog1->Filter = filter;
    form_.SaveDialog1->DefaultExt = defaultExt;
    if (!form_.SaveDialog1->Execute()) stopSilently();
    std::string name = form_.SaveDialog1->FileName;
    claimOutput(name);
    return name;
}

std::string Job::askChannelOutput(int channel, const std::string& title, const char* filter, const char* defaultExt,
                                  const std::function<std::string(const std::string&)>& derived) {
    const bool asksAgain = vcl::CurrentBackend()->AsksAgain();
    for (;;) {
        form_.SaveDialog1->Title = title;
        form_.SaveDialog1->Filter = filter;
        form_.SaveDialog1->DefaultExt = defaultExt;
        if (!form_.SaveDialog1->Execute()) stopSilently();
        std::vector<std::string> names{form_.SaveDialog1->FileName};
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
            throw Stop{withCause(uitext::outputUnchecked(name), formats::Reason::OutputUnchecked), {}};
        return must(std::move(identified));
    };
    formats::OutputName output = look();
    // A name among a stopped commit's outputs: put right first, if the user says so, and looked
    // at again (it may have its older file back).
    for (const formats::StoppedCommit& stopped : formats::stoppedCommitsIn(formats::folderOf(output.canonical))) {
        if (std::none_of(stopped.outputs.begin(), stopped.outputs.end(),
                         [&](const formats::RecordedOutput& o) { return o.target == output.canonical; }) ||
            committingNow(formats::folderOf(output.canonical)))
            continue;
        if (!vcl::CurrentBackend()->AskYesNo(stoppedCommitText(stopped) + "\n" + uitext::kRecoverNow)) stopSilently();
        bool madeNew = false;
        if (!formats::recover(stopped, madeNew))
            throw Stop{withCause(uitext::kCannotRecover, formats::Reason::OutputWrite), {}};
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
        throw Stop{withCause(uitext::outputUnchecked(name), formats::Reason::OutputUnchecked), {}};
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
    return progress_.emplace(*form_.ProgressBar1, steps);
}

void run(TForm109& form, const std::function<void(Job&)>& body) {
    Stop stopped;
    bool finished = false;
    formats::CommitNotes notes;
    bool barStarted = false;
    std::exception_ptr aborted;
    formats::sys::clearFailure();
    try {
        Job job(form);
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
                    ShowMessage(uitext::folderBusy(folder));
                }
            };
            const formats::Status committed = job.transaction_.commit(checkpoint, waiting);
            notes = job.transaction_.notes();
            if (!committed && committed.reason() == formats::Reason::OutputUnchecked)
                throw Stop{withCause(uitext::outputUnchecked(job.transaction_.unchecked()), formats::Reason::OutputUnchecked), {}};
            if (!committed && committed.reason() == formats::Reason::OutputsMixed) {
                std::string message = uitext::reasonMessage(formats::Reason::OutputsMixed);
                for (const formats::Unrestored& u : job.transaction_.unrestored())
                    message += "\n" + uitext::unrestoredLine(u.name, u.older, u.holdsNew);
                throw Stop{message, {}};
            }
            must(committed);
            finished = true;
        } catch (...) {
            barStarted = job.progress_.has_value();
            // Everything the transaction made removed now, so what stays can be told.
            job.transaction_.abandon();
            notes = job.transaction_.notes();
            throw;
        }
    } catch (const EAbort&) {
        aborted = std::current_exception();  // stopped: ends the handler silently, as before
    } catch (const Stop& s) {
        stopped = s;
    } catch (const std::bad_alloc&) {
        stopped.message = uitext::reasonMessage(formats::Reason::OutOfMemory);
    } catch (const std::system_error&) {
        stopped.message = uitext::kNoResource;  // a thread that cannot be started
    }
    auto tellLeftovers = [&notes] {
        // What the transaction could not remove, told after its refusal (or its stop).
        for (const auto& left : notes.leftovers)
            ShowMessage(left.kind == formats::Leftover::Temporary ? uitext::leftoverAfterFailure(left.name)
                                                                  : uitext::olderNameAfterFailure(left.name));
    };
    if (aborted) {
        tellLeftovers();
        std::rethrow_exception(aborted);
    }
    // Reached with every file of the body closed and every output committed or removed.
    if (!finished && barStarted) form.ProgressBar1->Position = 0;
    if (finished) {
        ShowMessage(uitext::kFinished);
        form.ProgressBar1->Position = 0;
        for (const auto& folder : notes.unsyncedFolders) ShowMessage(uitext::folderNotSynced(folder));
        for (const auto& left : notes.leftovers)
            ShowMessage(left.kind == formats::Leftover::Temporary ? uitext::leftoverNotRemoved(left.name)
                                                                  : uitext::olderNameNotRemoved(left.name));
        return;
    }
    if (!stopped.message.empty()) {
        if (!stopped.unopened.empty()) vcl::CurrentBackend()->InputNotOpened(stopped.unopened);
        ShowMessage(stopped.message);
    } else if (!stopped.unopened.empty()) {
        vcl::CurrentBackend()->InputNotOpened(stopped.unopened);
    }
    tellLeftovers();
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
