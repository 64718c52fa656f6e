// The data dictionaries of the command's tables.
#include "command/products/data_dictionary.h"

#include <cstring>

#include "common/json_text.h"
#include "common/name_endings.h"

namespace {

// Every column of every table the command writes: the volumes' TSV, group.tsv and group_bold.tsv.
const ColumnEntry kColumns[] = {
    // <name>_slices.tsv, where the counts are those of one slice in one volume
    {kSlicesTable, "slice", "Slice", "The slice's index along z from 0, as NIfTI numbers it.", "n/a"},
    {kSlicesTable, "assessed", "Assessed voxels", "The slice's voxels whose temporal mean is above 100.", "voxels"},
    {kSlicesTable, "outliers", "Outlier voxels", "The slice's voxels whose z-score at this volume has a magnitude above "
                                                 "MAX_DEVIATION, as the plug-in counts them.", "voxels"},
    {kSlicesTable, "outlier_fraction", "Outlier fraction", "The slice's outliers divided by its assessed voxels.",
     "n/a"},
    // phantom_qa.tsv of phantom-qa, one row per scan
    {kPhantomTable, "scan", "Scan", "The scan's input file.", "n/a"},
    {kPhantomTable, "folder", "Output folder", "The scan's output folder below the output folder.", "n/a"},
    {kPhantomTable, "acquired", "Acquired", "The acquisition time its sidecar gives (AcquisitionDateTime, or "
                                            "AcquisitionTime alone); empty without one.", "n/a"},
    {kPhantomTable, "volumes", "Volumes", "The volumes measured.", "volumes"},
    {kPhantomTable, "signal", "Signal", "The ROI mean of the signal image (each voxel's mean over the volumes).",
     "arbitrary units"},
    {kPhantomTable, "sfnr", "SFNR", "The mean over the ROI of signal / temporal fluctuation noise (the sd of each "
                                    "voxel's residuals after its second-order fit).", "n/a"},
    {kPhantomTable, "snr", "SNR", "The ROI mean of the signal image over the root of the static spatial noise's "
                                  "variance over the ROI divided by the volumes.", "n/a"},
    {kPhantomTable, "percent_fluctuation", "Percent fluctuation", "100 x the sd of the ROI series' residuals after "
                                                                   "its second-order fit / the series' mean.", "%"},
    {kPhantomTable, "drift", "Drift", "100 x (maximum - minimum of the ROI series' second-order fit) / the series' "
                                      "mean.", "%"},
    {kPhantomTable, "rdc", "Radius of decorrelation", "CV(1) / CV(N) of the Weisskoff analysis.", "voxels"},
    // <name>_volumes.tsv
    {nullptr, "volume", "Volume number", "The volume's number from 1, after any dropped volumes, as in the plug-in's CSV file.",
     "n/a"},
    {nullptr, "outliers", "Outlier voxels", "Voxels whose z-score at this volume has a magnitude above MAX_DEVIATION, as the "
                                   "plug-in counts them.", "voxels"},
    {nullptr, "spikes", "Spike voxels", "Outlier voxels that also differ from their neighbouring volumes by more than "
                               "SPIKE_DEFINITION, as the plug-in counts them.", "voxels"},
    {nullptr, "outlier_fraction", "Outlier fraction", "Outliers divided by the voxels whose temporal mean is above 100.", "n/a"},
    {nullptr, "mean_signal", "Mean signal", "The mean value over the voxels whose temporal mean is above 100.",
     "arbitrary units"},
    {nullptr, "dvars", "DVARS", "The root mean square over the voxels whose temporal mean is above 100 of the change from the "
                       "volume before; empty for the first volume.", "arbitrary units"},
    // group.tsv
    {nullptr, "file", "Input file", "The input as it was named on the command line or found in a dataset folder.", "n/a"},
    {nullptr, "folder", "Output folder", "The run's output folder below --out.", "n/a"},
    {nullptr, "dimensions", "Dimensions", "Voxels along x, y and z, and the volumes handed to the plug-in (NXxNYxNZxNT).",
     "n/a"},
    {nullptr, "median_tsnr", "Median TSNR", "The plug-in's TSNR (mean over sample standard deviation, N - 1) over the voxels "
                                   "with temporal mean above 100 whose TSNR is a finite number.", "n/a"},
    {nullptr, "median_tsnr_detrended", "Median detrended TSNR", "The TSNR after removing each voxel's slow trend "
                                                                "(Legendre polynomials up to --detrend), over the "
                                                                "same voxels as median_tsnr.", "n/a"},
    {nullptr, "tsnr_left_out", "Voxels left out of the median TSNR", "Voxels with temporal mean above 100 whose TSNR is not a "
                                                            "finite number (a constant series).", "voxels"},
    {nullptr, "mean_outlier_fraction", "Mean outlier fraction", "The outlier fraction averaged over the volumes.", "n/a"},
    {nullptr, "censored_volumes", "Censored volumes", "Volumes whose outlier fraction is above --censor-above.", "volumes"},
    {nullptr, "mean_dvars", "Mean DVARS", "The volumes' DVARS averaged over the volumes from the second.", "arbitrary units"},
    {nullptr, "values", "Values handed to the plug-in", "stored (the file sets no scaling), physical (scl_slope x stored + "
                        "scl_inter, rounded half to even for integer data) or stored, not scaled (--no-scaling).", "n/a"},
    {nullptr, "outliers_possible", "Outliers possible", "no when the volumes are too few for any z-score to pass "
                                   "MAX_DEVIATION (the largest possible is (N - 1) / sqrt(N)), else yes.", "n/a"},
    {nullptr, "result", "Result", "completed, or failed: or error: and why.", "n/a"},
    // group_bold.tsv
    {nullptr, "bids_name", "Run", "The metrics file's name without .json.", "n/a"},
    {nullptr, "aor", "Outlier ratio", "The mean over volumes of the fraction of masked voxels whose value is an outlier "
                                  "of its series: more than qginv(0.001/N) sqrt(pi/2) MAD from the median.", "n/a"},
    {nullptr, "dummy_trs", "Non-steady-state volumes", "Leading volumes among the first 50 of the input, before "
                                              "--drop-volumes, whose global signal has a modified z-score above 3.5.",
     "volumes"},
    {nullptr, "dvars_nstd", "DVARS", "The mean over frames of the root mean square over the mask of the temporal "
                            "differences, the values scaled to a median of 1000.", "arbitrary units"},
    {nullptr, "dvars_std", "Standardized DVARS", "The mean over frames of DVARS divided by its expected value from each "
                                        "voxel's robust sd and lag-1 autocorrelation.", "n/a"},
    {nullptr, "dvars_vstd", "Voxelwise standardized DVARS", "The mean over frames of the root mean square of each voxel's "
                                                   "difference divided by its own predicted sd.", "n/a"},
    {nullptr, "gcor", "Global correlation", "The squared length of the mean of the masked voxels' series, each demeaned and "
                                   "scaled to unit length.", "n/a"},
    {nullptr, "size_x", "Voxels along x", "From the header.", "voxels"},
    {nullptr, "size_y", "Voxels along y", "From the header.", "voxels"},
    {nullptr, "size_z", "Voxels along z", "From the header.", "voxels"},
    {nullptr, "size_t", "Volumes", "From the header, before --drop-volumes.", "volumes"},
    {nullptr, "spacing_x", "Voxel size along x", "From the header.", "mm"},
    {nullptr, "spacing_y", "Voxel size along y", "From the header.", "mm"},
    {nullptr, "spacing_z", "Voxel size along z", "From the header.", "mm"},
    {nullptr, "spacing_tr", "Repetition time", "RepetitionTime of the sidecars (by BIDS inheritance) when they give "
                                              "one, else from the header.", "s"},
    {nullptr, "tsnr", "Temporal SNR", "The median over the mask of each voxel's mean over its standard deviation (ddof 0); a "
                             "voxel whose sd is at most 1e-3 scores 0.", "n/a"},
    {nullptr, "qualmira_censored_volumes", "Censored volumes", "Volumes whose outlier fraction is above --censor-above.",
     "volumes"},
    {nullptr, "qualmira_dvars_mean", "Mean DVARS (plug-in's voxels)", "The volumes TSV's DVARS averaged over the volumes from "
                                                             "the second.", "arbitrary units"},
    {nullptr, "qualmira_mask_voxels", "Mask voxels", "Voxels in the mask the metrics are taken over.", "voxels"},
    {nullptr, "qualmira_outlier_fraction_mean", "Mean outlier fraction", "The plug-in's outliers per volume over the voxels "
                                                                "with temporal mean above 100, averaged over the "
                                                                "volumes.", "n/a"},
    {nullptr, "qualmira_outliers_total", "Outliers", "The plug-in's outliers summed over the volumes.", "voxels"},
    {nullptr, "qualmira_spikes_total", "Spikes", "The plug-in's spikes summed over the volumes.", "voxels"},
    {nullptr, "qualmira_tmean_mean", "Mean of the temporal mean", "Over the mask.", "arbitrary units"},
    {nullptr, "qualmira_tmean_median", "Median of the temporal mean", "Over the mask.", "arbitrary units"},
    {nullptr, "qualmira_tmean_sd", "Standard deviation of the temporal mean", "Over the mask, ddof 0.", "arbitrary units"},
    {nullptr, "qualmira_tmean_p05", "5th percentile of the temporal mean", "Over the mask, linear interpolation.",
     "arbitrary units"},
    {nullptr, "qualmira_tmean_p95", "95th percentile of the temporal mean", "Over the mask, linear interpolation.",
     "arbitrary units"},
    {nullptr, "qualmira_tsnr_detrended", "Detrended temporal SNR",
     "TSNR after removing each voxel's Legendre trend of the --detrend order (2 by default).", "n/a"},
    {nullptr, "qualmira_tsnr_median", "Median TSNR (plug-in's)", "The plug-in's TSNR (sample sd, N - 1) over the voxels with "
                                                        "temporal mean above 100 whose TSNR is finite.", "n/a"},
    {nullptr, "qualmira_voxels_left_out", "Voxels left out of the median TSNR", "Voxels with temporal mean above 100 whose "
                                                                       "TSNR is not a finite number.", "voxels"},
    {nullptr, "qualmira_result", "Result", "completed, or failed: or error: and why.", "n/a"},
};

}  // namespace

