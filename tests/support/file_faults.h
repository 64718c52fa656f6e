// The system's file calls with faults put in: short reads and writes, interruptions, failures.
#pragma once

#include <cstddef>

#include "platform/file_io.h"

// While one exists, calls() reaches the real files through it and changes what the system did
// as its settings say. Only one may exist at a time.
class FileFaults {
public:
    FileFaults();
    ~FileFaults();
    FileFaults(const FileFaults&) = delete;
    FileFaults& operator=(const FileFaults&) = delete;

    const FileCalls& calls() const;

    bool failOpen = false;
    std::size_t readPiece = 0;    // at most this many bytes per read; 0: as the system gives
    std::size_t writePiece = 0;   // at most this many bytes per write; 0: as the system takes
    bool interruptFirst = false;  // each open, read and write is first interrupted, then made
    int failReadAt = 0;           // the read numbered so (from 1) fails; 0: none
    int failWriteAt = 0;          // the write numbered so (from 1) fails; 0: none
    bool failClose = false;       // the file is closed, and the close reports a failure
    bool failRename = false;      // nothing is renamed, and the rename reports a failure
    bool failRemove = false;      // nothing is removed, and the removal reports a failure

    // The calls made, not counting the interruptions put in before them.
    int opens = 0;
    int reads = 0;
    int writes = 0;
    int closes = 0;
    int renames = 0;
    int removes = 0;
    int interruptions = 0;
    int openFiles = 0;  // opened and not yet closed
};
