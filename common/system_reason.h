// The system's reason for a failed file operation, as the user reads it after "cannot write PATH: ".
#pragma once

#include <string>

// Why an operation on `path` failed with the system's error `number`, in plain lower-case words.
// A full disk is told apart from a file system out of inodes, a file beyond the file-size limit
// (ulimit -f) from one beyond what the file system holds, and a name too long from a missing one.
std::string systemReason(int number, const std::string& path);
