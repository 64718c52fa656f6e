// The parameter file opened for reading only, shared with every other program, read in blocks.
#include "settings/parameter_source.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if defined(_WIN32)

bool openParameterSource(ParameterSource& source, const char* path) {
    source.handle = nullptr;
    if (path == nullptr || path[0] == '\0') return false;
    // A folder does not open without backup semantics; other programs may go on reading,
    // writing, renaming or deleting while the file is open here.
    HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return false;
    }
    source.handle = handle;
    return true;
}

std::size_t readParameterSource(ParameterSource& source, char* buffer, std::size_t capacity) {
    DWORD want = capacity > 0x10000000u ? 0x10000000u : static_cast<DWORD>(capacity);
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(source.handle), buffer, want, &got, nullptr)) return 0;
    return got;
}

void closeParameterSource(ParameterSource& source) {
    if (source.handle != nullptr) CloseHandle(static_cast<HANDLE>(source.handle));
    source.handle = nullptr;
}

#else

bool openParameterSource(ParameterSource& source, const char* path) {
    source.descriptor = -1;
    if (path == nullptr || path[0] == '\0') return false;
    // Without O_NONBLOCK a named pipe would wait here for a writer; it is no file anyway.
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat info;
    // A folder opens here, and its reads would fail: it is not a file, like a device or pipe.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    source.descriptor = fd;
    return true;
}

std::size_t readParameterSource(ParameterSource& source, char* buffer, std::size_t capacity) {
    if (capacity > SSIZE_MAX) capacity = SSIZE_MAX;
    ssize_t got;
    do {
        got = ::read(source.descriptor, buffer, capacity);
    } while (got < 0 && errno == EINTR);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

void closeParameterSource(ParameterSource& source) {
    if (source.descriptor >= 0) ::close(source.descriptor);
    source.descriptor = -1;
}

#endif
