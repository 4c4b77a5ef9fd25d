#pragma once
// Files as the conversions use them: inputs read at 64-bit positions with every short read an
// error, and outputs written as one transaction that lands whole or not at all.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/commit_record.h"
#include "formats/error.h"
#include "formats/path_names.h"
#include "formats/sys_file.h"

namespace formats {

class InputFile {
public:
    // CannotOpen, or NotRegularFile for a folder, FIFO or device.
    static Expected<InputFile> open(const std::string& path);
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    uint64_t size() const { return size_; }  // as it was when opened
    const FileId& id() const { return id_; }
    // Exactly n bytes from offset, or ReadFailed (an I/O error, or the file ends first).
    Status readAt(uint64_t offset, void* buffer, size_t n) const;
    // Up to n bytes from offset: how many were read, fewer only at the end of the file.
    // ReadFailed on an I/O error.
    Expected<size_t> readSome(uint64_t offset, void* buffer, size_t n) const;
    // count pieces of pieceBytes from offset, piece i going to first + i * stride (a negative
    // stride lays them out backwards), with gapBytes (at most kMaxGap) skipped in the file
    // between one piece and the next: whole runs of lines or padded rows land where the output
    // wants them, in one call. ReadFailed as readAt.
    static constexpr size_t kMaxGap = 8;
    Status readPieces(uint64_t offset, uint8_t* first, ptrdiff_t stride, size_t pieceBytes, size_t count,
                      size_t gapBytes = 0) const;
    // The same file as the one a path names now.
    bool isSameFileAs(const std::string& path) const;

private:
    InputFile(sys::Handle handle, const sys::InputInfo& info) : handle_(handle), size_(info.size), id_(info.id) {}
    sys::Handle handle_ = sys::kNoHandle;
    uint64_t size_ = 0;
    FileId id_;
};

// The identity of the file a name leads to now (links followed); false when there is none.
bool identify(const std::string& path, FileId& id);
// The same for a file that is read: ReadFailed, with its cause, when there is none.
Expected<FileId> identify(const std::string& path);

// What an output name leads to, for telling names of one file apart from names of two.
struct OutputName {
    std::string canonical;  // links followed, folder absolute
    bool exists = false;
    FileId id;
};
// OutputCreate when the name cannot be an output: empty, or a folder or device.
Expected<OutputName> identifyOutput(const std::string& name);
// One name twice, a link and the file it leads to, two hard links of one file.
bool sameFile(const OutputName& a, const OutputName& b);
bool sameFile(const OutputName& output, const InputFile& input);

class OutputTransaction;

// An output's open file, counted among its transaction's open files for as long as it is open:
// made open, it adds itself to the count, and whatever closes it (close(), a call it is handed
// to, or its end) takes itself off, so the count never misses a close.
class CountedHandle {
public:
    CountedHandle(sys::Handle handle, int& openCount) : handle_(handle), openCount_(&openCount) {
        if (isOpen()) ++*openCount_;
    }
    CountedHandle(const CountedHandle&) = delete;
    CountedHandle& operator=(const CountedHandle&) = delete;
    ~CountedHandle() { (void)close(); }

