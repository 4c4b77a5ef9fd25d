#include "formats/commit_record.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>
#include <thread>

#include "formats/file_io.h"
#include "formats/hidden_names.h"
#include "formats/path_names.h"

namespace formats {

namespace {

// The record, one line per item, fields tab-separated, names escaped:
//   vqconv commit record 2
//   commit  ID                          the same in every folder's record of the commit
//   folder  RELATIVE VOLUME INDEX       per folder of the commit: where it lies from this one
//   here    K                           which of them this record's folder is
//   output  K NAME OLDVOL OLDINDEX OLDNAME NEWVOL NEWINDEX NEWNAME
//   end
// An output's older fields are empty where its name held nothing. recover appends its decision
// ("decided restore" or "decided finish"), synced before it acts, so a cut during recover is
// taken up the same way.
const char kMagic[] = "vqconv commit record 2\n";
const char kAnyMagic[] = "vqconv commit record";  // of any version: a record, ours to judge
constexpr size_t kMostRecordBytes = size_t(4) << 20;

std::string escaped(const std::string& name) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : name) {
        if (c < 0x20 || c == '%' || c == 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

bool unescaped(const std::string& text, std::string& name) {
    name.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            name += text[i];
            continue;
        }
        auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
        if (i + 2 >= text.size()) return false;
        const int hi = digit(text[i + 1]), lo = digit(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        name += char(hi * 16 + lo);
        i += 2;
    }
    return true;
}

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    size_t at = 0;
    for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) fields.push_back(line.substr(at, tab - at));
    fields.push_back(line.substr(at));
    return fields;
}

bool number(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t next = value * 10 + uint64_t(c - '0');
        if (next / 10 != value) return false;
        value = next;
    }
    return true;
}

// A name in the record's folder itself: one component, no way out of the folder.
bool nameInFolder(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('\0') == std::string::npos &&
           baseNameOf(name) == name && name.find('/') == std::string::npos;
}

// One of the hidden names the file layer gives: ".vqc" and ten letters and digits 2-7.
bool hiddenNameOfOurs(const std::string& name) {
    if (name.size() != 14 || !name.starts_with(kHiddenNamePrefix)) return false;
    return std::all_of(name.begin() + 4, name.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '2' && c <= '7'); });
}

std::filesystem::path fsPath(const std::string& utf8) { return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())); }

