// What the host makes of a session beside the plug-in's own outputs: temporal maps, summary, quick look.
#pragma once

#include <filesystem>
#include <string>

#include "standin/host_report.h"

class HostModel;
struct HostOptions;

// Whether a file was there before the session, and when it was last written: a CSV file left from
// an earlier session must not pass for this one's.
struct FileStamp {
    bool exists = false;
    std::filesystem::file_time_type time{};
};
FileStamp fileStampOf(const std::string& path);

// After the runs: the host's temporal mean (and with --mean-sd the map files), the plug-in's counts
// read back from the CSV file it wrote this session (`csvBefore`: that file before the session), the
// summary and, with --quicklook, the picture. Fills the session's record; false with `error` set when
// a file cannot be written.
bool writeSessionProducts(const HostOptions& options, const HostModel& model, const FileStamp& csvBefore,
                          bool allExecuted, SessionRecord& session, std::string& error);
