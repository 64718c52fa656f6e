// Where a program writes the files of one folder: each file claimed first (so that a folder that
// rolls back knows it is its own), then written whole through the platform's file seam.
#pragma once

#include <string>

#include "platform/file_io.h"

struct FileSink {
    // Notes `relative` before it is written (a name ending in '/' is a folder, made there); false
    // with `error` set when it may not be written. Null: every name may be.
    bool (*claim)(void* context, const std::string& relative, std::string& error) = nullptr;
    void* context = nullptr;
    std::string folder;  // the files go below it
    const FileCalls* calls = &systemFileCalls();

    // Claims `relative` only (a folder, or a file another writer fills).
    bool claimOnly(const std::string& relative, std::string& error) const;
    // Claims `relative`, then writes `bytes` as folder/relative whole; false with `error` set to
    // one line naming the file when either failed.
    bool write(const std::string& relative, const std::string& bytes, std::string& error) const;
    std::string pathOf(const std::string& relative) const { return folder + "/" + relative; }
};