std::string utf8Of(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// Where folder `to` lies from folder `from`, both absolute; `to` itself where no relative way
// exists (another drive).
std::string relativeFolder(const std::string& from, const std::string& to) {
    const std::filesystem::path relative = fsPath(to).lexically_relative(fsPath(from));
    return relative.empty() ? to : utf8Of(relative);
}

std::string folderFrom(const std::string& folder, const std::string& relative) {
    if (relative == ".") return folder;
    return rootLength(relative, nativeNameRules()) > 0 ? relative : nameIn(folder, relative);
}

std::string newCommitId() {
    std::random_device random;
    static const char hex[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 8; ++i) {
        const unsigned bits = random();
        for (int j = 0; j < 4; ++j) id += hex[(bits >> (4 * j)) & 15];
    }
    return id;
}

Status syncFolders(const std::vector<std::string>& folders) {
    for (const auto& folder : folders)
        if (!folder.empty())
            if (Status s = sys::syncFolderOf(nameIn(folder, ".")); !s) return s;
    return {};
}

// A record found in a folder: where, which file, and what it says.
struct FoundRecord {
    std::string path;
    FileId id;
    RecordText text;
};

// Every record in folder (whose identity is folderId), read under its lock: the user's own
// ones, and the others with why they are not acted on.
void scanFolder(const std::string& folder, const FileId& folderId, std::vector<FoundRecord>& ours,
                std::vector<DoubtfulRecord>& doubtful) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(fsPath(folder), error), end; !error && it != end; it.increment(error)) {
        const std::string name = utf8Of(it->path().filename());
        if (isHiddenName(name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const std::string path = nameIn(folder, name);
        sys::FoundFile found;
        auto handle = sys::openFound(path, found);
        if (!handle || *handle == sys::kNoHandle) continue;  // unreadable, or a link: no record of ours
        std::string text(size_t(std::min<uint64_t>(found.size, kMostRecordBytes + 1)), '\0');
        sys::Piece piece{text.data(), text.size()};
        auto got = found.regular ? sys::readPieces(*handle, 0, &piece, 1) : Expected<size_t>(Reason::ReadFailed);
        sys::closeInput(*handle);
        if (!got) continue;
        text.resize(*got);
        if (!text.starts_with(kAnyMagic)) continue;  // a temporary or an older file: no record
        RecordDoubt why = RecordDoubt::Damaged;
        FoundRecord r{path, found.id, {}};
        if (!found.usersOwn || !found.oneLink || found.othersMayWrite)
            why = RecordDoubt::AnotherUsers;
        else if (found.size > kMostRecordBytes)
            why = RecordDoubt::Damaged;
        else if (!readRecordText(text, r.text, why))
            ;
        else if (!(r.text.folders[r.text.here].id == folderId) || r.text.folders[r.text.here].relative != ".")
            why = RecordDoubt::OutsideFolder;  // written for another folder
        else {
            ours.push_back(std::move(r));
            continue;
        }
        doubtful.push_back({path, why});
    }
}

// The folders of a record found in folder, as reached from there: empty where the folder is
// not there (gone, moved, or another one in its place).
std::vector<std::string> reachFolders(const RecordText& text, const std::string& folder,
                                      std::vector<std::string>& missing) {
    std::vector<std::string> reached(text.folders.size());
    for (size_t k = 0; k < text.folders.size(); ++k) {
        if (k == text.here) {
            reached[k] = folder;
            continue;
        }
        const std::string path = folderFrom(folder, text.folders[k].relative);
        FileId id;
        auto lock = sys::openFolderLock(path, id);
        if (lock) sys::unlockFolder(*lock);
        if (lock && id == text.folders[k].id)
            reached[k] = path;
        else
            missing.push_back(path);
    }
    return reached;
}

// What each output's name holds now (links not followed). OutputUnchecked when a name cannot be
// looked at.
Expected<NameHolds> holdsNow(const RecordedOutput& o) {
    FileId id;
    auto there = sys::lookAtName(o.target, id);
    if (!there) return there.reason();
    if (!*there) return NameHolds::Older;  // as before, or the older file waits aside
    if (id == o.fresh) return NameHolds::New;
    if (o.hadOlder && id == o.older) return NameHolds::Older;
    return NameHolds::Neither;
}

// Whether a hidden name of the record holds the file it should.
bool holds(const std::string& path, const FileId& id) {
    FileId now;
    auto there = sys::lookAtName(path, now);
    return there && *there && now == id;
}

// The commit of a record, its names made whole from the folders reached, and every record of it
// found there; with the folders' locks held.
Status commitOf(const FoundRecord& record, const std::string& folder, StoppedCommit& c) {
    c = {};
    c.id = record.text.id;
    c.folders = reachFolders(record.text, folder, c.missingFolders);
    c.decided = record.text.decided;
    for (size_t k = 0; k < c.folders.size(); ++k) {
        if (c.folders[k].empty()) continue;
        if (k == record.text.here) {
            c.records.push_back(record.path);
            continue;
        }
        std::vector<FoundRecord> ours;
        std::vector<DoubtfulRecord> others;
        scanFolder(c.folders[k], record.text.folders[k].id, ours, others);
        for (const auto& r : ours)
            if (r.text.id == c.id && r.text.here == k) {
                c.records.push_back(r.path);
                if (r.text.decided != 0) c.decided = r.text.decided;
            }
    }
    for (RecordedOutput o : record.text.outputs) {
        const std::string where = c.folders[o.folder].empty() ? folderFrom(folder, record.text.folders[o.folder].relative)
                                                              : c.folders[o.folder];
        o.target = nameIn(where, o.target);
        if (!o.olderName.empty()) o.olderName = nameIn(where, o.olderName);
        if (!o.freshName.empty()) o.freshName = nameIn(where, o.freshName);
        NameHolds now = NameHolds::Older;
        if (!c.folders[o.folder].empty()) {
            auto judged = holdsNow(o);
            if (!judged) return judged.reason();
            now = *judged;
        }
        c.holds.push_back(now);
        c.isNew.push_back(now == NameHolds::New);
        c.outputs.push_back(std::move(o));
    }
    return {};
}

std::vector<std::string> reachedFolders(const StoppedCommit& c) {
    std::vector<std::string> folders;
    for (const auto& f : c.folders)
        if (!f.empty()) folders.push_back(f);
    return folders;
}

// The lock of one folder, taken: the identity of the folder locked.
Expected<FileId> lockOne(const std::string& folder, const LockWaiting& waiting, std::vector<LockedFolder>& locked) {
    if (Status s = lockFolders({folder}, waiting, locked); !s) return s.reason();
    return locked.front().id;
}

}  // namespace

