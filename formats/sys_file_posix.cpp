// The file layer's system calls on Linux and other POSIX systems.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <memory>

#include "formats/file_io.h"
#include "formats/hidden_names.h"
#include "formats/sys_file.h"

namespace formats::sys {

namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel's own limit for a path

FileId idOf(const struct stat& st) { return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}; }

// A hidden name in path's folder, of random bits: temporaries and backups are named so.
std::string randomNameBeside(const std::string& path) {
    static std::atomic<uint64_t> counter{0};
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits)
        bits = (uint64_t(::getpid()) << 32) ^ uint64_t(std::time(nullptr)) ^ (counter << 48);
    bits += counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
    return hiddenNameBeside(path, bits);
}

// The permissions a default ACL (its extended attribute's bytes) leaves a new file of mode
// 0666: the owner's, the mask's (or the owning group's where there is no mask) and others'.
// False when the folder has none.
bool defaultAclLook(const std::string& folder, uint32_t& look) {
    unsigned char acl[1024];
    const ssize_t n = ::getxattr(folder.c_str(), "system.posix_acl_default", acl, sizeof acl);
    if (n < 4 + 8 || (n - 4) % 8 != 0) return false;
    int owner = -1, group = -1, mask = -1, other = -1;
    for (ssize_t at = 4; at + 8 <= n; at += 8) {
        const unsigned tag = acl[at] | acl[at + 1] << 8, perm = (acl[at + 2] | acl[at + 3] << 8) & 7;
        if (tag == 0x01) owner = int(perm);
        if (tag == 0x04) group = int(perm);
        if (tag == 0x10) mask = int(perm);
        if (tag == 0x20) other = int(perm);
    }
    if (owner < 0 || group < 0 || other < 0) return false;
    look = 0666 & uint32_t(owner << 6 | (mask >= 0 ? mask : group) << 3 | other);
    return true;
}

// A symbolic link another user planted in a folder anyone may write (a sticky /tmp): not
// followed, as the kernel refuses opening through it (protected_symlinks).
bool plantedLink(const std::string& link, const struct stat& st) {
    struct stat folder {};
    if (::stat(folderOf(link).c_str(), &folder) != 0) return true;  // a check that cannot be made
    const bool sharedSticky = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return sharedSticky && st.st_uid != ::geteuid() && st.st_uid != folder.st_uid;
}

// Drops the first n bytes of a list of pieces: whole pieces from its front (with any empty
// pieces that follow them), then the start of the next one.
void consume(iovec*& iov, int& count, size_t n) {
    while (count > 0 && n >= iov->iov_len) {
        n -= iov->iov_len;
        ++iov;
        --count;
    }
    if (n > 0) {
        iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + n;
        iov->iov_len -= n;
    }
}

// Where a symbolic link leads: its text, taken from the link's folder when relative.
bool followLink(std::string& path) {
    std::string text(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n <= 0 || size_t(n) >= text.size()) return false;
    text.resize(static_cast<size_t>(n));
    path = text.front() == '/' ? text : nameIn(folderOf(path), text);
    return true;
}

// Gives an open file without a name (O_TMPFILE) the name path; fails with EEXIST when it is
// taken, never replacing anything.
int linkNameless(int fd, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
    if (linked != 0 && errno == ENOENT)  // no /proc: this needs the right to do it directly
        return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
    return linked;
}

}  // namespace

static_assert(sizeof(Piece) == sizeof(iovec) && offsetof(Piece, data) == offsetof(iovec, iov_base) &&
              offsetof(Piece, size) == offsetof(iovec, iov_len));

Expected<Handle> openInput(const std::string& path, InputInfo& info) {
    // Not blocking: opening a FIFO would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Reason::CannotOpen;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return Reason::CannotOpen;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Reason::NotRegularFile;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    info.size = static_cast<uint64_t>(st.st_size);
    info.id = idOf(st);
    return Handle(fd);
}

