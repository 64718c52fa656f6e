// The command's output folders: a marker that makes a folder the command's own, an earlier finished
// folder replaced only once the new one is complete, and what an interrupted run left recovered.
#pragma once

#include <string>
#include <vector>

#include "platform/file_io.h"

// Written first into every output folder; it names the tool, its version and the input, and then
// every file and folder the run writes, each before it is written. A folder without it is not ours.
constexpr const char kMarkerName[] = ".qualmira-run";
// A dataset's run that could not be made leaves its reason in this file of its folder, which then
// counts as finished (a failed run), like one with results.json.
constexpr const char kFailureName[] = "failure.txt";

enum class FolderState {
    absent,
    empty,       // an empty folder, which may be used
    finished,    // ours, with results.json (or failure.txt): a run that ended, which may be replaced
    unfinished,  // ours without results.json: what an interrupted run left
    foreign,     // a folder holding anything the command did not write
    notFolder,   // a file, or a symbolic link (which is never followed)
};

struct FolderCheck {
    FolderState state = FolderState::absent;
    std::string why;                  // for foreign and notFolder: what the user is told
    std::vector<std::string> claims;  // for ours: what the marker lists, in order
};

FolderCheck checkFolder(const std::string& folder);

// Why a folder between `base` and `folder` (below it) cannot hold output folders, or empty: one
// that is a file or a symbolic link (never followed), which `parent` then names.
std::string parentProblem(const std::string& base, const std::string& folder, std::string& parent);

// Where an earlier finished folder waits while its replacement is written.
std::string asideFolderOf(const std::string& folder);

// Brings `folder` back from what an interrupted run left: the earlier finished run restored, or
// a completed replacement finished. `note` says what was done (empty: nothing was left); false
// with `error` set when what is there is not ours to touch.
bool recoverFolder(const std::string& folder, std::string& note, std::string& error);

// One output folder being written. Only what it claimed is ever removed.
class OutputFolder {
public:
    OutputFolder() = default;
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Sets an earlier finished folder aside and makes the new one, marked as ours for `input`.
    // Folders between `base` (when given, a folder `folder` lies below) and it that are missing
    // are made too, and go again when the new folder does.
    // Its marker and its files are written through `calls`, which must outlive the folder;
    // `record` (whole lines) goes into the marker after its first lines.
    bool open(const std::string& folder, const std::string& input, std::string& error,
              const std::string& base = std::string(), const FileCalls& calls = systemFileCalls(),
              const std::string& record = std::string());
    // Notes `relative` in the marker before it is written; a name ending in '/' is a folder, made here.
    bool claim(const std::string& relative, std::string& error);
    // The new folder is complete: the earlier one goes. False with `error` set when the marker's
    // close failed; the folder is then rolled back.
    bool commit(std::string& error);
    // Nothing of the new folder stays, and the earlier one comes back.
    void rollBack();
    const std::string& path() const { return folder_; }
    const FileCalls& calls() const { return *calls_; }
    // What has been claimed so far, in order.
    const std::vector<std::string>& claims() const { return claims_; }

private:
    bool makeParents(const std::string& base, std::string& error);
    void removeMadeParents();
    std::string folder_;
    std::vector<std::string> claims_;
    std::vector<std::string> madeParents_;  // outermost first
    const FileCalls* calls_ = &systemFileCalls();
    OpenedFile marker_{nullptr, 0};
    bool markerOpen_ = false;
    bool wasEmpty_ = false;
    bool setAside_ = false;
    bool active_ = false;
};
