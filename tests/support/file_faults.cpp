// The system's file calls with faults put in: short reads and writes, interruptions, failures.
#include "tests/support/file_faults.h"

#include <cstdlib>

namespace {

// Passes open, read, write, close, rename and remove on to systemFileCalls(), counting each call
// and altering its outcome as the one registered FileFaults object says. Its constructor registers
// the object in `active` and resets the interruption toggles; its destructor clears the pointer.
// The functions in the table that calls() returns have no object argument, so they reach settings
// and counters through `active`. They dereference it unchecked, so the table may be used only
// while a FileFaults exists.
FileFaults* active = nullptr;

// With interruptFirst, every other call of a kind is an interruption that does nothing.
struct Interrupter {
    bool interrupted = false;
    // Flips on each call: the first is interrupted, the second goes through, the third is
    // interrupted again. One toggle per kind keeps an open from shifting the turn of a read.
    bool now() {
        if (!active->interruptFirst) return false;
        interrupted = !interrupted;
        if (interrupted) ++active->interruptions;
        return interrupted;
    }
};

Interrupter openInterrupter;
Interrupter readInterrupter;
Interrupter writeInterrupter;

FileResult faultyOpen(const char* path, FileOpening how, FileHandle& file) {
    if (openInterrupter.now()) return FileResult::kInterrupted;
    ++active->opens;
    if (active->failOpen) return FileResult::kFailed;
    FileResult result = systemFileCalls().open(path, how, file);
    if (result == FileResult::kDone) ++active->openFiles;
    return result;
}

FileResult faultyRead(FileHandle file, char* buffer, std::size_t capacity, std::size_t& got) {
    if (readInterrupter.now()) return FileResult::kInterrupted;
    ++active->reads;
    // The count has already gone up, so 1 fails the first uninterrupted read, and 0 never matches.
    if (active->reads == active->failReadAt) return FileResult::kFailed;
    if (active->readPiece != 0 && capacity > active->readPiece) capacity = active->readPiece;
    return systemFileCalls().read(file, buffer, capacity, got);
}

FileResult faultyWrite(FileHandle file, const char* bytes, std::size_t count, std::size_t& put) {
    if (writeInterrupter.now()) return FileResult::kInterrupted;
    ++active->writes;
    if (active->writes == active->failWriteAt) return FileResult::kFailed;
    if (active->writePiece != 0 && count > active->writePiece) count = active->writePiece;
    return systemFileCalls().write(file, bytes, count, put);
}

FileResult faultyClose(FileHandle file) {
    ++active->closes;
    // Counted down even with failClose, because the system's close is still made below.
    --active->openFiles;
    FileResult result = systemFileCalls().close(file);
    return active->failClose ? FileResult::kFailed : result;
}

FileResult faultyRename(const char* from, const char* to) {
    ++active->renames;
    return active->failRename ? FileResult::kFailed : systemFileCalls().rename(from, to);
}

FileResult faultyRemove(const char* path) {
    ++active->removes;
    return active->failRemove ? FileResult::kFailed : systemFileCalls().remove(path);
}

const FileCalls kFaultyCalls = {faultyOpen, faultyRead, faultyWrite, faultyClose, faultyRename, faultyRemove};

}  // namespace

FileFaults::FileFaults() {
    if (active != nullptr) std::abort();  // one at a time
    active = this;
    openInterrupter = readInterrupter = writeInterrupter = Interrupter();
}

FileFaults::~FileFaults() { active = nullptr; }

const FileCalls& FileFaults::calls() const { return kFaultyCalls; }
