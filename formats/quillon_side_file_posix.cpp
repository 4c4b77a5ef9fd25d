// File identities where the system has inodes and change times.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <time.h>
#include <unistd.h>

#include "formats/quillon_side_file.h"

namespace formats {

namespace {
FileIdentity identityOf(const struct stat& st) {
    FileIdentity id;
    id.device = uint64_t(st.st_dev);
    id.inode = uint64_t(st.st_ino);
    id.size = uint64_t(st.st_size);
    id.mtimeSeconds = st.st_mtim.tv_sec;
    id.mtimeNanoseconds = st.st_mtim.tv_nsec;
    id.ctimeSeconds = st.st_ctim.tv_sec;
    id.ctimeNanoseconds = st.st_ctim.tv_nsec;
    id.owner = uint32_t(st.st_uid);
    return id;
}
}  // namespace

bool filesHaveIdentity() { return true; }

std::optional<FileIdentity> identityOfPath(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return identityOf(st);
}

std::optional<FileIdentity> identityOfDescriptor(int fd) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return identityOf(st);
}

bool identitySettled(const FileIdentity& identity) {
    // Files are stamped from the coarse clock: once it has ticked past the change time, any later
    // write gets a later one. One tick is a few milliseconds; wait up to 50.
    for (int tries = 0; tries < 50; ++tries) {
        struct timespec now;
        if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return false;
        if (now.tv_sec > identity.ctimeSeconds ||
            (now.tv_sec == identity.ctimeSeconds && now.tv_nsec > identity.ctimeNanoseconds))
            return true;
        const struct timespec pause = {0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

PathKind pathKind(const std::string& path, std::string& why) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return PathKind::None;
        why = std::strerror(errno);
        return PathKind::Unknown;
    }
    return S_ISREG(st.st_mode) ? PathKind::File : S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::Other;
}

std::optional<uint32_t> currentUser() { return uint32_t(::geteuid()); }

}  // namespace formats