    sys::Handle get() const { return handle_; }
    bool isOpen() const { return handle_ != sys::kNoHandle; }
    // Closes it (if open), reporting a failure of the last writes; closed whatever that reports.
    Status close() { return passTo(sys::closeHeld); }
    // Hands the handle to a call that may close it and mark it closed (sys::placeOver...).
    template <class Call>
    Status passTo(Call&& call) {
        const bool wasOpen = isOpen();
        const Status s = call(handle_);
        if (wasOpen && !isOpen()) --*openCount_;
        return s;
    }

private:
    sys::Handle handle_;
    int* openCount_;
};

// A hidden name a transaction made and could not remove, with what it holds.
struct Leftover {
    enum Kind {
        Temporary,  // an output's temporary (after success: a second name of the output)
        OlderFile,  // an older file's second name (after success: what the output replaced)
    } kind;
    std::string name;
};
// What a commit could not do besides: after success the outputs are in place all the same;
// after a failure every name holds what it held.
struct CommitNotes {
    std::vector<Leftover> leftovers;           // hidden names that could not be removed
    std::vector<std::string> unsyncedFolders;  // folders whose new entries may not be on the disk
};
// After a commit whose rollback failed (OutputsMixed): a name that did not get its older file
// back, what it holds now, and where its older file is (empty: the name had none).
struct Unrestored {
    std::string name;
    std::string older;
    bool holdsNew = true;  // false: the name holds nothing (its older file was moved aside)
};

// One output of a transaction: written to a temporary file in the target's folder, which takes
// the target's name only when the whole transaction commits.
class OutputFile {
public:
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    Status write(const void* data, size_t n);
    // Writes count pieces of pieceBytes, piece i taken from first + i * stride (negative:
    // backwards), each followed by fillBytes zeros (at most kMaxFill): the lines of a channel
    // gathered from a block in one call, without a copy.
    static constexpr size_t kMaxFill = 8;
    Status writePieces(const uint8_t* first, ptrdiff_t stride, size_t pieceBytes, size_t count, size_t fillBytes = 0);
    // The output is complete: its buffer is written and given back, and it waits for the commit
    // holding no more than it must.
    Status finish();
    const std::string& name() const { return name_; }
    // After finish(), for writes in any order through another file layer (the GDAL driver's
    // Create): a path that opens this output's temporary itself (/proc/self/fd/N); empty where
    // there is none. What is written there is synced and placed by the commit like the rest.
    std::string reopenPath() const;

private:
    friend class OutputTransaction;
    // How far an output has come, each stage including the ones before it; or failed.
    enum class Stage {
        Writing,   // taking bytes
        Finished,  // every byte written, its buffer given back
        OnDisk,    // synced; if it had to wait closed, it has a hidden name beside its target
        InPlace,   // under its target's name
        Failed,    // a write failed: it never takes its name
    };
    // Where the file its target held is kept while the commit runs.
    enum class Older {
        None,        // not kept (a single output, a new name, or given back or dropped since)
        Planned,     // its second name chosen and written in the commit's record, not yet made
        Linked,      // a second name of it: the target's name holds it too until the output's place
        MovedAside,  // it stepped aside to its second name (links refused): the only name it has
    };
    OutputFile(OutputTransaction& owner, std::string name, sys::Target target, sys::Handle handle, std::string temp);
    Status flushBuffer();
    Status sync();
    Status park();  // synced, named and closed
    // The commit's steps on this output, in order; each changes only this output's state.
    Status lookAgain(sys::Target now);  // the target looked at again; the temporary takes its look
    // The names the commit's record gives the older and the new file, chosen (nothing made yet).
    Expected<RecordedOutput> planKeeping(size_t folder);
    void forgetPlan();  // the record could not be written
    Status keepOlder();  // the planned names made
    Status place(CommitNotes& notes);
    void dropOlder(CommitNotes& notes);  // the commit has succeeded
    void giveBackOlder(std::vector<Unrestored>& unrestored);  // the commit is undone
    void discard();

