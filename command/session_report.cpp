// report.html of an output folder.
#include "command/session_report.h"

#include <charconv>
#include <cmath>

#include "command/pages/report_page.h"
#include "command/settings_in_force.h"
#include "command/user_file.h"
#include "command/user_paths.h"
#include "standin/host_model.h"

namespace {

// A line of the per-volume table is a few numbers; far shorter than this.
constexpr std::size_t kTableLineBound = 512;

// The digits do not depend on the locale, so the decimal sign is a point everywhere: 41.27 with
// one decimal gives "41.3". Values that are not finite are spelled out before the conversion.
std::string fixed(double value, int decimals) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

// The sizes are compared first because the subtraction is unsigned: for a text shorter than the
// ending it would wrap to a huge position, and compare would throw.
bool endsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// Gives no rows at all without a summary. With one, a figure that could not be had is shown as
// "-", so that nobody takes a missing count for a count of zero.
PageFacts summaryFigures(const ProductRecord& p) {
    PageFacts facts;
    if (!p.haveSummary) return facts;
    const RunSummary& s = p.summary;
    facts.push_back({"dimensions (x, y, z, volumes)", dimensionsText(s)});
    if (s.droppedVolumes > 0) facts.push_back({"volumes dropped before the run", std::to_string(s.droppedVolumes)});
    facts.push_back({"voxels with temporal mean above 100", std::to_string(s.brightVoxels)});
    facts.push_back({"median TSNR of those voxels", s.haveTsnr ? fixed(s.medianTsnr, 1) : "-"});
    facts.push_back({"volumes with outliers", s.haveCounts ? std::to_string(s.volumesWithOutliers) : "-"});
    facts.push_back({"spikes", s.haveCounts ? std::to_string(s.totalSpikes) : "-"});
    if (p.haveSliceOutliers && !p.outlierSlices.empty()) {
        std::string slices;
        // The order of outlierSlices is kept. Its entries are indices from 0 into sliceOutliers
        // but are shown counted from 1: z = 11 with 37 outliers reads "slice 12 (37)".
        for (int z : p.outlierSlices)
            slices += (slices.empty() ? "" : ", ") + std::string("slice ") + std::to_string(z + 1) + " (" +
                      std::to_string(p.sliceOutliers[std::size_t(z)]) + ")";
        facts.push_back({"the most outliers", slices});
    }
    return facts;
}

// The per-volume table: the measures file when the run wrote one, else the plug-in's counts.
void volumeTable(const ReportFacts& facts, const std::string& folder, std::int32_t volumes, ReportPage& page) {
    for (const std::string& name : facts.written) {
        // Only a file directly in the output folder counts; a name with a slash lies in a
        // subfolder and is passed over.
        if (name.find('/') != std::string::npos || !endsWith(name, "_volumes.tsv")) continue;
        std::string text, error;
        // The size allowed grows with the series: one line for the heading and one per volume, so
        // 200 volumes allow 201 * 512 = 102912 bytes. A negative volume count is taken as 0 before
        // it becomes unsigned.
        if (readBoundedFile(folder + "/" + name, (std::size_t(std::max(volumes, 0)) + 1) * kTableLineBound, "", text,
                            error) &&
            parseTabTable(text, page.volumes.heading, page.volumes.rows)) {
            page.volumesSource = name;
            // Its counts' cells are empty then: the page says why.
            const ProductRecord& p = facts.result->products;
            if (!p.haveCounts) page.volumesNote = p.countsNote.empty() ? "no counts" : p.countsNote;
            return;
        }
        // A failed parse may leave a heading and some rows behind. They are dropped here so that
        // they mix neither with the next candidate nor with the counts below.
        page.volumes = PageTable();
    }
    const ProductRecord& p = facts.result->products;
    // Reached when no measures file could be used. Without counts either, the table stays empty
    // and the note gives the reason.
    if (!p.haveCounts) {
        page.volumesNote = p.countsNote.empty() ? "no counts" : p.countsNote;
        return;
    }
    page.volumesSource = facts.result->csvName;
    page.volumes.heading = {"volume", "outliers", "spikes"};
    // The outliers set the number of rows and spikes is read at the same index, so it must be at
    // least as long. Volumes are numbered from 1, as in the rest of the page.
    for (std::size_t v = 0; v < p.counts.outliers.size(); ++v)
        page.volumes.rows.push_back(
            {std::to_string(v + 1), std::to_string(p.counts.outliers[v]), std::to_string(p.counts.spikes[v])});
}

// What each file the run wrote is, for the reader of the page.
std::string aboutFile(const HostModel& model, const ReportFacts& facts, const std::string& name) {
    const InputResult& r = *facts.result;
    if (name == r.csvName) return "outliers and spikes per volume, as the plug-in wrote them";
    if (endsWith(name, "_volumes.tsv")) return "the measures of each volume";
    if (endsWith(name, "_censor.1D")) return "1 to keep each volume, 0 to censor it";
    if (name.compare(0, 5, "maps/") == 0) {
        // Takes what stands between "maps/" and the first dot: for "maps/12.nii.gz" the dot is at
        // 7, so two characters from position 5 give "12".
        const std::string index = name.substr(5, name.find('.') - 5);
        std::size_t i = 0;
        auto parsed = std::from_chars(index.data(), index.data() + index.size(), i);
        // The number is an index into the model's maps and is checked against their count before
        // use. A name without a leading number, or with one too large, falls through to the tests
        // below.
        if (parsed.ec == std::errc() && i < model.maps().size()) return "map: " + model.maps()[i]->name;
    }
    if (name == "temporal_mean.nii.gz") return "temporal mean";
    if (name == "temporal_sd.nii.gz") return "temporal standard deviation";
    if (name == "quicklook.png") return "the picture above";
    if (name == "log.txt") return "the host's log";
    if (name == "transcript.jsonl") return "every call the plug-in made to the host";
    if (name == "maps.json") return "the maps' names and display thresholds";
    if (name == "plugins/Qualmira.ini") return "the settings file, as the plug-in read it";
    if (name == "results.json") return "the run's outcome and summary, for programs";
    // An unknown file gets an empty description; the caller still lists it by name.
    return {};
}

PageFacts commandOptions(const PlannedInput& input, const RunSettings& s) {
    PageFacts options;
    options.push_back({"input", input.path.empty() ? "the synthetic phantom" : input.path});
    options.push_back({"--drop-volumes", std::to_string(s.dropVolumes)});
    options.push_back({"--mean-sd", s.temporalMaps ? "yes" : "no"});
    options.push_back({"--settings", s.haveSettings ? "a settings file (plugins/Qualmira.ini)" : "none: the defaults"});
    // An empty path stands for the phantom throughout this code. Its size and seed are listed only
    // then, as they have no bearing on a file.
    if (input.path.empty()) {
        options.push_back({"--phantom", phantomSizeText(s.phantom)});
        options.push_back({"--seed", std::to_string(s.seed)});
    }
    return options;
}

}  // namespace

