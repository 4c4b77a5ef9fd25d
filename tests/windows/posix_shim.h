#pragma once
// Included first in every shared test built for Windows: the few POSIX calls the tests make to
// set up their files, done with the Windows calls that mean the same. A symbolic link needs a
// privilege on Windows, so the tests' "another name for the same file" is a hard link there.
#include <direct.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace vqtest {
int mkdirMode(const char* path, int mode);
}

#define mkdir(path, mode) vqtest::mkdirMode(path, mode)
// Files the tests write with open() hold bytes, not text.
#undef O_TRUNC
#define O_TRUNC (_O_TRUNC | _O_BINARY)

int link(const char* existing, const char* name);

// Under Wine, /proc/self/fd lists Wine's own descriptors (its server channels, some per thread),
// which come and go with the read-ahead threads: no measure of the files the program holds. The
// tests' count of open files reads it as empty there.
namespace vqtest {
DIR* openDir(const char* path);
}
#define opendir(path) vqtest::openDir(path)
// A relative target is taken from the link's folder, as a symbolic link's is.
int symlink(const char* target, const char* name);
inline int geteuid() { return 1000; }
inline ssize_t pwrite(int fd, const void* data, size_t n, off_t offset) {
    if (::_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    return ::_write(fd, data, static_cast<unsigned>(n));
}
