#pragma once
// The operating system's side of the file layer: the few calls file_io.cpp is built on. One
// implementation per platform (sys_file_posix.cpp, sys_file_win32.cpp), chosen by the build,
// over a part both share (sys_file.cpp); nothing above the file layer calls them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/error.h"

namespace formats {

// Which file a name or an open file is: the same for two names of one file (a link, a second
// hard link), whatever the names look like.
struct FileId {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(const FileId&) const = default;
};

namespace sys {

// An open file: a descriptor on POSIX, a HANDLE on Windows.
using Handle = intptr_t;
constexpr Handle kNoHandle = -1;

struct Piece {
    void* data;
    size_t size;
};
// Pieces per read or write call at most (POSIX's IOV_MAX).
constexpr int kMaxPieces = 1024;

// ---- Inputs ----

struct InputInfo {
    uint64_t size = 0;
    FileId id;
};
// Opens a file for reading. CannotOpen when it cannot be opened; NotRegularFile for a folder,
// a FIFO or a device, refused without waiting on it. While open, the file cannot be replaced
// underneath where the platform allows that.
Expected<Handle> openInput(const std::string& path, InputInfo& info);
// Fills the pieces in order from position; returns the bytes read, fewer only where the file
// ends. ReadFailed on an I/O error.
Expected<size_t> readPieces(Handle file, uint64_t position, Piece* pieces, int count);
// The identity of the file a name leads to now (links followed); false when there is none.
bool identify(const std::string& path, FileId& id);

// ---- Outputs ----

// Where an output name leads: the name of the file it writes, a symbolic link followed to the
// file it points to.
struct Target {
    std::string path;      // the name written: the given one, or where its links lead
    std::string canonical; // the same with its folder made absolute and free of links, for
                           // comparing (case-folded where names ignore case); not for opening
    bool exists = false;
    FileId id;             // when it exists
    uint32_t look = 0;     // when it exists: its permission bits (POSIX) or attributes (Windows)
};
// OutputCreate when the name is empty, ends in a separator, or leads to something that is not
// a regular file (a folder, a device); OutputUnchecked when what it leads to cannot be learned
// (anything but "there is no such file"): a name whose identity is unknown is never taken as new.
Expected<Target> resolveTarget(const std::string& name);

// A new file in target's folder, writable. Where the platform allows it the file has no name
// until it is put in place, so nothing of it survives a crash; name is then empty.
Expected<Handle> createTemporary(const Target& target, std::string& name);
// As createTemporary, for a file only this user may ever change (a commit's record): on POSIX
// its mode is 0600 and stays so; on Windows its access list is its own, inheriting nothing from
// the folder and letting only the user, the system and the administrators write it.
Expected<Handle> createPrivateTemporary(const Target& target, std::string& name);
// Every byte of the pieces, in order; OutputWrite on any failure (a write of 0 bytes included).
Status writePieces(Handle file, Piece* pieces, int count);
// The file's data on the disk (not just in the cache).
Status syncData(Handle file);
// Gives a temporary without a name one beside target; does nothing when it has one.
Status nameTemporary(Handle file, const Target& target, std::string& name);
// Gives the temporary (open, or closed under its name) the look of the file it replaces:
// target.look when target exists, that of a new file made by a program otherwise. OutputCreate
// when it cannot be given: an output never comes out more open (or more hidden) than it was.
Status takeLook(Handle file, const std::string& name, const Target& target);
// Closes an output, reporting a failure of the last writes.
Status closeOutput(Handle file);
// Closes the output held in file, if any, and marks it closed whatever the close reports.
inline Status closeHeld(Handle& file) {
    if (file == kNoHandle) return {};
    const Status closed = closeOutput(file);
    file = kNoHandle;
    return closed;
}
void closeInput(Handle file);

// Closes the temporary and puts it under target's name in one step, replacing the file there;
// a temporary without a name is given one first.
Status placeOver(Handle& file, std::string& name, const Target& target);
// Closes the temporary and puts it under target's name, which must be free: OutputCreate, and
// nothing replaced, when a file has taken the name meanwhile. Where the platform allows it a
// nameless temporary never has a name but this one. When the output is in place but a second,
// hidden name of it could not be removed, name keeps that hidden name (the caller tells it).
Status placeNew(Handle& file, std::string& name, const Target& target);

// Keeps the file target names now, so it can be taken back: under a second (hidden) name beside
// it, a hard link, or where links are refused the file itself moved there (movedAside: the
// target's name is then free until something takes it). Never a copy: the file kept is the
// same file, with every attribute. OutputCreate when neither can be done.
Status keepOlder(const std::string& target, std::string& backupName, bool& movedAside);
// Puts the file named from in place of to, in one step.
Status replace(const std::string& from, const std::string& to);
Status removeName(const std::string& name);
// The folder's entries (new names, renames) on the disk.
Status syncFolderOf(const std::string& path);

// One conversion at a time changes names in a folder, among the programs that ask for it. A
// folder is opened for its lock once per commit: id is the folder's identity, the same for
// every spelling of it (links, bind mounts, letter cases), which the locks are merged and
// ordered by. OutputCreate when the folder cannot be opened for a lock (a folder that cannot
// be read).
Expected<Handle> openFolderLock(const std::string& folder, FileId& id);
enum class LockTry { Taken, Busy, Failed };
// Takes the lock without waiting: Busy while another holds it.
LockTry tryLockFolder(Handle lock);
// Gives the lock back (if held) and closes it.
void unlockFolder(Handle lock);

// ---- What the commit's record needs ----

// The identity of an open file.
bool identifyOpen(Handle file, FileId& id);
// What a name holds now, its links not followed: true with its identity, false for "no such
// file"; OutputUnchecked when it cannot be learned.
Expected<bool> lookAtName(const std::string& path, FileId& id);
// A hidden name beside path, of random bits, that nothing has now.
std::string freshNameBeside(const std::string& path);
// Gives a nameless temporary exactly this (hidden) name; OutputCreate when it is taken.
Status nameTemporaryAs(Handle file, const std::string& name);
// As keepOlder, under exactly this (hidden) name; OutputCreate when it is taken.
Status keepOlderAs(const std::string& target, const std::string& backupName, bool& movedAside);
// Puts the file named from under to, which must be free: nothing is ever replaced.
Status moveBack(const std::string& from, const std::string& to);
// A file found in a folder, opened for reading without following a link, as the program's own
// files are checked before they are trusted.
struct FoundFile {
    FileId id;
    uint64_t size = 0;
    bool regular = false;
    bool oneLink = false;
    bool usersOwn = false;        // owned by the user this program runs as
    bool othersMayWrite = false;  // anyone else may write it (POSIX: its group or others; Windows:
                                  // an access list entry for anyone but the user, the system and
                                  // the administrators, or none that can be judged)
};
Expected<Handle> openFound(const std::string& path, FoundFile& found);
// Appends text to the file path names, which must still be the file id; synced.
Status appendSynced(const std::string& path, const FileId& id, const std::string& text);
// A path that opens an open output's file again (/proc/self/fd/N); empty where there is none.
std::string reopenPath(Handle file);

// The mode bits a program's new file gets in folder, as `touch` would make it there: 0666 less
// the process's umask, or where the folder has a default ACL, 0666 as that ACL allows it.
uint32_t newFileLook(const std::string& folder);

// ---- What went wrong ----

// The file and the system's error code of the latest failure of a call of this layer in this
// thread (a Failure, formats/error.h), taken by the Status or Expected made from its reason.
void noteFailure(const std::string& path, long code);
void clearFailure();
// The cause in the user's words: Japanese for the common ones (no permission, a read-only file
// system or file, a full disk, a file in use, a missing folder), the system's own text otherwise.
std::string failureText(long code);

}  // namespace sys
}  // namespace formats