// Finds the entry for a column, preferring one written for the given table to a general one, whose
// table is null. "outliers" in kSlicesTable gets the text about one slice, while in a table
// without an entry of its own it gets the text about the whole volume. The pointer leads into the
// static kColumns, so it stays valid and the caller must not free it.
const ColumnEntry* columnEntry(const std::string& name, const std::string& table) {
    // The null test has to come before the comparison with `table`, because comparing a
    // std::string with a null character pointer is undefined. Within a pass the first match wins,
    // so a second entry with the same name and table would never be found.
    for (const ColumnEntry& entry : kColumns)
        if (name == entry.name && entry.table != nullptr && table == entry.table) return &entry;
    // A separate pass, so that a table's own entry wins wherever it stands in the array. It also
    // serves columns that several tables share: "volume" has only a general entry, and the slices
    // table finds it here.
    for (const ColumnEntry& entry : kColumns)
        if (name == entry.name && entry.table == nullptr) return &entry;
    // Reached by a name that has no entry at all, and by one that belongs only to another table:
    // "sfnr" is listed for kPhantomTable alone, so asking for it under a different table gives
    // null. Callers must test for this, as dataDictionaryText does.
    return nullptr;
}

// Writes one JSON object with a member per column, in the order of `columns`. A column without an
// entry is still listed, so the dictionary covers the whole table. Names are not checked for
// duplicates: a repeated column would give a repeated key. An empty list gives "{", a newline and
// "}".
std::string dataDictionaryText(const std::vector<std::string>& columns, const std::string& table) {
    std::string out = "{";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const ColumnEntry* entry = columnEntry(columns[i], table);
        // The comma goes in front of every member but the first, since JSON allows none after the
        // last: for "scan" and "sfnr" the first gets a bare newline and the second a comma and a
        // newline. jsonText supplies the quotes around each text, so the literals here must not
        // add them. Without an entry, the column's own name serves as LongName, the description is
        // empty and the units are "n/a"; c_str() gives both branches of the first choice the same
        // type.
        out += std::string(i > 0 ? ",\n" : "\n") + jsonText(columns[i]) + ": {\"LongName\": " +
               jsonText(entry != nullptr ? entry->longName : columns[i].c_str()) + ", \"Description\": " +
               jsonText(entry != nullptr ? entry->description : "") + ", \"Units\": " +
               jsonText(entry != nullptr ? entry->units : "n/a") + "}";
    }
    // The closing newline makes the text end in a complete line, and the one before the brace ends
    // the last member, which carries none itself.
    return out + "\n}\n";
}

