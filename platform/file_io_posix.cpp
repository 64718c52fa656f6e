// The system's file calls natively.
#if !defined(_WIN32)
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.h"

namespace {

// Each function makes one POSIX call and turns its outcome into a FileResult: EINTR becomes
// kInterrupted, on which the loops in file_io.cpp call again, and other errors become kFailed. The
// functions are reached through the constant table at the end. errno must still be that of the
// failed call here, so nothing may run in between.
FileResult failure() { return errno == EINTR ? FileResult::kInterrupted : FileResult::kFailed; }

FileResult openReading(const char* path, FileHandle& file) {
    // Without O_NONBLOCK a named pipe would wait here for a writer; it is no file anyway.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return failure();
    struct stat info;
    // A folder opens here, and its reads would fail: it is not a file, like a device or pipe.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        // Not failure(): when fstat succeeded, errno says nothing about this refusal, and a stale
        // EINTR would make openFile try again.
        return FileResult::kFailed;
    }
    // Only the open needed O_NONBLOCK, so it is taken off again; if the flags cannot be read, the
    // file still counts as open.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file = fd;
    return FileResult::kDone;
}

FileResult openSystem(const char* path, FileOpening how, FileHandle& file) {
    if (how == FileOpening::kReading) return openReading(path, file);
    const int flags = how == FileOpening::kCreating    ? O_CREAT | O_EXCL | O_NOFOLLOW
                      : how == FileOpening::kAppending ? O_CREAT | O_APPEND | O_NOFOLLOW
                                                       : O_CREAT | O_TRUNC;
    // The process's umask narrows 0666: with 022 a new file gets 0644. O_CLOEXEC keeps the
    // descriptor out of programs started by exec.
    int fd = ::open(path, O_WRONLY | flags | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return failure();
    file = fd;
    return FileResult::kDone;
}

FileResult readSystem(FileHandle file, char* buffer, std::size_t capacity, std::size_t& got) {
    if (capacity > SSIZE_MAX) capacity = SSIZE_MAX;
    ssize_t n = ::read(int(file), buffer, capacity);
    if (n < 0) return failure();
    got = std::size_t(n);
    return FileResult::kDone;
}

FileResult writeSystem(FileHandle file, const char* bytes, std::size_t count, std::size_t& put) {
    // The count must fit the signed result; writeFile goes on with what is left.
    if (count > SSIZE_MAX) count = SSIZE_MAX;
    ssize_t n = ::write(int(file), bytes, count);
    if (n < 0) return failure();
    put = std::size_t(n);
    return FileResult::kDone;
}

FileResult closeSystem(FileHandle file) { return ::close(int(file)) == 0 ? FileResult::kDone : failure(); }

FileResult renameSystem(const char* from, const char* to) {
    return ::rename(from, to) == 0 ? FileResult::kDone : failure();
}

FileResult removeSystem(const char* path) { return ::unlink(path) == 0 ? FileResult::kDone : failure(); }

const FileCalls kSystemCalls = {openSystem, readSystem, writeSystem, closeSystem, renameSystem, removeSystem};

}  // namespace

// OpenedFile keeps a pointer to this table, which lives as long as the program.
const FileCalls& systemFileCalls() { return kSystemCalls; }

#endif