    OutputTransaction& owner_;
    std::string name_;         // as given
    sys::Target target_;
    CountedHandle handle_;     // open until parked or placed
    std::string temp_;         // the temporary's name; empty while it has none
    std::string plannedTemp_;  // its name to come, as the record gives it
    std::string backup_;       // the older file's second name while older_ is not None
    Older older_ = Older::None;
    Stage stage_ = Stage::Writing;
    // For small writes; left uninitialised, so pages that large writes never need are never
    // touched.
    std::unique_ptr<uint8_t[]> buffer_;
    size_t used_ = 0;
};

// How a commit ended, with everything it has to tell: the ending and its cause, what it could not
// do besides, and for the endings that name files, which.
struct CommitResult {
    Status status;
    sys::Failure cause;                   // the file and the system's error behind a failure, where known
    CommitNotes notes;                    // leftovers and unsynced folders (after success too)
    std::vector<Unrestored> unrestored;   // OutputsMixed: every name not given back its older file
    std::string unchecked;                // OutputUnchecked: the name that could not be looked at
    std::vector<std::string> records;     // OutputsMixed: the commit's records, kept for recover
    explicit operator bool() const { return status.ok(); }
    Reason reason() const { return status.reason(); }
    operator Status() const { return status; }
};

// Every output of one conversion, and its promise: after commit() every output's name holds
// its new file, complete, or, when the commit fails or is stopped, every name holds what it held
// before (its older file, or nothing); never a file written in part, never some outputs new and
// others old. The inputs are only ever read: the conversions refuse an output name that leads to
// one of them before anything is written.
//
// How: nothing is visible under an output's name before commit(); commit() writes, syncs and
// closes every output, and only then puts them in place of their names, in the order they were
// created; if that fails part way, the names already replaced get their older files back (should
// even that fail, the commit says OutputsMixed and unrestored() which names). A transaction never
// committed removes everything it made. Only a crash or power cut during the renames themselves
// can leave some names new and others old, with hidden names beside them (the older files' second
// names, new files waiting for theirs); a commit of more than one output first writes down what
// it is about to do (CommitRecord), from which recover() (vqconv-cli recover) makes every such
// output old or every one new.
class OutputTransaction {
public:
    OutputTransaction() = default;
    OutputTransaction(const OutputTransaction&) = delete;
    OutputTransaction& operator=(const OutputTransaction&) = delete;
    ~OutputTransaction();

    // OutputCreate when it cannot be made, OutputUnchecked when its name's file cannot be looked
    // at, OutputNamedTwice for a file an earlier output names.
    Expected<OutputFile*> create(const std::string& name);
    // OutputWrite when a write or sync fails, OutputCreate when a name cannot be given,
    // OutputsMixed when a name could not be given back its older file (the result says which),
    // OutputUnchecked when a name could not be looked at again; the result carries the cause.
    // Until the first name changes, checkpoint is called between the steps (each sync among
    // them, and last just before the first name changes): it may throw to stop the commit,
    // which then leaves every name as it was. While another program holds a folder's lock,
    // waiting is called with the folder every few milliseconds; it may throw to stop the same way.
    CommitResult commit(const std::function<void()>& checkpoint = {},
                        const std::function<void(const std::string& folder)>& waiting = {});
    // Removes every output and hidden name made so far (nothing is committed); what cannot be
    // removed is in notes().
    void abandon() { clear(); }
    // After a commit: what it could not do besides (leftovers after a failure too).
    const CommitNotes& notes() const { return notes_; }

private:
    friend class OutputFile;
    Status commitSteps(const std::function<void()>& checkpoint, const std::function<void(const std::string&)>& waiting);
    // The commit's steps, in order. Until the first name changes (prepare), a failure or a stop
    // undoes everything; placing the outputs is the first change, and from settling on, the
    // outputs stay.
    void startCommit();
    Status prepare(const std::function<void()>& checkpoint, const std::function<void(const std::string&)>& waiting);
    Status placeOutputs();
    void settle();
    // What prepare does, in order.
    Status syncOutputs(const std::function<void()>& checkpoint);
    Status lockFolders(const std::function<void(const std::string&)>& waiting);
    Status lookAgain();
    Status keepOlderFiles();
    // A commit that failed: every name given back what it held, and the record dropped, or
    // OutputsMixed (the record kept, for recover) when a name could not be.
    Status giveBack(Status failure);
    // Gives every name replaced so far its older file back; false when one could not be.
    bool rollBack();
    // Removes every output and hidden name of the transaction, telling those that stay.
    void clear();
    // The record of a commit of more than one output, written in every folder, then the older
    // files' second names and the new files' hidden names it lists.
    Status writeIntent();
    // The record goes once the folders are synced (dropRecord syncs them first).
    void dropRecord();
    void removeRecord();
    std::vector<std::unique_ptr<OutputFile>> files_;
    std::vector<std::string> folders_;  // of the outputs, one spelling per folder locked
    std::vector<LockedFolder> lockedFolders_;  // in the order of their identities
    std::vector<size_t> fileFolder_;    // per output: which of them holds it
    int openOutputs_ = 0;  // kept by each output's CountedHandle
    CommitRecord record_;  // of the commit under way, once written
    CommitNotes notes_;
    std::vector<Unrestored> unrestored_;
    std::string unchecked_;
};

}  // namespace formats
