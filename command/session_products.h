// What the command makes of a session beside the host's records: temporal maps, the plug-in's
// counts read back, the summary and the quick-look picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command/run_summary.h"
#include "command/session_quicklook.h"
#include "standin/host_report.h"

class HostModel;

struct ProductRequest {
    bool temporalMaps = false;    // temporal_mean.nii.gz and temporal_sd.nii.gz
    bool quicklook = true;
    std::string title;            // the picture's
    std::vector<int> keepSlices;  // slices the picture shows whatever else it shows (z)
    std::int32_t droppedVolumes = 0;
    bool executed = false;        // execute returned true
    float maxDeviation = 4.0f;    // the plug-in's, for the outliers per slice
    int workers = 1;              // for the carpet's scores
};

struct ProductRecord {
    bool haveSummary = false;
    RunSummary summary;
    std::string countsNote;  // why the plug-in's counts were not read (empty when they were)
    bool haveCounts = false;
    VolumeCounts counts;     // as read from the plug-in's CSV file
    bool temporalMaps = false;
    std::string quicklookFile;
    QuicklookRecord quicklook;
    bool quicklookSkipped = false;   // quicklook.note says why
    bool haveSliceOutliers = false;  // computed with the picture's carpet
    std::vector<std::int64_t> sliceOutliers;  // per slice (z), as the plug-in counts outliers
    std::vector<int> outlierSlices;  // the slices with the most of them, most first
    std::vector<std::string> notes;  // for the user, one line each
    std::string shortfall;           // an output asked for that could not be made for lack of memory
};

// Writes the products into `folder`, each file claimed first. False with `error` set when a file
// cannot be written; an output there is no memory for is left out and named in the record.
bool writeSessionProducts(const HostModel& model, const ProductRequest& request, const std::string& folder,
                          const FileClaim& claim, ProductRecord& record, std::string& error);

// The products' members of results.json, each led by a comma.
std::string productFieldsJson(const ProductRecord& record);
