// An input file opened once for reading: only a regular file, opened without waiting on a writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct InputFile {
    int descriptor = -1;
    std::uint64_t size = 0;  // bytes, taken when the file was opened
    std::string path;
};

// Opens `path` for reading. A missing file, one that cannot be opened, and anything that is not a
// regular file (a folder, a named pipe, a device, a socket) are refused with one line in `error`;
// a named pipe is refused at once, without waiting for a writer.
bool openInputFile(const std::string& path, InputFile& file, std::string& error);

// Reads up to `bytes` bytes; `got` is less only at the end of the file. False with `error` set
// when the system reports a read error.
bool readInputFile(InputFile& file, void* buffer, std::size_t bytes, std::size_t& got, std::string& error);

// Moves the read position to `offset` bytes from the start (not beyond the end).
bool seekInputFile(InputFile& file, std::uint64_t offset, std::string& error);

void closeInputFile(InputFile& file);

// Test seam: `observer` (null: none) is told every path as it is opened.
void setInputFileObserver(void (*observer)(const std::string& path));

// "Cannot open <path>: no such file", and the like for other system errors.
std::string inputOpenError(const std::string& path, int errorNumber);
