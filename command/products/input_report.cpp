// report.html of an output folder.
#include "command/products/input_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <cmath>

#include "command/products/output_list.h"
#include "command/terminal/run_report.h"
#include "common/decimal_text.h"
#include "command/products/pages/report_page.h"
#include "command/products/pages/svg_plot.h"
#include "command/inputs/settings_in_force.h"
#include "command/inputs/user_paths.h"
#include "hostlib/host_model.h"
#include "common/name_endings.h"
#include "common/whole_file.h"

namespace {

// The slice map as the picture draws it: volumes across, slices down, white at 0 to dark red at the
// largest fraction (at least the flags' floor), light grey without assessed voxels, flags black.
void sliceMapOf(const ProductRecord& p, ReportPage& page) {
    const SliceOutliers& s = p.bySlice;
    // Both sizes must be positive from here on, since the cell sizes below divide by them.
    if (p.slicesFile.empty() || s.volumes <= 0 || s.slices <= 0) return;
    double top = kSliceSpikeFloor;
    // The order of the arguments matters: std::max returns its first one when the comparison
    // fails, so `top` survives a NaN that would replace it if the two were swapped.
    for (std::int32_t t = 0; t < s.volumes; ++t)
        for (std::int32_t z = 0; z < s.slices; ++z) top = std::max(top, sliceFraction(s, t, z));  // NaN stays out
    SvgCells cells;
    cells.title = "outlier fraction of each slice in each volume";
    cells.columns = s.volumes, cells.rows = s.slices;
    // The map aims at about 1000 by 200 pixels within limits on the cell: 200 volumes give a width
    // of 5, 100 volumes would give 10 and are held to 8, and 3000 would give 0 and are raised to
    // 1, which makes the map wider than 1000.
    cells.cellWidth = std::max(1, std::min(8, 1000 / s.volumes));
    cells.cellHeight = std::max(2, std::min(10, 200 / s.slices));
    // Slices form the outer loop, so the fills are laid out row by row; the index used for the
    // flags below relies on this.
    for (std::int32_t z = 0; z < s.slices; ++z)
        for (std::int32_t t = 0; t < s.volumes; ++t) {
            const double f = sliceFraction(s, t, z);
            // For a NaN fraction std::min returns 1.0, so the rounding below still gets an
            // ordinary number; the cell's grey is then chosen by the isnan test, not by this
            // level.
            const double level = std::min(1.0, f / top);
            // Red falls only to 60 percent while green and blue fall to 0: level 0 gives
            // 255,255,255, level 0.5 gives 204,128,128 and level 1 gives 153,0,0.
            const int g = int(std::lround((1.0 - level) * 255.0)), r = int(std::lround((1.0 - 0.4 * level) * 255.0));
            cells.fills.push_back(std::isnan(f) ? std::string("rgb(217,217,217)")
                                                : "rgb(" + std::to_string(r) + "," + std::to_string(g) + "," +
                                                      std::to_string(g) + ")");
        }
    // Done after all the fills are in place, so that black replaces the colour of a flagged cell.
    // Volumes count from 1 here: with 200 volumes, slice 3 and volume 10 mean cell 609.
    for (const SliceSpike& spike : p.sliceSpikes)
        cells.fills[std::size_t(spike.slice) * std::size_t(s.volumes) + std::size_t(spike.volume - 1)] = "#000";
    page.sliceMap = svgCellsHtml(cells);
    page.sliceMapNote = "Volumes across (from 1), slices down (from 0 at the top): each cell the slice's outlier "
                        "fraction in that volume, white at 0 to dark red at " + fixedDecimal(top, 3) +
                        ", grey without assessed voxels; black: the " + std::to_string(p.sliceSpikes.size()) +
                        " flagged slice-volumes (" + p.slicesFile + " holds every count).";
}

// Collects label and value pairs for the page. Without a summary the list stays empty, even for
// facts that do not come from the summary. Counts, means and the detrended TSNR that are not
// available show a dash, so that they are not mistaken for a measured zero.
PageFacts summaryFigures(const ProductRecord& p) {
    PageFacts facts;
    if (!p.haveSummary) return facts;
    const RunSummary& s = p.summary;
    facts.push_back({"dimensions (x, y, z, volumes)", dimensionsText(s)});
    if (s.droppedVolumes > 0) facts.push_back({"volumes dropped before the run", std::to_string(s.droppedVolumes)});
    facts.push_back({"values handed to the plug-in", valuesUsedText(p.facts, false)});
    facts.push_back({"repetition time", repetitionTimeText(p.facts.repetition)});
    // Left out when a scaling was applied, because roundedValues may then count the values changed
    // by the scaling's own rounding.
    if (p.facts.rounding && !p.facts.scalingApplied)
        facts.push_back({"rounding (--round)", std::to_string(p.facts.roundedValues) +
                                                   " values changed, each by at most 0.5"});
    facts.push_back({"voxels with temporal mean above 100", std::to_string(s.brightVoxels)});
    facts.push_back({"TSNR", tsnrSummaryText(s)});
    facts.push_back({"median detrended TSNR (Legendre order " + std::to_string(s.detrendOrder) + " removed)",
                     s.haveTsnrDetrended ? fixedDecimal(s.medianTsnrDetrended, 1) : "-"});
    facts.push_back({"volumes with outliers", s.haveCounts ? std::to_string(s.volumesWithOutliers) : "-"});
    facts.push_back({"spikes", s.haveCounts ? std::to_string(s.totalSpikes) : "-"});
    facts.push_back({"mean outlier fraction (over the volumes)",
                     std::isnan(s.meanOutlierFraction) ? "-" : fixedDecimal(s.meanOutlierFraction, 4)});
    facts.push_back({"mean DVARS (over the volumes from the second)",
                     std::isnan(s.meanDvars) ? "-" : fixedDecimal(s.meanDvars, 1)});
    // Censoring can be asked for and still yield no file; an empty name then shows "none" with the
    // reason from the counts' note, otherwise the row reads like "12 of 200" with the file's name.
    if (p.facts.censor)
        facts.push_back({"censored volumes (--censor-above " + shortestDecimal(p.facts.censorAbove) + ")",
                         p.censorFile.empty() ? "none: " + p.countsNote
                                              : std::to_string(p.volumes.censored) + " of " +
                                                    std::to_string(p.volumes.volumes) + " (" + p.censorFile + ")"});
    // No row at all means the counts per slice were not written; "none" means they were and no
    // slice was flagged.
    if (!p.slicesFile.empty())
        facts.push_back({"slice spikes (volume, slice from 0)",
                         p.sliceSpikes.empty() ? std::string("none") : sliceSpikesText(p.sliceSpikes, 20)});
    // These slices are written counting from 1, unlike the spikes' row above, while sliceOutliers
    // is indexed by z from 0: z 11 with 42 outliers reads "slice 12 (42)".
    if (p.haveSliceOutliers && !p.outlierSlices.empty()) {
        std::string slices;
        for (int z : p.outlierSlices)
            slices += (slices.empty() ? "" : ", ") + std::string("slice ") + std::to_string(z + 1) + " (" +
                      std::to_string(p.sliceOutliers[std::size_t(z)]) + ")";
        facts.push_back({"the most outliers", slices});
    }
    return facts;
}

// The per-volume table: the measures as the run wrote them to their file, else the plug-in's counts.
void volumeTable(const InputResult& r, ReportPage& page) {
    const ProductRecord& p = r.products;
    // Without counts the measures' count cells are empty, or there is no table: the page says why.
    if (!p.haveCounts) page.volumesNote = p.countsNote.empty() ? "no counts" : p.countsNote;
    // The measures win over the bare counts and are shown even when the counts are missing, in
    // which case the table and the note set above both appear.
    if (p.haveVolumes) {
        page.volumesSource = p.volumesFile;
        page.volumes.heading = volumeHeading();
        for (std::size_t t = 0; t < std::size_t(p.volumes.volumes); ++t)
            page.volumes.rows.push_back(volumeRow(p.volumes, t));
        return;
    }
    // With neither measures nor counts the page has only the note, and no rows.
    if (!p.haveCounts) return;
    page.volumesSource = r.csvName;
    page.volumes.heading = {"volume", "outliers", "spikes"};
    // The outliers' length drives the loop and the spikes are read by the same index, so both
    // lists must have the same length.
    for (std::size_t v = 0; v < p.counts.outliers.size(); ++v)
        page.volumes.rows.push_back(
            {std::to_string(v + 1), std::to_string(p.counts.outliers[v]), std::to_string(p.counts.spikes[v])});
}

// Built from the settings in use rather than from the words typed, so options that were not given
// appear too, with the value the run had. An empty path means the phantom, and only then are its
// size and seed listed.
PageFacts commandOptions(const PlannedInput& input, const RunSettings& s) {
    PageFacts options;
    options.push_back({"input", input.path.empty() ? "the synthetic phantom" : input.path});
    options.push_back({"--drop-volumes", std::to_string(s.dropVolumes)});
    options.push_back({"--censor-above", s.censor ? shortestDecimal(s.censorAbove) : "not given: no censoring"});
    options.push_back({"--round", s.round ? "yes: real values rounded to whole numbers" : "no"});
    // The setting has the opposite sense of the option: `scaling` true means that --no-scaling was
    // not given.
    options.push_back({"--no-scaling", s.scaling ? "no: a file's scaling is applied" : "yes: the stored values"});
    options.push_back({"--mean-sd", s.temporalMaps ? "yes" : "no"});
    options.push_back({"--settings", s.haveSettings ? "a settings file (plugins/Qualmira.ini)" : "none: the defaults"});
    if (input.path.empty()) {
        options.push_back({"--phantom", phantomSizeText(s.phantom)});
        options.push_back({"--seed", std::to_string(s.seed)});
    }
    return options;
}

}  // namespace