// ---- The record's text ----

std::string recordText(const RecordText& r) {
    auto id = [](const FileId& f) { return std::to_string(f.volume) + "\t" + std::to_string(f.index); };
    std::string text = kMagic;
    text += "commit\t" + r.id + "\n";
    for (const auto& f : r.folders) text += "folder\t" + escaped(f.relative) + "\t" + id(f.id) + "\n";
    text += "here\t" + std::to_string(r.here) + "\n";
    for (const auto& o : r.outputs)
        text += "output\t" + std::to_string(o.folder) + "\t" + escaped(o.target) + "\t" + (o.hadOlder ? id(o.older) : "\t") +
                "\t" + escaped(o.olderName) + "\t" + id(o.fresh) + "\t" + escaped(o.freshName) + "\n";
    text += "end\n";
    if (r.decided) text += std::string("decided\t") + (r.decided > 0 ? "finish" : "restore") + "\n";
    return text;
}

bool readRecordText(const std::string& text, RecordText& r, RecordDoubt& doubt) {
    r = {};
    doubt = RecordDoubt::Damaged;
    if (!text.starts_with(kMagic)) return false;
    size_t at = sizeof kMagic - 1;
    bool ended = false, outside = false;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            if (ended) break;  // a decision cut short: none
            return false;
        }
        const auto f = fieldsOf(text.substr(at, end - at));
        at = end + 1;
        if (ended) {
            if (f.size() == 2 && f[0] == "decided" && (f[1] == "restore" || f[1] == "finish")) r.decided = f[1] == "finish" ? 1 : -1;
            else return false;
            continue;
        }
        uint64_t a = 0, b = 0;
        if (f.size() == 2 && f[0] == "commit" && r.id.empty()) {
            if (f[1].empty() || f[1].size() > 64) return false;
            r.id = f[1];
        } else if (f.size() == 4 && f[0] == "folder") {
            RecordText::Folder folder;
            if (!unescaped(f[1], folder.relative) || folder.relative.empty() || !number(f[2], a) || !number(f[3], b)) return false;
            folder.id = {a, b};
            r.folders.push_back(std::move(folder));
        } else if (f.size() == 2 && f[0] == "here") {
            if (!number(f[1], a) || a >= r.folders.size()) return false;
            r.here = size_t(a);
        } else if (f.size() == 9 && f[0] == "output") {
            RecordedOutput o;
            if (!number(f[1], a) || a >= r.folders.size()) return false;
            o.folder = size_t(a);
            if (!unescaped(f[2], o.target) || !unescaped(f[5], o.olderName) || !unescaped(f[8], o.freshName)) return false;
            o.hadOlder = !f[3].empty();
            if (o.hadOlder && (!number(f[3], a) || !number(f[4], b) || o.olderName.empty())) return false;
            if (!o.hadOlder && (!f[4].empty() || !o.olderName.empty())) return false;
            if (o.hadOlder) o.older = {a, b};
            if (!number(f[6], a) || !number(f[7], b)) return false;
            o.fresh = {a, b};
            if (!nameInFolder(o.target)) outside = true;
            for (const auto* hidden : {&o.olderName, &o.freshName})
                if (!hidden->empty() && !hiddenNameOfOurs(*hidden)) outside = true;
            r.outputs.push_back(std::move(o));
        } else if (f.size() == 1 && f[0] == "end") {
            ended = true;
        } else {
            return false;
        }
    }
    if (!ended || r.id.empty() || r.folders.empty() || r.outputs.empty()) return false;
    if (outside) {
        doubt = RecordDoubt::OutsideFolder;
        return false;
    }
    return true;
}

