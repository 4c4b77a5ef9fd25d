#pragma once
// Faults injected under the file layer: the test programs put their own writev, preadv, rename,
// fdatasync and fsync in front of the C library's, so the shipped code runs unchanged and meets
// a full disk, a failing rename or an I/O error exactly where a real one would hit it. Only
// descriptors of regular files are touched; the settings hold until reset().
#include <atomic>
#include <string>
#include <vector>

namespace faults {

// Bytes that may still reach files before every write fails with ENOSPC; negative: no limit.
extern std::atomic<long long> writeBudget;
// Every write to a file returns 0, as a broken device may.
extern std::atomic<bool> writesReturnZero;
// Reads of files fail with EIO.
extern std::atomic<bool> readsFail;
// The n-th rename from now fails with EIO (1: the next); 0: none.
extern std::atomic<int> failRenameNumber;

// A call that fails with an error where the name it is given (or, for a call on a descriptor,
// the name the descriptor has) is a whole name (starting with '/') or contains a text: the nth such call from now (1: the next), or
// every one (0). The calls: stat, lstat, fchmod, fchown, link, linkat (the new name), rename and
// renameat2 (the new name), unlink, fsync, pthread_create (any name), and "open O_TMPFILE" (an
// open for a nameless file in a folder: the folder).
void inject(const std::string& call, const std::string& nameHas, int error, int nth = 1);
// Runs before the nth data sync from now (1: the next): kills the process, asks it to stop...
extern std::atomic<int> syncHookNumber;
extern void (*syncHook)();
// Runs before the nth rename or link to a name from now: holds a commit part way.
extern std::atomic<int> renameHookNumber;
extern void (*renameHook)();
// Runs before every rename or link to a hidden name (an older file stepping aside).
extern void (*hiddenNameHook)();

// Renames and syncs in the order they happened; a nameless file linked to its name counts as
// renamed.
struct Event {
    enum Kind { DataSynced, Renamed, FolderSynced } kind;
    unsigned long long inode;  // the synced file, the renamed file, or the folder
    std::string path;          // the new name of a rename
};
std::vector<Event> events();
void reset();  // every fault off, the events forgotten
// Checks that every renamed file's data was synced before it took its name; the new names, in
// the order they were taken.
std::vector<std::string> expectSyncedBeforeRenamed(const std::vector<Event>& events);

// Sets writeBudget for one scope.
class WriteBudget {
public:
    explicit WriteBudget(long long bytes) { writeBudget = bytes; }
    ~WriteBudget() { writeBudget = -1; }
    WriteBudget(const WriteBudget&) = delete;
    WriteBudget& operator=(const WriteBudget&) = delete;
};

}  // namespace faults
