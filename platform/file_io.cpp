// Files reached through one table of system calls, which tests replace to make any call fail.
#include "platform/file_io.h"

bool openFile(OpenedFile& file, const FileCalls& calls, const char* path, FileOpening how) {
    file.calls = &calls;
    file.handle = -1;
    if (path == nullptr || path[0] == '\0') return false;
    FileResult result;
    do {
        result = calls.open(path, how, file.handle);
    } while (result == FileResult::kInterrupted);
    if (result != FileResult::kDone) {
        file.handle = -1;
        return false;
    }
    return true;
}

std::size_t readFile(OpenedFile& file, char* buffer, std::size_t capacity) {
    std::size_t got = 0;
    FileResult result;
    do {
        got = 0;
        result = file.calls->read(file.handle, buffer, capacity, got);
    } while (result == FileResult::kInterrupted);
    if (result != FileResult::kDone || got > capacity) return 0;
    return got;
}

bool writeFile(OpenedFile& file, const char* bytes, std::size_t count) {
    while (count > 0) {
        std::size_t put = 0;
        FileResult result = file.calls->write(file.handle, bytes, count, put);
        if (result == FileResult::kInterrupted) continue;
        // A write that takes nothing would never end the loop: the system refuses the rest.
        if (result != FileResult::kDone || put == 0 || put > count) return false;
        bytes += put;
        count -= put;
    }
    return true;
}

bool closeFile(OpenedFile& file) {
    if (file.handle == -1) return true;
    // Not retried: the handle is released even by an interrupted close, and may be reused.
    FileResult result = file.calls->close(file.handle);
    file.handle = -1;
    return result == FileResult::kDone;
}

bool renameFile(const FileCalls& calls, const char* from, const char* to) {
    for (;;) {
        const FileResult result = calls.rename(from, to);
        if (result != FileResult::kInterrupted) return result == FileResult::kDone;
    }
}

bool removeFile(const FileCalls& calls, const char* path) {
    for (;;) {
        const FileResult result = calls.remove(path);
        if (result != FileResult::kInterrupted) return result == FileResult::kDone;
    }
}