// ---- Locks ----

Status lockFolders(const std::vector<std::string>& paths, const LockWaiting& waiting, std::vector<LockedFolder>& locked) {
    std::vector<LockedFolder> opened;
    for (const auto& path : paths) {
        LockedFolder folder{{}, path, sys::kNoHandle};
        auto lock = sys::openFolderLock(path, folder.id);
        if (!lock) {
            unlockFolders(opened);
            return lock.reason();
        }
        folder.lock = *lock;
        if (std::any_of(opened.begin(), opened.end(), [&](const LockedFolder& o) { return o.id == folder.id; })) {
            sys::unlockFolder(folder.lock);
            continue;
        }
        opened.push_back(std::move(folder));
    }
    std::sort(opened.begin(), opened.end(), [](const LockedFolder& a, const LockedFolder& b) {
        return a.id.volume != b.id.volume ? a.id.volume < b.id.volume : a.id.index < b.id.index;
    });
    // Each lock taken in turn; a wait for one another program holds can be stopped, with
    // nothing changed and every lock given back.
    try {
        for (auto& o : opened) {
            for (;;) {
                const sys::LockTry got = sys::tryLockFolder(o.lock);
                if (got == sys::LockTry::Taken) break;
                if (got == sys::LockTry::Failed) {
                    unlockFolders(opened);
                    return Reason::OutputCreate;
                }
                if (waiting) waiting(o.path);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    } catch (...) {
        unlockFolders(opened);
        throw;
    }
    locked = std::move(opened);
    return {};
}

void unlockFolders(std::vector<LockedFolder>& locked) {
    for (auto it = locked.rbegin(); it != locked.rend(); ++it) sys::unlockFolder(it->lock);
    locked.clear();
}

// ---- Writing ----

Expected<CommitRecord> CommitRecord::write(RecordText record, const std::vector<std::string>& folders) {
    CommitRecord written;
    record.id = newCommitId();
    const size_t count = record.folders.size();
    for (size_t k = 0; k < count; ++k) record.folders[k].relative = folders[k];  // absolute for now
    for (size_t here = 0; here < count; ++here) {
        RecordText mine = record;
        mine.here = here;
        for (size_t k = 0; k < count; ++k) mine.folders[k].relative = k == here ? "." : relativeFolder(folders[here], folders[k]);
        const std::string text = recordText(mine);
        sys::Target beside;
        beside.path = nameIn(folders[here], "record");
        std::string name;
        // A failure is told with the folder's name: the record's own is hidden.
        auto blameFolder = [&] {
            if (sys::lastFailure().code != 0 && sys::lastFailure().path.empty())
                sys::noteFailure(folders[here], sys::lastFailure().code);
        };
        auto handle = sys::createPrivateTemporary(beside, name);
        if (!handle) {
            blameFolder();
            written.remove();
            return handle.reason();
        }
        sys::Piece piece{const_cast<char*>(text.data()), text.size()};
        Status s = sys::writePieces(*handle, &piece, 1);
        if (s) s = sys::syncData(*handle);
        if (s) s = sys::nameTemporary(*handle, beside, name);
        const Status closed = sys::closeOutput(*handle);
        if (s) s = closed;
        if (!name.empty()) written.paths_.push_back(name);
        if (!s) {
            blameFolder();
            written.remove();
            return s.reason();
        }
    }
    // The records' names on the disk before anything else of the commit happens.
    if (Status s = syncFolders(folders); !s) {
        written.remove();
        return s.reason();
    }
    return written;
}

bool CommitRecord::remove() {
    std::vector<std::string> kept;  // names that could not be removed
    for (const auto& path : paths_)
        if (!sys::removeName(path)) kept.push_back(path);
    paths_ = std::move(kept);
    return paths_.empty();
}

// ---- Reading, under the locks ----

namespace {
Expected<FolderRecords> readUnderLocks(const std::string& folder, const LockWaiting& waiting,
                                       std::vector<LockedFolder>& locked);
}  // namespace

bool StoppedCommit::allNew() const { return std::all_of(isNew.begin(), isNew.end(), [](bool b) { return b; }); }

Expected<FolderRecords> stoppedCommitsIn(const std::string& folder, const LockWaiting& waiting) {
    std::vector<LockedFolder> locked;
    try {
        return readUnderLocks(folder, waiting, locked);
    } catch (const FolderBusy&) {
        FolderRecords busy;
        busy.busy = true;
        return busy;
    }
}

namespace {
Expected<FolderRecords> readUnderLocks(const std::string& folder, const LockWaiting& waiting,
                                       std::vector<LockedFolder>& locked) {
    auto here = lockOne(folder, waiting, locked);
    if (!here) return here.reason() == Reason::OutputCreate ? Reason::OutputFolderUnreadable : Reason::OutputUnchecked;
    // Read under this folder's lock; where a commit spans others, read again under the locks of
    // all of them, taken in their order (never one held while waiting for another out of turn).
    for (int round = 0;; ++round) {
        FolderRecords found;
        std::vector<FoundRecord> ours;
        scanFolder(folder, *here, ours, found.doubtful);
        std::vector<std::string> needed{folder};
        Status failed;
        for (const auto& r : ours) {
            StoppedCommit c;
            if (Status s = commitOf(r, folder, c); !s) failed = s;
            if (std::any_of(found.commits.begin(), found.commits.end(), [&](const StoppedCommit& o) { return o.id == c.id; }))
                continue;
            for (const auto& f : reachedFolders(c)) needed.push_back(f);
            found.commits.push_back(std::move(c));
        }
        bool covered = true;
        for (const auto& f : needed) {
            FileId id;
            auto lock = sys::openFolderLock(f, id);
            if (!lock) continue;
            sys::unlockFolder(*lock);
            if (std::none_of(locked.begin(), locked.end(), [&](const LockedFolder& l) { return l.id == id; })) covered = false;
        }
        if (covered || round == 2) {
            unlockFolders(locked);
            if (!failed) return failed.reason();
            return found;
        }
        unlockFolders(locked);
        if (Status s = lockFolders(needed, waiting, locked); !s) return Reason::OutputUnchecked;
        FileId id;
        if (!sys::identify(folder, id) || !(id == *here)) {
            unlockFolders(locked);
            return Reason::OutputUnchecked;
        }
    }
}
}  // namespace

bool sameOutputName(const RecordedOutput& output, const std::string& name) {
    auto target = sys::resolveTarget(name);
    if (!target) return false;
    FileId a, b;
    return baseNameOf(output.target) == baseNameOf(target->canonical) && identify(folderOf(output.target), a) &&
           identify(folderOf(target->canonical), b) && a == b;
}

// ---- Recover ----

Status recover(const StoppedCommit& stopped, Recovered& done, const LockWaiting& waiting) {
    done = {};
    // The last file error met, taken once everything (the folders' locks too) is given back.
    struct NoteCause {
        Recovered& done;
        ~NoteCause() { done.cause = sys::lastFailure(); }
    } noteCause{done};
    std::vector<LockedFolder> locked;
    if (Status s = lockFolders(reachedFolders(stopped), waiting, locked); !s) return s;
    struct Unlock {
        std::vector<LockedFolder>& locked;
        ~Unlock() { unlockFolders(locked); }
    } unlock{locked};

    // Read again under the locks: another recover may have put it right meanwhile.
    const FoundRecord* record = nullptr;
    std::vector<FoundRecord> ours;
    std::string recordFolder;
    for (const auto& folder : stopped.folders) {
        if (folder.empty() || record) continue;
        FileId id;
        if (!sys::identify(folder, id)) continue;
        std::vector<DoubtfulRecord> others;
        scanFolder(folder, id, ours, others);
        for (const auto& r : ours)
            if (r.text.id == stopped.id) {
                record = &r;
                recordFolder = folder;
            }
    }
    if (!record) {
        done.nothingLeft = true;
        return {};
    }
    StoppedCommit c;
    if (Status s = commitOf(*record, recordFolder, c); !s) return s;
    done.missingFolders = c.missingFolders;
    const auto folders = reachedFolders(c);

    // Finished where every name reached holds its new file. Where a folder of the commit is not
    // reached, its names are unknown: the older files come back, which a later recover of that
    // folder on its own decides too, unless an older file has gone (the commit had ended).
    bool anyNew = false, anyOld = false, canRestore = true;
    for (size_t i = 0; i < c.outputs.size(); ++i) {
        const RecordedOutput& o = c.outputs[i];
        if (c.folders[o.folder].empty()) continue;
        anyNew = anyNew || c.holds[i] == NameHolds::New;
        anyOld = anyOld || c.holds[i] == NameHolds::Older;
        if (c.holds[i] == NameHolds::New && o.hadOlder && !holds(o.olderName, o.older)) canRestore = false;
    }
    const bool madeNew = c.decided ? c.decided > 0 : c.missingFolders.empty() ? anyNew && !anyOld : !canRestore;
    done.madeNew = madeNew;
    if (!c.decided)
        for (const auto& path : c.records) {
            FileId id;
            if (!sys::identify(path, id)) continue;
            if (Status s = sys::appendSynced(path, id, std::string("decided\t") + (madeNew ? "finish" : "restore") + "\n"); !s)
                return s;
        }

    for (size_t i = 0; i < c.outputs.size(); ++i) {
        const RecordedOutput& o = c.outputs[i];
        if (c.folders[o.folder].empty()) continue;  // told with the missing folders
        const bool olderAside = o.hadOlder && holds(o.olderName, o.older);
        FileId now;
        auto there = sys::lookAtName(o.target, now);
        if (!there) return there.reason();
        const NameHolds h = !*there ? NameHolds::Older
                            : now == o.fresh ? NameHolds::New
                            : o.hadOlder && now == o.older ? NameHolds::Older
                                                           : NameHolds::Neither;
        if (h == NameHolds::Neither || (madeNew && h == NameHolds::Older)) {
            // Someone wrote this name since: it is theirs. The older file stays where it waits.
            done.leftAlone.push_back(o.target);
            if (olderAside) done.olderKept.push_back(o.olderName);
        } else if (madeNew) {
            if (olderAside)
                if (Status s = sys::removeName(o.olderName); !s) return s;
        } else if (h == NameHolds::New) {
            if (!o.hadOlder) {
                if (Status s = sys::removeName(o.target); !s) return s;
            } else if (olderAside) {
                if (Status s = sys::replace(o.olderName, o.target); !s) return s;
            } else {
                done.olderMissing.push_back(o.target);
            }
        } else if (o.hadOlder && !*there) {
            if (olderAside) {
                if (Status s = sys::moveBack(o.olderName, o.target); !s) return s;
            } else {
                done.olderMissing.push_back(o.target);
            }
        } else if (olderAside && *there) {
            if (Status s = sys::removeName(o.olderName); !s) return s;  // a second name of the file there
        }
        if (!o.freshName.empty() && holds(o.freshName, o.fresh))
            if (Status s = sys::removeName(o.freshName); !s) return s;
    }
    // Every name as it ends on the disk before the records go, so a cut meanwhile leaves them to
    // be taken up again.
    if (Status s = syncFolders(folders); !s) return s;
    for (const auto& path : c.records) {
        FileId id;
        if (sys::identify(path, id))
            if (Status s = sys::removeName(path); !s) return s;
    }
    return syncFolders(folders);
}

// ---- The commit's side of the record: a member of the transaction ----

Expected<RecordedOutput> OutputFile::planKeeping(size_t folder) {
    RecordedOutput o;
    o.folder = folder;
    o.target = baseNameOf(target_.canonical);
    if (target_.exists) {
        o.hadOlder = true;
        o.older = target_.id;
        backup_ = sys::freshNameBeside(target_.path);
        older_ = Older::Planned;
        o.olderName = baseNameOf(backup_);
        // A new file that will replace one takes its hidden name (placeOver would give it one
        // anyway), so the record can say where it waits; one for a free name is linked to that
        // name straight from having none.
        if (temp_.empty() && handle_.isOpen()) plannedTemp_ = sys::freshNameBeside(target_.path);
    }
    const std::string& fresh = temp_.empty() ? plannedTemp_ : temp_;
    o.freshName = fresh.empty() ? std::string() : baseNameOf(fresh);
    const bool known = handle_.isOpen() ? sys::identifyOpen(handle_.get(), o.fresh) : identify(temp_, o.fresh);
    if (!known) return Reason::OutputCreate;
    return o;
}

void OutputFile::forgetPlan() {
    plannedTemp_.clear();
    if (older_ == Older::Planned) {
        backup_.clear();
        older_ = Older::None;
    }
}

Status OutputFile::keepOlder() {
    if (!plannedTemp_.empty()) {
        if (Status s = sys::nameTemporaryAs(handle_.get(), plannedTemp_); !s) return s;
        temp_ = std::move(plannedTemp_);
        plannedTemp_.clear();
    }
    if (older_ != Older::Planned) return {};
    bool movedAside = false;
    if (Status s = sys::keepOlderAs(target_.path, backup_, movedAside); !s) {
        forgetPlan();
        return s;
    }
    older_ = movedAside ? Older::MovedAside : Older::Linked;
    return {};
}

Status OutputTransaction::writeIntent() {
    // Every name and identity the commit is about to use chosen and written down, in every
    // folder, before the first name changes: the new files' hidden names and the older files'
    // second names are made only after the record is on the disk.
    RecordText text;
    std::vector<std::string> folders;
    for (const auto& f : lockedFolders_) {
        text.folders.push_back({f.path, f.id});
        folders.push_back(f.path);
    }
    for (size_t i = 0; i < files_.size(); ++i) {
        auto planned = files_[i]->planKeeping(fileFolder_[i]);
        if (!planned) {
            for (auto& f : files_) f->forgetPlan();
            return planned.reason();
        }
        text.outputs.push_back(std::move(*planned));
    }
    auto written = CommitRecord::write(std::move(text), folders);
    if (!written) {
        for (auto& f : files_) f->forgetPlan();
        return written.reason();
    }
    record_ = std::move(*written);
    for (auto& f : files_)
        if (Status s = f->keepOlder(); !s) {
            for (auto& other : files_) other->forgetPlan();
            return s;
        }
    // The second names on the disk before any output takes its name: a rename that reached the
    // disk without them would leave an older file with no name.
    return syncFolders(folders);
}

}  // namespace formats