Expected<size_t> readPieces(Handle file, uint64_t position, Piece* pieces, int count) {
    auto* iov = reinterpret_cast<iovec*>(pieces);
    size_t done = 0;
    consume(iov, count, 0);  // empty pieces ask for nothing
    while (count > 0) {
        const ssize_t r = ::preadv(static_cast<int>(file), iov, count, static_cast<off_t>(position + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            noteFailure({}, errno);
            return Reason::ReadFailed;
        }
        if (r == 0) break;  // the end of the file
        done += static_cast<size_t>(r);
        consume(iov, count, static_cast<size_t>(r));
    }
    return done;
}

void closeInput(Handle file) { ::close(static_cast<int>(file)); }

bool identify(const std::string& path, FileId& id) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        noteFailure(path, errno);
        return false;
    }
    id = idOf(st);
    return true;
}

Expected<Target> resolveTarget(const std::string& name) {
    if (name.empty() || name.back() == '/') return Reason::OutputCreate;
    Target t;
    t.path = name;
    struct stat st {};
    for (int hop = 0;; ++hop) {
        if (::lstat(t.path.c_str(), &st) != 0) {
            // Only "no such file" makes a new name; a folder of the path that is a file says the
            // same. Anything else leaves the name's file unknown.
            if (errno != ENOENT && errno != ENOTDIR) {
                noteFailure(t.path, errno);
                return Reason::OutputUnchecked;
            }
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            if (!S_ISREG(st.st_mode)) return Reason::OutputCreate;  // a folder, a device...
            t.exists = true;
            t.id = idOf(st);
            t.look = st.st_mode & 07777;
            break;
        }
        if (plantedLink(t.path, st)) {
            noteFailure(t.path, EACCES);
            return Reason::OutputCreate;
        }
        if (hop == kMaxLinkHops || !followLink(t.path)) return Reason::OutputCreate;
    }
    // A folder that is not there (or cannot be searched) can take no file.
    char* folder = ::realpath(folderOf(t.path).c_str(), nullptr);
    if (!folder) {
        noteFailure(folderOf(t.path), errno);
        return Reason::OutputCreate;
    }
    t.canonical = nameIn(folder, baseNameOf(t.path));
    std::free(folder);
    return t;
}

Expected<Handle> createTemporary(const Target& target, std::string& name) {
    const std::string folder = folderOf(target.path);
    // Readable by its owner only until it takes the look of the file it replaces (takeLook),
    // which it does before it has the name of an output.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    name.clear();
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // No nameless files here: a hidden name of our own instead.
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            name = randomNameBeside(target.path);
            fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST) break;
        }
    }
    if (fd < 0) {
        noteFailure(name.empty() ? target.path : name, errno);
        name.clear();
        return Reason::OutputCreate;
    }
    return Handle(fd);
}

// Created 0600, and nothing gives it another look.
Expected<Handle> createPrivateTemporary(const Target& target, std::string& name) { return createTemporary(target, name); }

Status writePieces(Handle file, Piece* pieces, int count) {
    auto* iov = reinterpret_cast<iovec*>(pieces);
    consume(iov, count, 0);
    while (count > 0) {
        const ssize_t w = ::writev(static_cast<int>(file), iov, count);
        if (w < 0) {
            if (errno == EINTR) continue;
            noteFailure({}, errno);
            return Reason::OutputWrite;
        }
        if (w == 0) {  // no progress: never loop on it
            noteFailure({}, ENOSPC);
            return Reason::OutputWrite;
        }
        consume(iov, count, static_cast<size_t>(w));
    }
    return {};
}

Status syncData(Handle file) {
    while (::fdatasync(static_cast<int>(file)) != 0) {
        if (errno != EINTR) {
            noteFailure({}, errno);
            return Reason::OutputWrite;
        }
    }
    return {};
}

Status nameTemporary(Handle file, const Target& target, std::string& name) {
    if (!name.empty()) return {};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = randomNameBeside(target.path);
        if (linkNameless(static_cast<int>(file), candidate) == 0) {
            name = candidate;
            return {};
        }
        if (errno != EEXIST) break;
    }
    return Reason::OutputCreate;
}

uint32_t newFileLook(const std::string& folder) {
    uint32_t inherited = 0;
    if (defaultAclLook(folder, inherited)) return inherited;  // the umask does not apply there
    // The umask as the kernel reports it (setting it to learn it is not safe while other
    // threads make files); where it does not, as umask reports it.
    unsigned mask = 022;
    bool found = false;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
    }
    if (!found) {
        mask = ::umask(022);
        ::umask(static_cast<mode_t>(mask));
    }
    return uint32_t(0666 & ~mask);
}

