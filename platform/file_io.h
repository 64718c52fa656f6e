// Files reached through one table of system calls, which tests replace to make any call fail.
#pragma once

#include <cstddef>
#include <cstdint>

// What one system call did. An interrupted call did nothing and may be made again.
enum class FileResult { kDone, kInterrupted, kFailed };

enum class FileOpening {
    kReading,    // an existing regular file, for reading only
    kReplacing,  // created, or emptied when it exists, for writing only
    kCreating,   // created for writing only; refused when the name exists (a symbolic link included)
    kAppending,  // created when missing, for writing at its end only; a symbolic link is refused
};

// An open file: a descriptor natively, a handle on Windows.
using FileHandle = std::intptr_t;

// Each entry makes its system call once, without retrying; every other program keeps full
// access to the file (reading, writing, renaming, deleting) while it is open here.
struct FileCalls {
    FileResult (*open)(const char* path, FileOpening how, FileHandle& file);
    // Up to `capacity` bytes into `buffer`; `got` 0 at the end of the file.
    FileResult (*read)(FileHandle file, char* buffer, std::size_t capacity, std::size_t& got);
    // Up to `count` bytes; `put` may fall short of it.
    FileResult (*write)(FileHandle file, const char* bytes, std::size_t count, std::size_t& put);
    // The handle is gone whatever the result; a failure may be a write the system deferred.
    FileResult (*close)(FileHandle file);
    // Gives the file `from` the name `to` in one step, replacing a file of that name.
    FileResult (*rename)(const char* from, const char* to);
    // Removes the file (not a folder) of that name.
    FileResult (*remove)(const char* path);
};

// The real calls.
const FileCalls& systemFileCalls();

struct OpenedFile {
    const FileCalls* calls;
    FileHandle handle;
};

// False for a null or empty path and whenever the system refuses; nothing then needs closing.
// Interrupted calls are made again, here and below.
bool openFile(OpenedFile& file, const FileCalls& calls, const char* path, FileOpening how);

// Bytes read, fewer than asked whenever the system gives fewer; 0 at the end or on a failure.
std::size_t readFile(OpenedFile& file, char* buffer, std::size_t capacity);

// All `count` bytes, across short writes; false when the system refuses any of them.
bool writeFile(OpenedFile& file, const char* bytes, std::size_t count);

// False when the system reports a failure at the close.
bool closeFile(OpenedFile& file);

// False when the system refuses; interrupted calls are made again.
bool renameFile(const FileCalls& calls, const char* from, const char* to);
bool removeFile(const FileCalls& calls, const char* path);
