#include "support/faults.h"

#include <dlfcn.h>
#include <cerrno>
#include <mutex>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace faults {

std::atomic<long long> writeBudget{-1};
std::atomic<bool> writesReturnZero{false};
std::atomic<bool> readsFail{false};
std::atomic<int> failRenameNumber{0};

namespace {
std::mutex eventsMutex;
std::vector<Event> recorded;

void record(Event e) {
    std::lock_guard<std::mutex> lock(eventsMutex);
    recorded.push_back(std::move(e));
}

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool isRegularFile(int fd, struct stat* st = nullptr) {
    struct stat own {};
    if (!st) st = &own;
    return ::fstat(fd, st) == 0 && S_ISREG(st->st_mode);
}
}  // namespace

std::vector<Event> events() {
    std::lock_guard<std::mutex> lock(eventsMutex);
    return recorded;
}

void reset() {
    writeBudget = -1;
    writesReturnZero = false;
    readsFail = false;
    failRenameNumber = 0;
    std::lock_guard<std::mutex> lock(eventsMutex);
    recorded.clear();
}

}  // namespace faults

using namespace faults;

extern "C" ssize_t writev(int fd, const struct iovec* iov, int count) {
    static auto real = next<ssize_t (*)(int, const struct iovec*, int)>("writev");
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
    struct iovec first = iov[0];
    if (first.iov_len > fits) first.iov_len = fits;
    const ssize_t w = real(fd, &first, 1);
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
    struct stat st {};
    ::stat(from, &st);
    int n = failRenameNumber.load();
    if (n > 0 && failRenameNumber.fetch_sub(1) == 1) {
        errno = EIO;
        return -1;
    }
    const int result = real(from, to);
    if (result == 0) record({Event::Renamed, static_cast<unsigned long long>(st.st_ino), to});
    return result;
}

extern "C" int fdatasync(int fd) {
    static auto real = next<int (*)(int)>("fdatasync");
    struct stat st {};
    const int result = real(fd);
    if (result == 0 && isRegularFile(fd, &st)) record({Event::DataSynced, static_cast<unsigned long long>(st.st_ino), {}});
    return result;
}

extern "C" int fsync(int fd) {
    static auto real = next<int (*)(int)>("fsync");
    struct stat st {};
    const int result = real(fd);
    if (result == 0 && ::fstat(fd, &st) == 0) {
        const auto kind = S_ISDIR(st.st_mode) ? Event::FolderSynced : Event::DataSynced;
        record({kind, static_cast<unsigned long long>(st.st_ino), {}});
    }
    return result;
}
