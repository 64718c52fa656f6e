// What the command makes of an input run beside the host's records: temporal maps, the plug-in's
// counts read back, the measures of every volume, the summary and the quick-look picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command/measures/bold_metrics.h"
#include "command/measures/load_sums.h"
#include "command/measures/metric_masks.h"
#include "command/measures/run_summary.h"
#include "command/measures/slice_outliers.h"
#include "command/products/input_quicklook.h"
#include "hostlib/host_report.h"
#include "platform/worker_set.h"

class HostModel;

// The repetition time of an input: the header's, and the sidecars' when they give one (then used).
struct RepetitionTimes {
    float header = 0.0f;  // seconds, as the reader took it (its default without one)
    bool fromSidecar = false;
    double seconds = 0.0;  // the one used
    std::string sidecarFile;
    std::vector<std::string> notes;  // for the user: sidecars passed over, a sidecar that differs
};

// What the reader found and what was asked of the run beyond the products (the results record them).
struct InputFacts {
    bool scaled = false;          // the file sets a scaling
    bool scalingApplied = false;  // the plug-in got the physical values (not with --no-scaling)
    double slope = 1.0, intercept = 0.0;
    bool rounding = false;  // --round
    std::uint64_t roundedValues = 0;  // values rounding changed (--round, or a scaling's rounding)
    bool censor = false;  // --censor-above
    double censorAbove = 0.0;
    RepetitionTimes repetition;
};

// The repetition time as a reader of the report sees it: "2 s (the header's)", or with the sidecar.
std::string repetitionTimeText(const RepetitionTimes& times);

struct ProductRequest {
    bool temporalMaps = false;    // temporal_mean.nii.gz and temporal_sd.nii.gz
    bool quicklook = true;
    std::string title;            // the picture's
    std::vector<int> keepSlices;  // slices the picture shows whatever else it shows (z)
    std::int32_t droppedVolumes = 0;
    bool executed = false;        // execute returned true
    float maxDeviation = 4.0f;    // the plug-in's, for the outliers per slice
    std::string name;             // the input's name: <name>_volumes.tsv, <name>_censor.1D
    WorkerSet* workers = nullptr;  // the input run's, for the pass over the data and the carpet's scores
    int detrendOrder = 2;         // of maps/tsnr_detrended.nii.gz (--detrend)
    InputFacts facts;
    const MaskGrid* metricsMask = nullptr;  // the image-quality metrics' mask; null: the assessed voxels
    MaskUsed maskUsed;
    std::vector<double> globalSignal;  // of the first volumes before any were dropped
    // The load's sums of the values (may be null), let go once the pass over the data has used them.
    LoadSums* loadSums = nullptr;
};

struct ProductRecord {
    bool haveSummary = false;
    RunSummary summary;
    bool haveVolumes = false;  // the measures of every volume, written to volumesFile
    VolumeMeasures volumes;
    std::string volumesFile;   // names in the folder
    std::string censorFile;    // empty unless censoring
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
    SliceOutliers bySlice;           // per volume and slice, written to slicesFile
    std::string slicesFile;          // empty when not written
    std::vector<SliceSpike> sliceSpikes;  // the flagged slice-volumes
    std::vector<float> detrendedTsnr;     // written by writeDetrendedMap; empty when there is none
    std::vector<std::string> notes;  // for the user, one line each
    std::string shortfall;           // an output asked for that could not be made for lack of memory
    InputFacts facts;  // as requested
    bool haveMetrics = false;  // the image-quality metrics over the mask
    MaskedMetrics metrics;
    Metric dummyTrs;
    MaskUsed maskUsed;
};

// Which values the plug-in got: "physical: ..." or "stored ..." with the scaling, in a sentence; in
// a word ("physical", "stored", "stored, not scaled") when `brief`.
std::string valuesUsedText(const InputFacts& facts, bool brief);

// Writes the products into `folder`, each file claimed first. False with `error` set when a file
// cannot be written; an output there is no memory for is left out and named in the record.
bool writeInputProducts(const HostModel& model, const ProductRequest& request, const FileSink& sink,
                        ProductRecord& record, std::string& error);

// maps/tsnr_detrended.nii.gz, beside the host's maps (written after them).
constexpr const char kDetrendedMapName[] = "maps/tsnr_detrended.nii.gz";
bool writeDetrendedMap(const HostModel& model, const FileSink& sink, const ProductRecord& record, std::string& error);

// The products' members of results.json, each led by a comma.
std::string productFieldsJson(const ProductRecord& record);
