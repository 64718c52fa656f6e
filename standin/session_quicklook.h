// The quick-look picture of a session: the host's maps as it shows them, over its temporal mean, and the counts.
#pragma once

#include <string>
#include <vector>

#include "standin/count_csv.h"

class HostModel;

struct QuicklookRecord {
    bool written = false;
    int width = 0, height = 0;
    bool counts = false;  // the count plot was drawn
    std::string note;     // why it was not, as the picture says
};

// Whether this build draws pictures (natively only).
bool canDrawQuicklook();

// Draws every map of the collection whose grid is the VTC's, with the thresholds it holds, over
// `mean`; the count plot from `counts`, or `missingCountsNote` in its place when `counts` is null.
// The slices in `keepSlices` (z) are shown in place of the nearest evenly spaced ones, as far as
// there is room.
bool writeSessionQuicklook(const std::string& path, const std::string& title, const HostModel& model,
                           const std::vector<float>& mean, const VolumeCounts* counts,
                           const std::string& missingCountsNote, const std::vector<int>& keepSlices,
                           QuicklookRecord& record, std::string& error);

// The slices shown of a stack of `nz`: evenly spaced ones, each slice of `keep` (in that order)
// taking the place of the nearest one not already kept.
std::vector<int> quicklookSlicesKeeping(int nz, const std::vector<int>& keep);
