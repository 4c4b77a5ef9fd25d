/*
 * Defines functions with the names of C library calls, so that calls from the program under test
 * arrive here first. A wrapper may fail the call, run a hook or log an event, and otherwise
 * forwards to the real function, which it looks up once and keeps in a static. Faults chosen by
 * name go through injected(), while write and read faults are settings checked on the spot.
 * Successful renames, links to a visible name and syncs are logged with their inode, which lets a
 * test compare their order.
 */
#include "support/fault_state.h"

#include "formats/hidden_names.h"

#include <dlfcn.h>
#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {
using faults::Event;
using faults::state::due;
using faults::state::record;

// Whether this call on this name is to fail: errno is then set.
bool injected(const char* call, const std::string& name) {
    const int error = faults::state::injectedError(call, name);
    if (error != 0) errno = error;
    return error != 0;
}

// Reads the descriptor's name from its link under /proc. readlink() adds no terminator, so the
// string is built from the returned length; on failure the name is empty.
std::string nameOf(int fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// RTLD_NEXT searches the objects after this one. A plain call by name would come back to the
// wrapper and recurse without end.
template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// When it returns true, a caller that passed st also has the file's status, inode included.
bool isRegularFile(int fd, struct stat* st = nullptr) {
    struct stat own {};
    if (!st) st = &own;
    return ::fstat(fd, st) == 0 && S_ISREG(st->st_mode);
}
}  // namespace

using namespace faults;

extern "C" ssize_t writev(int fd, const struct iovec* iov, int count) {
    static auto real = next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    // Descriptors 0 to 2 are let through even when they are redirected to a file, so the test
    // program's own output meets no fault.
    if (fd <= 2 || !isRegularFile(fd)) return real(fd, iov, count);
    if (writesReturnZero) return 0;
    long long budget = writeBudget;
    if (budget < 0) return real(fd, iov, count);
    if (budget == 0) {
        errno = ENOSPC;
        return -1;
    }
    // As a disk that fills part way through: what still fits is written.
    size_t fits = static_cast<size_t>(budget);
    // With a budget set, only the first buffer is offered, so the caller sees a short write and
    // must go on by itself. With a budget of 10 and buffers of 6 and 8 bytes, the first call
    // writes 6, the next writes 4 of the 8, and the one after fails with ENOSPC.
    struct iovec first = iov[0];
    if (first.iov_len > fits) first.iov_len = fits;
    const ssize_t w = real(fd, &first, 1);
    // Only bytes that were really written are charged; a failed write leaves the budget as it was.
    if (w > 0) writeBudget -= w;
    return w;
}

