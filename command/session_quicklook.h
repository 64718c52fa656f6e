// The quick-look picture of a session: the host's maps as it shows them, over its temporal mean, and the counts.
#pragma once

#include <string>
#include <vector>

#include "command/count_csv.h"
#include "standin/host_report.h"

class HostModel;

constexpr const char kQuicklookName[] = "quicklook.png";

struct QuicklookRecord {
    bool written = false;
    int width = 0, height = 0;
    bool counts = false;  // the count plot was drawn
    std::string note;     // why the counts are not plotted, or why there is no picture, for the user
};

enum class PictureOutcome { drawn, skipped, failed };

// Draws every map of the collection whose grid is the VTC's, with the thresholds it holds, over
// `mean`, into <folder>/quicklook.png; the count plot from `counts`, or `missingCountsNote` in its
// place when `counts` is null. The slices in `keepSlices` (z) are shown in place of the nearest
// evenly spaced ones, as far as there is room. A picture that cannot be drawn (larger than an
// image can be, or no memory for it) is skipped with the reason in `record.note`; failed with
// `error` set when the file cannot be written.
PictureOutcome writeSessionQuicklook(const std::string& folder, const std::string& title, const HostModel& model,
                                     const std::vector<float>& mean, const VolumeCounts* counts,
                                     const std::string& missingCountsNote, const std::vector<int>& keepSlices,
                                     const FileClaim& claim, QuicklookRecord& record, std::string& error);

// The slices shown of a stack of `nz`: evenly spaced ones, each slice of `keep` (in that order)
// taking the place of the nearest one not already kept.
std::vector<int> quicklookSlicesKeeping(int nz, const std::vector<int>& keep);
