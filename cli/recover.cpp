/*
 * Deals with commits that stopped part way, in two strengths. runRecover acts on the stopped
 * commits of one folder, while tellStoppedCommits only reports those in the folders of the given
 * names and says whether a name is among their outputs. Both get their findings from
 * formats::stoppedCommitsIn and share the wording helpers, so a commit reads the same in either
 * place.
 */
#include "cli/recover.h"

#include <algorithm>

#include "cli/console.h"
#include "cli/usage.h"
#include "convert/conversion.h"
#include "convert/messages.h"
#include "formats/commit_record.h"
#include "formats/file_io.h"
#include "formats/path_names.h"

namespace cli {

namespace {

// Ends with the command that would put the commit right, its folder taken from the first record,
// so a commit passed here must have at least one record.
std::string notice(const formats::StoppedCommit& c) {
    return conv::stoppedCommitText(c) + "\nvqconv-cli recover " + formats::folderOf(c.records.front()) + "\n";
}

std::string doubtText(const formats::DoubtfulRecord& d) {
    const int why = d.why == formats::RecordDoubt::AnotherUsers ? 1 : d.why == formats::RecordDoubt::OutsideFolder ? 2 : 3;
    return uitext::recordNotUsed(d.path, why) + "\n";
}

}  // namespace

int runRecover(const std::string& folder, bool quiet) {
    // Another recover or a commit under way in this folder is waited for: what it leaves is
    // read once it is done.
    auto found = formats::stoppedCommitsIn(folder);
    // Unreadable records fail the run at once: reporting that nothing was stopped would be a
    // guess.
    if (!found) {
        PrintText(stderr, uitext::reasonMessage(formats::Reason::RecordsUnreadable) + (": " + folder) + "\n");
        return kFailed;
    }
    // Records in doubt are named but do not by themselves change the exit status.
    for (const auto& d : found->doubtful) PrintText(stderr, doubtText(d));
    int status = kConverted;
    bool acted = false;
    for (const auto& c : found->commits) {
        formats::Recovered done;
        // A commit that cannot be recovered fails the run, yet the remaining ones are still tried.
        if (formats::Status s = formats::recover(c, done); !s) {
            if (!quiet) PrintText(stdout, notice(c));
            PrintText(stderr, uitext::reasonMessage(formats::Reason::CommitNotRecovered) + std::string("\n"));
            status = kFailed;
            continue;
        }
        if (done.nothingLeft) continue;  // put right by another recover meanwhile
        acted = true;
        if (!quiet) PrintText(stdout, notice(c));
        for (const auto& name : done.leftAlone) PrintText(stderr, std::string(uitext::kLeftAlone) + name + "\n");
        for (const auto& name : done.olderKept) PrintText(stderr, std::string(uitext::kOlderKeptAt) + name + "\n");
        for (const auto& name : done.olderMissing) PrintText(stderr, std::string(uitext::kOlderMissing) + name + "\n");
        for (const auto& f : done.missingFolders) PrintText(stderr, std::string(uitext::kFolderMissing) + f + "\n");
        // Files left alone or older versions kept are only mentioned; a missing older version or
        // folder makes the run fail although the recovery itself went through.
        if (!done.olderMissing.empty() || !done.missingFolders.empty()) status = kFailed;
        if (!quiet) PrintText(stdout, std::string(done.madeNew ? uitext::kFinishedNow : uitext::kPutBack) + "\n");
    }
    // The status is tested as well because a failed recovery leaves acted false.
    if (!acted && status == kConverted && !quiet) PrintText(stdout, std::string(uitext::kNothingStopped) + folder + "\n");
    return status;
}

bool tellStoppedCommits(const std::vector<std::string>& names, bool beforeConverting) {
    std::vector<std::string> folders, told;
    bool shared = false;
    for (const auto& name : names) {
        auto output = formats::identifyOutput(name);
        if (!output) continue;
        folders.push_back(formats::folderOf(output->canonical));
    }
    std::sort(folders.begin(), folders.end());
    // unique drops only neighbouring repeats, hence the sort. Two names in one folder lead to a
    // single look at it.
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const auto& folder : folders) {
        // Read under the folders' locks: a commit under way is waited for, never told as stopped.
        auto found = beforeConverting
                         ? formats::stoppedCommitsIn(folder, [](const std::string&) { throw formats::FolderBusy{}; })
                         : formats::stoppedCommitsIn(folder);
        // A folder without a result is passed over silently and leaves the answer unchanged.
        if (!found) continue;
        // Before a conversion, the conversion itself tells them, as the window does.
        for (const auto& d : found->doubtful) {
            if (beforeConverting || std::find(told.begin(), told.end(), d.path) != told.end()) continue;
            told.push_back(d.path);
            PrintText(stderr, doubtText(d));
        }
        for (const auto& c : found->commits) {
            if (std::find(told.begin(), told.end(), c.records.front()) != told.end()) continue;
            // All records of the commit are noted, not just the first, so a commit met again from
            // another folder is recognised whichever record leads there.
            told.insert(told.end(), c.records.begin(), c.records.end());
            PrintText(stderr, notice(c));
            // One of the names is among its outputs: compared by what the names lead to.
            for (const auto& o : c.outputs)
                for (const auto& name : names)
                    if (formats::sameOutputName(o, name)) shared = true;
        }
    }
    return shared;
}

}  // namespace cli
