// The system's file calls on Windows.
#if defined(_WIN32)
#include <windows.h>

#include "platform/file_io.h"

namespace {

// Each function makes one Win32 call and reports kDone or kFailed; kInterrupted does not arise
// here, so the retry loops in file_io.cpp pass through once. A HANDLE travels as the integer
// FileHandle from the open to the close. Sharing everything at the open lets other programs read,
// write, rename or delete the file meanwhile.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// One call moves at most this much; the callers go on with the rest.
constexpr std::size_t kLargestTransfer = 0x10000000u;

// INVALID_HANDLE_VALUE is -1 as an integer, the value by which closeFile knows that nothing is
// open.
HANDLE handleOf(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

FileResult openSystem(const char* path, FileOpening how, FileHandle& file) {
    // A folder does not open without backup semantics.
    const DWORD access = how == FileOpening::kReading     ? GENERIC_READ
                         : how == FileOpening::kAppending ? FILE_APPEND_DATA
                                                          : GENERIC_WRITE;
    // CREATE_NEW fails on an existing name and CREATE_ALWAYS empties the file, while OPEN_ALWAYS
    // keeps its content for appending.
    const DWORD disposition = how == FileOpening::kReading     ? OPEN_EXISTING
                              : how == FileOpening::kCreating  ? CREATE_NEW
                              : how == FileOpening::kAppending ? OPEN_ALWAYS
                                                               : CREATE_ALWAYS;
    const DWORD flags = how == FileOpening::kReading ? FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN
                                                     : FILE_ATTRIBUTE_NORMAL;
    HANDLE handle = CreateFileA(path, access, kShareAll, nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return FileResult::kFailed;
    // Only a file on disk is read: not a device, a pipe or a console.
    if (how == FileOpening::kReading && GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return FileResult::kFailed;
    }
    file = reinterpret_cast<FileHandle>(handle);
    return FileResult::kDone;
}

FileResult readSystem(FileHandle file, char* buffer, std::size_t capacity, std::size_t& got) {
    // Limited before the cast, since DWORD has 32 bits: a capacity of 0x100000000 would become 0
    // and the read would look like the end of the file; here it becomes 0x10000000.
    DWORD want = capacity > kLargestTransfer ? DWORD(kLargestTransfer) : DWORD(capacity);
    DWORD n = 0;
    if (!ReadFile(handleOf(file), buffer, want, &n, nullptr)) return FileResult::kFailed;
    got = n;
    return FileResult::kDone;
}

FileResult writeSystem(FileHandle file, const char* bytes, std::size_t count, std::size_t& put) {
    // The same limit matters for writing: a count cut to 0 would put nothing, which writeFile
    // takes as a refusal.
    DWORD want = count > kLargestTransfer ? DWORD(kLargestTransfer) : DWORD(count);
    DWORD n = 0;
    if (!WriteFile(handleOf(file), bytes, want, &n, nullptr)) return FileResult::kFailed;
    put = n;
    return FileResult::kDone;
}

FileResult closeSystem(FileHandle file) { return CloseHandle(handleOf(file)) ? FileResult::kDone : FileResult::kFailed; }

FileResult renameSystem(const char* from, const char* to) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy
    // and a delete.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? FileResult::kDone : FileResult::kFailed;
}

FileResult removeSystem(const char* path) { return DeleteFileA(path) ? FileResult::kDone : FileResult::kFailed; }

const FileCalls kSystemCalls = {openSystem, readSystem, writeSystem, closeSystem, renameSystem, removeSystem};

}  // namespace

const FileCalls& systemFileCalls() { return kSystemCalls; }

#endif