// Derives the dictionary's name from its table's, so that both stand side by side under one stem.
// runPhantomQa and writeHistory both call it, the first to test that the file may be written and
// the second to write it, and they agree only as long as the name comes from here.
std::string dictionaryNameOf(const std::string& tsvName) {
    // The ending is tested first, which also guarantees the four characters taken off, so the
    // subtraction cannot wrap below zero. "phantom_qa.tsv" has 14 characters, keeps 10 and becomes
    // "phantom_qa.json"; a name with another ending keeps it, so "table.txt" becomes
    // "table.txt.json".
    return endsWith(tsvName, ".tsv") ? tsvName.substr(0, tsvName.size() - 4) + ".json" : tsvName + ".json";
}

// Reads the column names back from a finished table's header, in their order there, so that a
// dictionary follows the table actually written and needs no list of its own. Names are taken as
// they stand, with no trimming or unquoting. The text must therefore begin with the header line.
std::vector<std::string> tsvColumns(const std::string& tsv) {
    std::vector<std::string> columns;
    // Without a newline find gives npos, and substr then takes the whole text, so a table of a
    // header alone works too. Only a newline ends the line; a carriage return before it would stay
    // in the last name.
    const std::string first = tsv.substr(0, tsv.find('\n'));
    std::size_t start = 0;
    // The test is <= and not <, so that an empty last column is kept: for "a", tab, "b", tab, the
    // size is 4 and `start` reaches 4 after "b", which adds the empty name. For the same reason an
    // empty header gives one empty column, not none.
    while (start <= first.size()) {
        std::size_t end = first.find('\t', start);
        // The last column has no tab after it and runs to the end of the line. Left at npos, `end`
        // + 1 would wrap to 0 and the loop would begin again without end.
        if (end == std::string::npos) end = first.size();
        columns.push_back(first.substr(start, end - start));
        // Steps over the tab. With "scan", tab, "folder", the first name is 0 to 4 and `start`
        // becomes 5; the second runs to the size, 11, and `start` becomes 12, which ends the loop.
        start = end + 1;
    }
    return columns;
}