// The first line becomes the heading, and each later line must have as many cells. On false,
// heading and rows may hold the part read so far, so the caller must discard them.
bool parseTabTable(const std::string& text, std::vector<std::string>& heading,
                   std::vector<std::vector<std::string>>& rows) {
    heading.clear();
    rows.clear();
    std::size_t start = 0;
    // A newline at the very end adds no row, since start then equals the size. An empty line
    // further up does count, as a line of one empty cell, and fails the parse unless the heading
    // has just one column.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Accepts lines ended by CR LF, whose CR would otherwise stick to the last cell.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> cells;
        std::size_t at = 0;
        // Empty cells are kept so that the columns stay in place: "a", two tabs and "b" give three
        // cells, the middle one empty, and a tab at the end of a line gives a last empty cell.
        for (;;) {
            std::size_t tab = line.find('\t', at);
            cells.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        if (heading.empty()) {
            heading = std::move(cells);
        } else if (cells.size() != heading.size()) {
            return false;
        } else {
            rows.push_back(std::move(cells));
        }
    }
    // Only an empty text gets here without a heading, because any line yields at least one cell.
    return !heading.empty();
}

// Collects the whole page in memory first, then claims the name and writes it. The result, input
// and settings pointers in `facts` are followed without a test, so all three must be set.
bool writeSessionReport(const HostModel& model, const ReportFacts& facts, const std::string& folder,
                        const FileClaim& claim, std::string& error) {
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
    if (p.quicklook.written) {
        page.picture = kQuicklookName;
        page.pictureWidth = p.quicklook.width;
        page.pictureHeight = p.quicklook.height;
    } else {
        // The option that turned the picture off is named first, then the reason recorded when
        // drawing, and a plain "no picture" if neither explains it.
        page.pictureNote = !facts.settings->quicklook ? std::string("no picture: --no-quicklook")
                                                      : p.quicklook.note.empty() ? std::string("no picture")
                                                                                 : p.quicklook.note;
    }
    volumeTable(facts, folder, model.geometry().nt, page);
    std::vector<std::string> files = facts.written;
    // Added by hand to a copy of the list, so `facts.written` should not hold it as well, or the
    // page would show it twice.
    files.push_back("results.json");
    for (const std::string& name : files) {
        // Leaves out empty names, folders (a trailing slash) and the report itself.
        if (name.empty() || name.back() == '/' || name == kReportName) continue;
        page.files.push_back({name, name, aboutFile(model, facts, name)});
    }
    page.settings = settingsRows(facts.settings->inForce);
    page.options = commandOptions(*facts.input, *facts.settings);
    // The claim must come first: if it is refused, && stops before the file is touched, and
    // `error` is the claim's.
    return claim(kReportName, error) && writeWholeFile(folder + "/" + kReportName, reportPageHtml(page), error);
}