Status takeLook(Handle file, const std::string& name, const Target& target) {
    // An older file's permission bits, or a new file's as the process's umask makes it.
    const mode_t look = target.exists ? target.look : newFileLook(folderOf(target.path));
    const int done = file != kNoHandle ? ::fchmod(static_cast<int>(file), look) : ::chmod(name.c_str(), look);
    if (done != 0) {
        noteFailure(target.path, errno);
        return Reason::OutputCreate;
    }
    // The mode on the disk before the name changes: fdatasync, which synced the data, need not
    // write a mode, and a file that came back with another mode would be more open than the one
    // it replaced.
    const int fd = file != kNoHandle ? static_cast<int>(file) : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    int synced = fd < 0 ? -1 : ::fsync(fd);
    while (synced != 0 && errno == EINTR) synced = ::fsync(fd);
    if (synced != 0) noteFailure(target.path, errno);
    if (file == kNoHandle && fd >= 0) ::close(fd);
    if (synced != 0) return Reason::OutputCreate;
    return {};
}

Status closeOutput(Handle file) {
    // On Linux the descriptor is gone even when close reports EINTR.
    if (::close(static_cast<int>(file)) != 0 && errno != EINTR) return Reason::OutputWrite;
    return {};
}

Status placeOver(Handle& file, std::string& name, const Target& target) {
    Status s = nameTemporary(file, target, name);
    // Closed either way; a close that fails fails the output, whose data was synced before.
    const Status closed = closeHeld(file);
    if (s) s = closed;
    if (s) s = replace(name, target.path);
    if (s) name.clear();
    return s;
}

Status placeNew(Handle& file, std::string& name, const Target& target) {
    if (name.empty()) {
        // The nameless file takes the name straight away, and only if nobody has it.
        if (linkNameless(static_cast<int>(file), target.path) != 0) {
            noteFailure(target.path, errno);
            (void)closeHeld(file);  // the link's failure is the one to report
            return Reason::OutputCreate;
        }
        // A close that fails fails the output: the name just made goes with it, as a rollback
        // removes only names of outputs in place.
        if (Status closed = closeHeld(file); !closed) {
            ::unlink(target.path.c_str());
            return closed;
        }
        return {};
    }
    if (Status closed = closeHeld(file); !closed) return closed;
    if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, target.path.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL) {
            noteFailure(target.path, errno);
            return Reason::OutputCreate;
        }
        // A file system without the flag: a second name, which cannot replace either.
        if (::link(name.c_str(), target.path.c_str()) != 0) {
            noteFailure(target.path, errno);
            return Reason::OutputCreate;
        }
        if (::unlink(name.c_str()) != 0 && errno != ENOENT) return {};  // name stays: the caller tells it
    }
    name.clear();
    return {};
}

Status keepOlder(const std::string& target, std::string& backupName, bool& movedAside) {
    movedAside = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        backupName = randomNameBeside(target);
        if (::link(target.c_str(), backupName.c_str()) == 0) return {};
        if (errno == EEXIST) continue;
        if (errno != EPERM && errno != EXDEV && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) break;
        // No second link to this file (a file system without them, a file with too many, or
        // another user's file): the file itself steps aside under the hidden name, untouched,
        // and steps back on a rollback. Never replacing a name someone took meanwhile.
        if (::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, backupName.c_str(), RENAME_NOREPLACE) == 0 ||
            (errno == EINVAL && ::access(backupName.c_str(), F_OK) != 0 && errno == ENOENT &&
             ::rename(target.c_str(), backupName.c_str()) == 0)) {
            movedAside = true;
            return {};
        }
        if (errno == EEXIST) continue;
        break;
    }
    noteFailure(target, errno);
    backupName.clear();
    return Reason::OutputCreate;
}

Status replace(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        noteFailure(to, errno);
        return Reason::OutputCreate;
    }
    return {};
}

Status removeName(const std::string& name) {
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) return Reason::OutputWrite;
    return {};
}

Status syncFolderOf(const std::string& path) {
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Reason::OutputWrite;
    int synced = ::fsync(fd);
    // Some file systems cannot sync a folder at all; their entries are as safe as they get.
    if (synced != 0 && (errno == EINVAL || errno == EROFS)) synced = 0;
    ::close(fd);
    if (synced != 0) return Reason::OutputWrite;
    return {};
}

