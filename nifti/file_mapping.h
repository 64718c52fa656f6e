// An input file's bytes mapped into memory for reading, through one table of system calls that tests replace.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nifti/input_file.h"

// Each entry makes its system call once. Advice may be ignored; it never changes what is read.
struct FileMapCalls {
    // The first `bytes` bytes of the open file `descriptor`, for reading; null when the system refuses.
    const void* (*map)(int descriptor, std::size_t bytes);
    // Advice: the bytes [at, at + bytes) are read soon.
    void (*willNeed)(const void* at, std::size_t bytes);
    // Advice: the bytes [at, at + bytes) are not read again; their pages may leave the process.
    void (*done)(const void* at, std::size_t bytes);
    void (*unmap)(const void* at, std::size_t bytes);
};

// The real calls (natively; elsewhere `map` always refuses).
const FileMapCalls& systemFileMapCalls();

struct MappedFile {
    const unsigned char* bytes = nullptr;  // null: not mapped
    std::size_t size = 0;
    const FileMapCalls* calls = nullptr;
    int guard = -1;
    int descriptor = -1;
};

// Maps the first `bytes` bytes of `file`. False when the system refuses or the file no longer holds
// them (it shrank since it was opened): the caller reads it instead. A page that the file loses
// while it is mapped reads as zeros (natively the process is not killed) and mappedFileCut says so.
bool mapInputFile(const InputFile& file, std::uint64_t bytes, const FileMapCalls& calls, MappedFile& mapped);

// Advice on the bytes [from, to) of the mapping.
void adviseMappedSoon(const MappedFile& mapped, std::size_t from, std::size_t to);
void adviseMappedDone(const MappedFile& mapped, std::size_t from, std::size_t to);

// Whether the file was cut short under the mapping (it is shorter now, or a page read was gone):
// some of what was read through it may not be the file's.
bool mappedFileCut(const MappedFile& mapped);

// Nothing to do for a file that is not mapped.
void unmapInputFile(MappedFile& mapped);
