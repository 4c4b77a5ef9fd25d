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

// Renames and syncs in the order they happened.
struct Event {
    enum Kind { DataSynced, Renamed, FolderSynced } kind;
    unsigned long long inode;  // the synced file, the renamed file, or the folder
    std::string path;          // the new name of a rename
};
std::vector<Event> events();
void reset();  // every fault off, the events forgotten

// Sets writeBudget for one scope.
class WriteBudget {
public:
    explicit WriteBudget(long long bytes) { writeBudget = bytes; }
    ~WriteBudget() { writeBudget = -1; }
    WriteBudget(const WriteBudget&) = delete;
    WriteBudget& operator=(const WriteBudget&) = delete;
};

}  // namespace faults
