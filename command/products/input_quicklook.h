// The quick-look picture of an input run: the host's maps as it shows them, over its temporal mean, and the counts.
#pragma once

#include <string>
#include <vector>

#include "command/measures/carpet_scores.h"
#include "command/measures/count_csv.h"
#include "command/measures/slice_outliers.h"
#include "command/products/quicklook/quicklook.h"
#include "hostlib/host_report.h"

class HostModel;

constexpr const char kQuicklookName[] = "quicklook.png";

struct QuicklookRecord {
    bool written = false;
    int width = 0, height = 0;
    bool counts = false;  // the count plot was drawn
    int carpetRows = 0;   // the carpet's rows (0: none drawn), and where its cells are
    QuicklookCarpetPlace carpet;
    bool sliceMap = false;    // the slice map was drawn, its cells there
    QuicklookCarpetPlace sliceMapPlace;
    std::vector<int> slices;  // z of the slices shown
    std::string note;     // why the counts are not plotted, or why there is no picture, for the user
};

enum class PictureOutcome { drawn, skipped, failed };

// What the picture of an input run shows beside the host's maps.
struct InputPicture {
    std::string title;
    const std::vector<float>* mean = nullptr;   // the temporal mean
    const VolumeCounts* counts = nullptr;       // null: `missingCountsNote` in the plot's place
    std::string missingCountsNote;
    std::vector<int> keepSlices;     // z, shown in place of the nearest evenly spaced ones, as far as there is room
    std::vector<int> outlierSlices;  // z of the slices with the most outliers (among keepSlices), named in the title
    const CarpetScores* carpet = nullptr;  // null: `missingCarpetNote` in the carpet's place
    std::string missingCarpetNote;
    int detrendOrder = 0;                  // of the trend removed from the carpet's rows (0: none)
    const SliceOutliers* slices = nullptr;  // null: no slice map
    std::vector<SliceSpike> sliceSpikes;    // marked in the slice map
    WorkerSet* workers = nullptr;           // that draw it; null: the caller alone
};

// Draws every map of the collection whose grid is the VTC's, with the thresholds it holds, over
// the temporal mean, into <folder>/quicklook.png, with the count plot and the carpet. A picture
// that cannot be drawn (larger than an image can be, or no memory for it) is skipped with the
// reason in `record.note`; failed with `error` set when the file cannot be written.
PictureOutcome writeInputQuicklook(const FileSink& sink, const InputPicture& picture, const HostModel& model,
                                   QuicklookRecord& record, std::string& error);

// The slices shown of a stack of `nz`: evenly spaced ones, each slice of `keep` (in that order)
// taking the place of the nearest one not already kept.
std::vector<int> quicklookSlicesKeeping(int nz, const std::vector<int>& keep);
