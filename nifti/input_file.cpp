// An input file opened once for reading: only a regular file, opened without waiting on a writer.
#include "nifti/input_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <climits>
#include <unistd.h>
#endif

namespace {

// Shared by the whole process and set without a lock; null means nobody is told.
void (*openObserver)(const std::string& path) = nullptr;

#if defined(_WIN32)
using FileStatus = struct _stati64;
int openReadOnly(const char* path) { return ::_open(path, _O_RDONLY | _O_BINARY); }
int statusOf(int fd, FileStatus& status) { return ::_fstati64(fd, &status); }
// _read takes a 32-bit count and returns an int, so a call is capped at 1 GiB; readInputFile loops
// for the rest.
long long readSome(int fd, void* buffer, std::size_t bytes) {
    return ::_read(fd, buffer, static_cast<unsigned>(bytes > (1u << 30) ? (1u << 30) : bytes));
}
bool seekTo(int fd, std::uint64_t offset) { return ::_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) >= 0; }
void closeDescriptor(int fd) { ::_close(fd); }
#else
using FileStatus = struct stat;
int openReadOnly(const char* path) {
    // Without O_NONBLOCK a named pipe would wait here for a writer; it is refused below anyway.
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    return fd;
}
int statusOf(int fd, FileStatus& status) { return ::fstat(fd, &status); }
// A read interrupted by a signal before it got anything is repeated, so it never shows up as a
// read error. A call returns at most 1 GiB.
long long readSome(int fd, void* buffer, std::size_t bytes) {
    ssize_t got;
    do {
        got = ::read(fd, buffer, bytes > (std::size_t(1) << 30) ? (std::size_t(1) << 30) : bytes);
    } while (got < 0 && errno == EINTR);
    return got;
}
bool seekTo(int fd, std::uint64_t offset) { return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0; }
void closeDescriptor(int fd) { ::close(fd); }
#endif

// What a path that is not a regular file names, for the refusal.
const char* kindOf(const FileStatus& status) {
    if (S_ISDIR(status.st_mode)) return "a folder";
#if !defined(_WIN32)
    if (S_ISFIFO(status.st_mode)) return "a named pipe";
    if (S_ISSOCK(status.st_mode)) return "a socket";
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "a device";
#else
    if (S_ISCHR(status.st_mode)) return "a device";
#endif
    return "not a file";
}

}  // namespace

std::string inputOpenError(const std::string& path, int errorNumber) {
    if (errorNumber == ENOENT) return "Cannot open " + path + ": no such file";
    // Zero means the system gave no reason, and strerror(0) would add a misleading text about
    // success.
    if (errorNumber == 0) return "Cannot open " + path;
    return "Cannot open " + path + ": " + std::strerror(errorNumber);
}

// On failure a descriptor opened here is closed again and `file` is left in its empty state. A
// descriptor that `file` held before the call is overwritten, not closed, so the caller closes it
// first.
bool openInputFile(const std::string& path, InputFile& file, std::string& error) {
    file = InputFile{};
    // c_str() ends at the first NUL for the system, so "a.nii", a NUL and "x" would open a.nii,
    // another file than the one named.
    if (path.empty() || path.find('\0') != std::string::npos) {
        error = "Cannot open '" + path + "': not a file name";
        return false;
    }
    // Told before the open, so paths that then fail to open are reported too.
    if (openObserver != nullptr) openObserver(path);
    errno = 0;
    const int fd = openReadOnly(path.c_str());
    if (fd < 0) {
        // Saved at once, since the calls that follow may change errno.
        const int openError = errno;
#if defined(_WIN32)
        // A folder does not open at all here: said as on every other system.
        FileStatus status;
        if (::_stati64(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            error = path + " is not a regular file (it is " + kindOf(status) + ")";
            return false;
        }
#endif
        error = inputOpenError(path, openError);
        return false;
    }
    FileStatus status;
    // The status comes from the descriptor, not the path, so what is checked is the very file that
    // will be read, even if the path is replaced meanwhile.
    if (statusOf(fd, status) != 0) {
        // The message is made before the close, which could overwrite errno.
        error = inputOpenError(path, errno);
        closeDescriptor(fd);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = path + " is not a regular file (it is " + kindOf(status) + ")";
        closeDescriptor(fd);
        return false;
    }
#if !defined(_WIN32)
    // O_NONBLOCK was needed only for the open. Failing to clear it is not treated as an error.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
#endif
    file.descriptor = fd;
    file.size = static_cast<std::uint64_t>(status.st_size);
    file.path = path;
    return true;
}

// Loops because one call may return less than asked: 2.5 GiB takes at least three. Reaching the
// end of the file is a success with a smaller `got`; after an error `got` still counts the bytes
// read before it.
bool readInputFile(InputFile& file, void* buffer, std::size_t bytes, std::size_t& got, std::string& error) {
    got = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (got < bytes) {
        errno = 0;
        const long long n = readSome(file.descriptor, out + got, bytes - got);
        if (n < 0) {
            error = "Cannot read " + file.path + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool seekInputFile(InputFile& file, std::uint64_t offset, std::string& error) {
    // An offset equal to the size is accepted, and a read there gets 0 bytes. The size is the one
    // taken at opening, so later growth is out of reach here.
    if (offset > file.size || !seekTo(file.descriptor, offset)) {
        error = "Cannot read " + file.path + ": it has no byte " + std::to_string(offset);
        return false;
    }
    return true;
}

void closeInputFile(InputFile& file) {
    if (file.descriptor >= 0) closeDescriptor(file.descriptor);
    // With -1 a second close does nothing. A copy of the InputFile keeps the old number, so only
    // one of them may be closed.
    file.descriptor = -1;
}

void setInputFileObserver(void (*observer)(const std::string& path)) { openObserver = observer; }