// Gathers the run's results, settings and file list into a ReportPage, turns that into HTML and
// writes it in one go. The result, input and settings in `facts` are used without a null test, so
// the caller must set all three.
bool writeInputReport(const ReportFacts& facts, const FileSink& sink, std::string& error) {
    const InputResult& r = *facts.result;
    const ProductRecord& p = r.products;
    ReportPage page;
    page.title = facts.input->path.empty() ? "synthetic phantom" : fileNameOf(facts.input->path);
    page.input = facts.input->path.empty() ? "synthetic phantom " + phantomSizeText(facts.settings->phantom) +
                                                 ", seed " + std::to_string(facts.settings->seed)
                                           : facts.input->path;
    page.completed = r.status == InputStatus::completed;
    page.result = resultText(r);
    page.figures = summaryFigures(p);
    page.notes = p.notes;
    // The prefix tells these warnings apart from the notes of the products, which come first in
    // the same list.
    for (const std::string& warning : facts.settings->settingsWarnings) page.notes.push_back("settings: " + warning);
    if (p.quicklook.written) {
        page.picture = kQuicklookName;
        page.pictureWidth = p.quicklook.width;
        page.pictureHeight = p.quicklook.height;
    } else {
        // The option is tested first, so a picture that was switched off is explained by it,
        // whatever note the record holds.
        page.pictureNote = !facts.settings->quicklook ? std::string("no picture: --no-quicklook")
                                                      : p.quicklook.note.empty() ? std::string("no picture")
                                                                                 : p.quicklook.note;
    }
    sliceMapOf(p, page);
    volumeTable(r, page);
    // Works on a copy, so the caller's list stays as it was. Nothing removes duplicates: if
    // `written` already named results.json, the page would list it twice.
    std::vector<std::string> files = facts.written;
    files.push_back("results.json");
    for (const std::string& name : files) {
        // The empty test must come first, since back() needs at least one character. Names ending
        // in a slash and the report itself are not listed.
        if (name.empty() || name.back() == '/' || name == kReportName) continue;
        page.files.push_back({name, name, aboutOutputFile(r, name)});
    }
    page.settings = settingsRows(facts.settings->inForce);
    page.options = commandOptions(*facts.input, *facts.settings);
    return sink.write(kReportName, reportPageHtml(page), error);
}
