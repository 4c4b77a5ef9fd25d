#pragma once
// The record a commit of more than one output leaves in each output folder before the first
// name changes: every output's name, where its older file is kept and where the new file waits.
// It is on the disk (synced, and its folder synced) before any name changes, and goes once the
// folders are synced after the last one. A record found later is a commit a crash or power cut
// stopped: it tells which outputs are new and which old, and recover() makes them all one or
// the other.
#include <string>
#include <vector>

#include "formats/error.h"

namespace formats {

// One output of a commit, every name absolute.
struct RecordedOutput {
    std::string target;  // the output's name
    std::string backup;  // its older file's second name; empty for a name that held nothing
    std::string temp;    // the new file's hidden name until it takes the target's; may be empty
};

class CommitRecord {
public:
    // Writes the record into each folder and syncs it and the folders. OutputCreate or
    // OutputWrite when it cannot: the commit then changes no name.
    static Expected<CommitRecord> write(const std::vector<RecordedOutput>& outputs,
                                        const std::vector<std::string>& folders);
    CommitRecord() = default;
    // The commit is over (its folders synced): the record goes. False when a name of it stays;
    // paths() then lists those.
    bool remove();
    const std::vector<std::string>& paths() const { return paths_; }

private:
    std::vector<std::string> paths_;  // one per folder
};

// What a stopped commit left, as a record found in a folder says.
struct StoppedCommit {
    std::vector<std::string> records;     // every record of that commit, in every folder
    std::vector<RecordedOutput> outputs;
    std::vector<bool> isNew;               // per output: the new file is under its name
    int decided = 0;                       // recover's decision, once made: -1 restore, 1 finish
    bool allNew() const;
    bool allOld() const;
};

// The stopped commits whose records lie in folder (none when there are none, or the folder
// cannot be read).
std::vector<StoppedCommit> stoppedCommitsIn(const std::string& folder);
// The stopped commit, if any, that has name among its outputs.
bool stoppedCommitOf(const std::string& name, StoppedCommit& found);

// Puts a stopped commit right: where every output is new it finishes it (the older files'
// second names go), otherwise every older file is put back and every name that held nothing
// is removed; then the hidden names and the record go, each step synced. OutputWrite or
// OutputCreate when a step fails; a later call takes up where it stopped.
Status recover(const StoppedCommit& commit, bool& madeNew);

}  // namespace formats