Expected<Handle> openFolderLock(const std::string& folder, FileId& id) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        noteFailure(folder, errno);
        if (fd >= 0) ::close(fd);
        return Reason::OutputCreate;
    }
    id = idOf(st);
    return Handle(fd);
}

LockTry tryLockFolder(Handle lock) {
    for (;;) {
        if (::flock(static_cast<int>(lock), LOCK_EX | LOCK_NB) == 0) return LockTry::Taken;
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? LockTry::Busy : LockTry::Failed;
    }
}

void unlockFolder(Handle lock) {
    // Given back before the close: a close that reports a failure must not leave it held.
    ::flock(static_cast<int>(lock), LOCK_UN);
    ::close(static_cast<int>(lock));
}

// ---- What the commit's record needs ----

std::string freshNameBeside(const std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = randomNameBeside(path);
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
    }
    return randomNameBeside(path);  // taken too: whatever uses it fails on it
}

bool identifyOpen(Handle file, FileId& id) {
    struct stat st {};
    if (::fstat(static_cast<int>(file), &st) != 0) return false;
    id = idOf(st);
    return true;
}

Expected<bool> lookAtName(const std::string& path, FileId& id) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return false;
        noteFailure(path, errno);
        return Reason::OutputUnchecked;
    }
    id = idOf(st);
    return true;
}

Status nameTemporaryAs(Handle file, const std::string& name) {
    if (linkNameless(static_cast<int>(file), name) != 0) {
        noteFailure(name, errno);
        return Reason::OutputCreate;
    }
    return {};
}

Status keepOlderAs(const std::string& target, const std::string& backupName, bool& movedAside) {
    movedAside = false;
    if (::link(target.c_str(), backupName.c_str()) == 0) return {};
    if (errno == EPERM || errno == EXDEV || errno == EOPNOTSUPP || errno == EMLINK || errno == ENOSYS) {
        // No second link to this file: the file itself steps aside, never over a name taken.
        if (::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, backupName.c_str(), RENAME_NOREPLACE) == 0 ||
            (errno == EINVAL && ::access(backupName.c_str(), F_OK) != 0 && errno == ENOENT &&
             ::rename(target.c_str(), backupName.c_str()) == 0)) {
            movedAside = true;
            return {};
        }
    }
    noteFailure(target, errno);
    return Reason::OutputCreate;
}

Status moveBack(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno == EINVAL && ::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) != 0 && errno != ENOENT) return Reason::OutputWrite;
        return {};
    }
    noteFailure(to, errno);
    return Reason::OutputCreate;
}

Expected<Handle> openFound(const std::string& path, FoundFile& found) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        // A link is no file of ours: told as another user's, as one of ours never is one.
        if (errno == ELOOP) {
            found = {};
            return Handle(kNoHandle);
        }
        noteFailure(path, errno);
        return Reason::CannotOpen;
    }
    found.id = idOf(st);
    found.size = uint64_t(st.st_size);
    found.regular = S_ISREG(st.st_mode);
    found.oneLink = st.st_nlink == 1;
    found.usersOwn = st.st_uid == ::geteuid();
    found.othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return Handle(fd);
}

Status appendSynced(const std::string& path, const FileId& id, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        noteFailure(path, errno);
        return Reason::OutputWrite;
    }
    FileId now;
    Piece piece{const_cast<char*>(text.data()), text.size()};
    bool done = identifyOpen(fd, now) && now == id && bool(writePieces(fd, &piece, 1));
    if (done) done = bool(syncData(fd));
    done = ::close(fd) == 0 && done;
    return done ? Status() : Status(Reason::OutputWrite);
}

std::string reopenPath(Handle file) { return "/proc/self/fd/" + std::to_string(file); }

// ---- What went wrong ----

std::string failureText(long code) {
    switch (code) {
    case EACCES:
    case EPERM: return "アクセス権がありません";
    case EROFS: return "読み取り専用のファイルシステムです";
    case ENOSPC:
    case EDQUOT: return "ディスクの空きが足りません";
    case ETXTBSY:
    case EBUSY: return "ほかのプログラムが使用中です";
    case ENOENT:
    case ENOTDIR: return "フォルダがありません";
    case EISDIR: return "フォルダです";
    default: break;
    }
    char text[256] = {};
    return ::strerror_r(static_cast<int>(code), text, sizeof text);
}

}  // namespace formats::sys
