// The quick-look picture of an input run.
#include "command/products/input_quicklook.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "command/products/quicklook/quicklook.h"
#include "command/products/quicklook/quicklook_layout.h"
#include "hostlib/host_model.h"

// Turns the measures of an input run into one PNG and a record of what it shows.
// writeInputQuicklook has pictureInput gather the host's maps, the temporal mean, the carpet, the
// slice map and the counts into a QuicklookInput, then checks it, renders it and writes it through
// the sink. quicklookSlicesKeeping fits requested slices into the evenly spaced ones without
// changing how many are shown. A carpet or counts that are missing leave a note in their place,
// while a failed check or a lack of memory skips the whole picture.
std::vector<int> quicklookSlicesKeeping(int nz, const std::vector<int>& keep) {
    std::vector<int> slices = quicklookSlices(nz);
    // Marks the places that already hold a requested slice. A marked place is not given up again,
    // so when there are more requests than places the earlier ones in `keep` win.
    std::vector<char> kept(slices.size(), 0);
    for (int z : keep) {
        if (z < 0 || z >= nz) continue;
        auto present = std::find(slices.begin(), slices.end(), z);
        if (present != slices.end()) {
            kept[std::size_t(present - slices.begin())] = 1;
            continue;
        }
        // The size stands for "no free place found yet". With slices 10, 20, 30 and keep {12, 14},
        // 12 takes the place of 10, then 14 takes that of 20 because the first place is now kept,
        // giving 12, 14, 30. On a tie the earlier place goes.
        std::size_t nearest = slices.size();
        for (std::size_t i = 0; i < slices.size(); ++i) {
            if (kept[i]) continue;
            if (nearest == slices.size() || std::abs(slices[i] - z) < std::abs(slices[nearest] - z)) nearest = i;
        }
        if (nearest == slices.size()) break;  // every place is taken by a kept slice
        slices[nearest] = z;
        kept[nearest] = 1;
    }
    // Replacing can break the order: keep {12, 11} on 10, 20, 30 leaves 12, 11, 30 before this
    // sort.
    std::sort(slices.begin(), slices.end());
    return slices;
}

namespace {

// The slice map's cells from the outliers per slice and volume; its scale reaches the largest
// fraction, or the flags' floor when that is larger.
void sliceMapInput(const SliceOutliers& slices, const std::vector<SliceSpike>& spikes, QuicklookSliceMap& map) {
    map.volumes = slices.volumes, map.slices = slices.slices;
    // Negative sizes are raised to 0 before the conversion, which would otherwise wrap them into a
    // huge count.
    const std::size_t cells = std::size_t(std::max(map.volumes, 0)) * std::size_t(std::max(map.slices, 0));
    map.fractions.assign(cells, 0.0f);
    map.flagged.assign(cells, 0);
    map.fractionTop = kSliceSpikeFloor;
    for (int z = 0; z < map.slices; ++z)
        for (int t = 0; t < map.volumes; ++t) {
            const double fraction = sliceFraction(slices, t, z);
            // Cells run slice by slice, the volumes of one slice side by side: with 100 volumes,
            // slice 2 and volume index 5 land in cell 205.
            map.fractions[std::size_t(z) * std::size_t(map.volumes) + std::size_t(t)] = float(fraction);
            // A NaN fraction fails this comparison, so it leaves the scale alone.
            if (fraction > map.fractionTop) map.fractionTop = fraction;
        }
    // Spikes number their volumes from 1 and the cells from 0, hence the minus one.
    for (const SliceSpike& spike : spikes)
        map.flagged[std::size_t(spike.slice) * std::size_t(map.volumes) + std::size_t(spike.volume - 1)] = 1;
}

// The picture's input, with every map of the VTC's grid.
void pictureInput(const InputPicture& picture, const HostModel& model, QuicklookInput& in) {
    const VtcVolume& g = model.geometry();
    in.title = picture.title;
    in.workers = picture.workers;
    in.nx = g.nx, in.ny = g.ny, in.nz = g.nz;
    // The mean has no null case, unlike the carpet, the slices and the counts: the caller must set
    // it.
    in.meanImage = *picture.mean;
    in.volumes = g.nt;
    // A file without either transform says nothing of where the patient's sides are.
    if (!g.fromFile || g.sformCode > 0 || g.qformCode > 0) sideLabels(g.sform, in.leftSide, in.rightSide);
    // Left empty when nothing is to be kept; the record then takes the plain evenly spaced slices.
    if (!picture.keepSlices.empty()) in.slices = quicklookSlicesKeeping(g.nz, picture.keepSlices);
    in.outlierSlices = picture.outlierSlices;
    if (picture.carpet != nullptr) {
        in.carpet.rows = static_cast<int>(picture.carpet->voxels.size());
        in.carpet.volumes = picture.carpet->volumes;
        in.carpet.scores = picture.carpet->scores;
        in.carpet.rowSlices = picture.carpet->rowSlices;
        in.carpet.assessedVoxels = picture.carpet->assessedVoxels;
        in.carpetDetrendOrder = picture.detrendOrder;
    } else {
        in.carpet.note = picture.missingCarpetNote;
    }
    if (picture.slices != nullptr) sliceMapInput(*picture.slices, picture.sliceSpikes, in.sliceMap);
    for (const auto& map : model.maps()) {
        if (map->dims[0] != g.nx || map->dims[1] != g.ny || map->dims[2] != g.nz) continue;
        in.maps.push_back({map->name, map->values, map->lowerThreshold, map->upperThreshold});
    }
    if (picture.counts != nullptr) {
        in.outlierCounts = picture.counts->outliers;
        in.spikeCounts = picture.counts->spikes;
    } else {
        in.plotNote = picture.missingCountsNote;
    }
}

}  // namespace

PictureOutcome writeInputQuicklook(const FileSink& sink, const InputPicture& picture, const HostModel& model,
                                   QuicklookRecord& record, std::string& error) {
    record = QuicklookRecord();
    std::string reason;
    // Drawing copies the maps and sorts the mean: a picture there is no memory for is left out.
    try {
        QuicklookInput in;
        pictureInput(picture, model, in);
        if (checkQuicklookInput(in, reason)) {
            std::string png;
            if (!quicklookPngBytes(in, png, error) || !sink.write(kQuicklookName, png, error))
                return PictureOutcome::failed;
            // Set only once the file is written, so the size and places recorded below belong to a
            // picture that exists.
            record.written = true;
            quicklookSize(in, record.width, record.height);
            if (quicklookCarpetPlace(in, record.carpet)) record.carpetRows = in.carpet.rows;
            record.sliceMap = quicklookSliceMapPlace(in, record.sliceMapPlace);
            record.slices = in.slices.empty() ? quicklookSlices(in.nz) : in.slices;
        }
    } catch (const std::bad_alloc&) {
        reason = "there is not enough memory for it";
    }
    if (!record.written) {
        record.note = std::string(kQuicklookName) + " is not drawn: " + reason;
        return PictureOutcome::skipped;
    }
    // Missing counts do not skip the picture: it still counts as drawn, and the note tells the
    // user why the plot is absent.
    record.counts = picture.counts != nullptr;
    if (picture.counts == nullptr) record.note = std::string(kQuicklookName) + ": " + picture.missingCountsNote;
    return PictureOutcome::drawn;
}
