// The measures of every volume a researcher decides on dropping volumes by, and the censoring
// they give: a plain record, and the files written from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "command/measures/count_csv.h"
#include "command/measures/data_pass.h"

struct VolumeMeasures {
    std::int32_t volumes = 0;
    std::int64_t assessedVoxels = 0;  // voxels whose temporal mean is above 100, by the plug-in's rule
    bool haveCounts = false;          // the plug-in's CSV file was read
    std::vector<int> outliers;        // per volume (volume 1 first), from the CSV file; empty without it
    std::vector<int> spikes;
    // Per volume; NaN where there is no value: a fraction without counts or assessed voxels, a
    // mean or DVARS without assessed voxels, DVARS of the first volume.
    std::vector<double> outlierFraction;  // outliers / assessedVoxels
    std::vector<double> meanSignal;       // mean value over the assessed voxels
    std::vector<double> dvars;            // root mean square over them of the change from the volume before
    // Censoring (--censor-above): a volume whose outlier fraction is above the threshold is censored.
    bool censoring = false;
    double censorAbove = 0.0;
    std::vector<std::uint8_t> keep;  // per volume, 1 to keep and 0 to censor
    std::int32_t censored = 0;
};

// The measures from the pass and the plug-in's counts (null: none were read); censoring when
// `censor` is true. False when the memory for them cannot be had.
bool measureVolumes(const DataPass& pass, std::int32_t volumes, const VolumeCounts* counts, bool censor,
                    double censorAbove, VolumeMeasures& measures);

// The mean outlier fraction over the volumes, and the mean DVARS over the volumes that have one,
// each summed in volume order; NaN when there is none to average.
double meanOutlierFraction(const VolumeMeasures& measures);
double meanDvars(const VolumeMeasures& measures);

// The table of the measures: its heading (volume, outliers, spikes, outlier_fraction,
// mean_signal, dvars), and the row of volume `t` (from 0; numbered from 1 in the row). Numbers
// are written in the C locale's form, reals as the shortest decimal that reads back as the same
// double; a cell without a value is empty.
std::vector<std::string> volumeHeading();
std::vector<std::string> volumeRow(const VolumeMeasures& measures, std::size_t t);
// <name>_volumes.tsv: the heading, then the rows, each as tab-separated cells ending with a line feed.
std::string volumesTsvText(const VolumeMeasures& measures);
// <name>_censor.1D: one line per volume, 1 to keep it and 0 to censor it.
std::string censorText(const VolumeMeasures& measures);