extern "C" ssize_t preadv(int fd, const struct iovec* iov, int count, off_t offset) {
    static auto real = next<ssize_t (*)(int, const struct iovec*, int, off_t)>("preadv");
    if (readsFail && fd > 2 && isRegularFile(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd, iov, count, offset);
}

extern "C" int rename(const char* from, const char* to) {
    static auto real = next<int (*)(const char*, const char*)>("rename");
    // The inode is taken before the rename, because afterwards the old name is gone. fstatat() is
    // used since stat() is wrapped here too and could meet an injection of its own.
    struct stat st {};
    ::fstatat(AT_FDCWD, from, &st, 0);
    // The number is not counted down while no hook is set. The hook runs before the fault checks,
    // so a rename that is then made to fail has still been counted for it.
    if (renameHook && due(renameHookNumber)) renameHook();
    if (injected("rename", to)) return -1;
    // A rename already failed by an injection does not reach this count.
    if (due(failRenameNumber)) {
        errno = EIO;
        return -1;
    }
    const int result = real(from, to);
    if (result == 0) record({Event::Renamed, static_cast<unsigned long long>(st.st_ino), to});
    return result;
}

extern "C" int fdatasync(int fd) {
    static auto real = next<int (*)(int)>("fdatasync");
    // Runs before the data reaches the disk, so a hook that ends the process leaves this sync
    // undone. Only fdatasync() counts for it; fsync() does not.
    if (syncHook && due(syncHookNumber)) syncHook();
    struct stat st {};
    const int result = real(fd);
    if (result == 0 && isRegularFile(fd, &st)) record({Event::DataSynced, static_cast<unsigned long long>(st.st_ino), {}});
    return result;
}

extern "C" int fsync(int fd) {
    static auto real = next<int (*)(int)>("fsync");
    if (injected("fsync", nameOf(fd))) return -1;
    struct stat st {};
    const int result = real(fd);
    if (result == 0 && ::fstat(fd, &st) == 0) {
        // A folder's sync is logged apart from a file's, so it cannot pass for the data sync that
        // a rename needs.
        const auto kind = S_ISDIR(st.st_mode) ? Event::FolderSynced : Event::DataSynced;
        record({kind, static_cast<unsigned long long>(st.st_ino), {}});
    }
    return result;
}

extern "C" int lstat(const char* path, struct stat* st) {
    static auto real = next<int (*)(const char*, struct stat*)>("lstat");
    if (injected("lstat", path)) return -1;
    return real(path, st);
}

extern "C" int stat(const char* path, struct stat* st) {
    static auto real = next<int (*)(const char*, struct stat*)>("stat");
    if (injected("stat", path)) return -1;
    return real(path, st);
}

extern "C" int fchmod(int fd, mode_t mode) {
    static auto real = next<int (*)(int, mode_t)>("fchmod");
    if (injected("fchmod", nameOf(fd))) return -1;
    return real(fd, mode);
}

extern "C" int fchown(int fd, uid_t owner, gid_t group) {
    static auto real = next<int (*)(int, uid_t, gid_t)>("fchown");
    if (injected("fchown", nameOf(fd))) return -1;
    return real(fd, owner, group);
}

extern "C" int link(const char* from, const char* to) {
    static auto real = next<int (*)(const char*, const char*)>("link");
    if (injected("link", to)) return -1;
    return real(from, to);
}

namespace {
// A call that gives a file a name: a new output's name is counted among the renames (the hook
// may stop the process there) and recorded once made; a hidden name is neither.
template <class Call>
int naming(const char* call, const char* from, const char* to, Call real) {
    // Unlike in rename(), the injection is checked first here, so a call it fails is not counted
    // for the hook.
    if (injected(call, to)) return -1;
    const bool toItsName = !formats::isHiddenName(to);
    if (toItsName && renameHook && due(renameHookNumber)) renameHook();
    if (!toItsName && hiddenNameHook) hiddenNameHook();
    // Taken before the call, because a renamed file no longer has its old name. Flag 0 follows
    // links, so a name such as /proc/self/fd/5 gives the inode of the open file itself.
    struct stat st {};
    ::fstatat(AT_FDCWD, from, &st, 0);
    const int result = real();
    if (result == 0 && toItsName) record({Event::Renamed, static_cast<unsigned long long>(st.st_ino), to});
    return result;
}
}  // namespace

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    static auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    return naming("linkat", from, to, [&] { return real(fromFolder, from, toFolder, to, flags); });
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    static auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return naming("renameat2", from, to, [&] { return real(fromFolder, from, toFolder, to, flags); });
}

// A sanitizer's run-time keeps its own account of open descriptors: its open goes first.
extern "C" int __interceptor_open(const char*, int, ...) __attribute__((weak));

extern "C" int open(const char* path, int flags, ...) {
    // The weak symbol's address is null when no sanitizer is linked in; the C library's function
    // is then used.
    static auto real = __interceptor_open ? __interceptor_open : next<int (*)(const char*, int, ...)>("open");
    mode_t mode = 0;
    // O_TMPFILE contains the bit of O_DIRECTORY, so the whole mask is compared. Testing for any
    // bit would take a plain folder open for a nameless file.
    const bool nameless = (flags & O_TMPFILE) == O_TMPFILE;
    if ((flags & O_CREAT) != 0 || nameless) {
        // The caller passes a mode only with these flags; reading one that was not passed is
        // undefined behaviour. In the other cases mode stays 0.
        va_list rest;
        va_start(rest, flags);
        mode = static_cast<mode_t>(va_arg(rest, int));
        va_end(rest);
    }
    // A file system without nameless files answers EOPNOTSUPP (or EISDIR, EINVAL).
    if (nameless && injected("open O_TMPFILE", path)) return -1;
    return real(path, flags, mode);
}

extern "C" int unlink(const char* path) {
    static auto real = next<int (*)(const char*)>("unlink");
    if (injected("unlink", path)) return -1;
    return real(path);
}

// A sanitizer's run-time intercepts pthread_create to set up each thread's own state; the C
// library's would start a thread the sanitizer does not know, so the interceptor goes first.
extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
    __attribute__((weak));

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    static auto real = __interceptor_pthread_create
                           ? __interceptor_pthread_create
                           : next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
    // pthread_create() reports an error as its return value, so the code that injected() put in
    // errno is returned in place of -1.
    if (injected("pthread_create", "")) return errno;
    return real(thread, attr, start, arg);
}
