// The quick-look picture of a session.
#include "standin/session_quicklook.h"

#include "standin/host_model.h"

#include <algorithm>
#include <cstdlib>

#if defined(SULCORA_HAVE_QUICKLOOK)
#include "standin/quicklook/quicklook.h"
#include "standin/quicklook/quicklook_layout.h"
#endif

// Draws the session's picture in builds that have the drawing code and refuses in the others,
// where the same functions exist as stubs so that callers need no conditional code.
// writeSessionQuicklook gathers the mean image, the maps on the same grid and the counts or a note
// into one input, writes the PNG and then fills the record. quicklookSlicesKeeping adjusts the
// evenly spaced slices so that requested ones are shown.
bool canDrawQuicklook() {
#if defined(SULCORA_HAVE_QUICKLOOK)
    return true;
#else
    return false;
#endif
}

#if defined(SULCORA_HAVE_QUICKLOOK)
// With slices 2, 6, 10, 14 and keep 7, 6: 7 replaces 6, its nearest. Then 6 is absent and equally
// far from 2 and 10; the earlier place wins, giving 6, 7, 10, 14. The number of slices does not
// change.
std::vector<int> quicklookSlicesKeeping(int nz, const std::vector<int>& keep) {
    std::vector<int> slices = quicklookSlices(nz);
    // Runs parallel to slices: a marked place may not be given to a later request.
    std::vector<char> kept(slices.size(), 0);
    for (int z : keep) {
        // A slice outside the stack is ignored and takes no place.
        if (z < 0 || z >= nz) continue;
        auto present = std::find(slices.begin(), slices.end(), z);
        if (present != slices.end()) {
            // Already shown, but it must still be marked, or a later request could push it out. A
            // repeated request ends here as well.
            kept[std::size_t(present - slices.begin())] = 1;
            continue;
        }
        // The size serves as "none found yet", as it is not a valid index.
        std::size_t nearest = slices.size();
        for (std::size_t i = 0; i < slices.size(); ++i) {
            if (kept[i]) continue;
            if (nearest == slices.size() || std::abs(slices[i] - z) < std::abs(slices[nearest] - z)) nearest = i;
        }
        if (nearest == slices.size()) break;  // every place is taken by a kept slice
        slices[nearest] = z;
        kept[nearest] = 1;
    }
    // Replacement can break the ascending order. Sorting must wait until the end, because it would
    // separate slices from their marks in kept.
    std::sort(slices.begin(), slices.end());
    return slices;
}
#else
std::vector<int> quicklookSlicesKeeping(int, const std::vector<int>&) { return {}; }
#endif

bool writeSessionQuicklook(const std::string& path, const std::string& title, const HostModel& model,
                           const std::vector<float>& mean, const VolumeCounts* counts,
                           const std::string& missingCountsNote, const std::vector<int>& keepSlices,
                           QuicklookRecord& record, std::string& error) {
#if defined(SULCORA_HAVE_QUICKLOOK)
    const VtcVolume& g = model.geometry();
    QuicklookInput in;
    in.title = title;
    in.nx = g.nx, in.ny = g.ny, in.nz = g.nz;
    in.meanImage = mean;
    in.volumes = g.nt;
    // Without requested slices the field keeps its default, leaving the choice to the drawing
    // code.
    if (!keepSlices.empty()) in.slices = quicklookSlicesKeeping(g.nz, keepSlices);
    for (const auto& map : model.maps()) {
        // A map on another grid does not match the mean image voxel for voxel, so it is left out
        // without an error.
        if (map->dims[0] != g.nx || map->dims[1] != g.ny || map->dims[2] != g.nz) continue;
        in.maps.push_back({map->name, map->values, map->lowerThreshold, map->upperThreshold});
    }
    if (counts != nullptr) {
        in.outlierCounts = counts->outliers;
        in.spikeCounts = counts->spikes;
    } else {
        in.plotNote = missingCountsNote;
    }
    // On failure the record stays as it was, so written is true only for a picture that was really
    // saved.
    if (!writeQuicklookPng(path, in, error)) return false;
    record.written = true;
    // Computed from the same input that was drawn, so the recorded size belongs to this picture.
    quicklookSize(in, record.width, record.height);
    record.counts = counts != nullptr;
    record.note = counts != nullptr ? std::string() : missingCountsNote;
    return true;
#else
    (void)path, (void)title, (void)model, (void)mean, (void)counts, (void)missingCountsNote, (void)keepSlices,
        (void)record;
    error = "this build of Sulcora draws no quick-look pictures";
    return false;
#endif
}
