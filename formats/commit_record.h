#pragma once
// The record a commit of more than one output writes into each of its folders before the first
// name changes (before any second name, move aside or rename): every output's name, its older
// file and its new file, each by identity and by hidden name, names relative to the record's
// own folder. It is on the disk (synced, and its folder synced) in every folder before anything
// else happens, and goes once the folders are synced after the last change. A record found
// later, under the folders' locks, is a commit a crash or power cut stopped: recover() decides
// from which file each name holds whether the commit ends all old or all new.
//
// A record is acted on only when it is the user's own: a regular file of one link, owned by the
// user, writable by nobody else, in the folder it says it is in, naming only names in that
// folder and hidden names of ours. Any other is told, never acted on, and refuses nothing.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/error.h"
#include "formats/sys_file.h"

namespace formats {

// One output of a commit, as its record gives it.
struct RecordedOutput {
    std::string target;        // the output's name, in the folder the record was found through
    size_t folder = 0;         // which of the commit's folders holds it
    bool hadOlder = false;     // the name held a file before the commit
    FileId older;              // that file
    std::string olderName;     // its second (hidden) name while the commit runs; empty: none
    FileId fresh;              // the new file
    std::string freshName;     // the new file's hidden name until it takes the target's; may be empty
};

// What an output's name holds now.
enum class NameHolds {
    Older,    // its older file (or nothing, as before the commit), or the older file waits aside
    New,      // the commit's new file
    Neither,  // something else: written since by someone; left alone
};

// A commit a crash or power cut stopped, as its records say.
struct StoppedCommit {
    std::string id;                      // the same in every folder's record of the commit
    std::vector<std::string> folders;    // the commit's folders as reached; empty: not found
    std::vector<std::string> records;    // its records found, in every folder reached
    std::vector<std::string> missingFolders;  // where a folder of it should be but is not
    std::vector<RecordedOutput> outputs;
    std::vector<NameHolds> holds;        // per output
    std::vector<bool> isNew;             // per output: the name holds the new file
    int decided = 0;                     // recover's decision, once made: -1 restore, 1 finish
    bool allNew() const;
};

// A record found that is not acted on, and why.
enum class RecordDoubt {
    AnotherUsers,   // not the user's own: another owner, writable by others, more than one link
    OutsideFolder,  // names a file outside its folder, or a name that is no hidden name of ours
    Damaged,        // cannot be read as a record: garbage, cut short, too large
};
struct DoubtfulRecord {
    std::string path;
    RecordDoubt why;
};

// What a folder holds of stopped commits, read under the locks of every folder concerned.
struct FolderRecords {
    std::vector<StoppedCommit> commits;
    std::vector<DoubtfulRecord> doubtful;
    bool busy = false;  // a commit is under way there: nothing read (see FolderBusy)
};
// Called every few milliseconds while another program holds a folder's lock; may throw to stop.
// One that throws FolderBusy has stoppedCommitsIn give up at once with busy set: a conversion's
// check does, as a commit under way is no stopped one and its own commit waits for the lock.
using LockWaiting = std::function<void(const std::string& folder)>;
struct FolderBusy {};
// The stopped commits recorded in folder, and the records found there that are not acted on.
// OutputFolderUnreadable when the folder cannot be opened for its lock, OutputUnchecked when
// it cannot be locked or what a record names cannot be looked at.
Expected<FolderRecords> stoppedCommitsIn(const std::string& folder, const LockWaiting& waiting = {});

// Whether a recorded output and a name are one name: the same folder (by identity, however it is
// reached: links, bind mounts) and the same last component.
bool sameOutputName(const RecordedOutput& output, const std::string& name);

// What a recover did besides making the commit all old or all new.
struct Recovered {
    bool madeNew = false;
    bool nothingLeft = false;                // another recover had put it right meanwhile
    std::vector<std::string> leftAlone;      // names that hold neither file: someone wrote them since
    std::vector<std::string> olderKept;      // older files kept under their hidden names (of those)
    std::vector<std::string> olderMissing;   // names whose older file was not found
    std::vector<std::string> missingFolders; // folders of the commit not reached: nothing done there
    sys::Failure cause;                      // the last file error met on the way, where known
};
// Puts a stopped commit right, under the locks of its folders: read again, then every older
// file back, or (where every name holds its new file) the older files' second names removed;
// the hidden names and the records go, each step synced. OutputWrite or OutputCreate when a step
// fails; a later call takes up where it stopped.
Status recover(const StoppedCommit& commit, Recovered& done, const LockWaiting& waiting = {});

// The record's text, and its reading: for the commit that writes it and for tests.
struct RecordText {
    std::string id;
    struct Folder {
        std::string relative;  // from the record's own folder
        FileId id;
    };
    std::vector<Folder> folders;
    size_t here = 0;
    std::vector<RecordedOutput> outputs;  // target: the name in its folder
    int decided = 0;
};
std::string recordText(const RecordText& record);
// False for anything that is not a whole record; doubt says why.
bool readRecordText(const std::string& text, RecordText& record, RecordDoubt& doubt);

// The hidden names a commit's record takes in each folder, written and synced.
class CommitRecord {
public:
    // Writes the record into each folder and syncs it and the folders. OutputCreate or
    // OutputWrite when it cannot: the commit then changes no name.
    static Expected<CommitRecord> write(RecordText record, const std::vector<std::string>& folders);
    CommitRecord() = default;
    // The commit is over (its folders synced): the record goes. False when a name of it stays;
    // paths() then lists those.
    bool remove();
    const std::vector<std::string>& paths() const { return paths_; }

private:
    std::vector<std::string> paths_;  // one per folder
};

}  // namespace formats

namespace formats {

// Folders locked for a commit or a recover: each once whatever its spellings, all in the order of
// their identities, so two programs never wait on each other.
struct LockedFolder {
    FileId id;
    std::string path;
    sys::Handle lock = sys::kNoHandle;
};
// Takes the locks of these folders, waiting while another program holds one. On failure none is
// held: the folder's reason, or OutputCreate when a lock cannot be taken.
Status lockFolders(const std::vector<std::string>& paths, const LockWaiting& waiting, std::vector<LockedFolder>& locked);
void unlockFolders(std::vector<LockedFolder>& locked);

}  // namespace formats
