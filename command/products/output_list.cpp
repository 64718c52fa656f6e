// What each file of an input's output folder holds.
#include "command/products/output_list.h"

#include "command/products/input_quicklook.h"
#include "command/products/pages/report_page.h"
#include "common/name_endings.h"

// Describes output files by name, returning at the first match. Names recorded for this run are
// tried first, then the fixed names, and last a .json that belongs to a written table.
// outputEntries passes each listed name through this lookup; a name that matches nothing keeps its
// entry with an empty description.
std::string aboutOutputFile(const InputResult& r, const std::string& name) {
    const ProductRecord& p = r.products;
    if (name == r.csvName) return "outliers and spikes per volume, as the plug-in wrote them";
    if (p.haveVolumes && name == p.volumesFile)
        return "per volume: outliers, spikes, outlier fraction, mean signal, DVARS";
    // An empty recorded name stands for no such file; the check keeps an empty `name` from
    // matching it.
    if (!p.slicesFile.empty() && name == p.slicesFile)
        return "per volume and slice: assessed voxels, outliers, outlier fraction";
    if (!p.censorFile.empty() && name == p.censorFile) return "per volume: 1 to keep, 0 to censor";
    if (!r.metricsFile.empty() && name == r.metricsFile) return "the image-quality metrics of the run";
    for (const auto& map : r.mapFiles)
        if (name == map.first) return "map: " + map.second;
    // Reached only when mapFiles has no entry of this name, whose own description would win.
    if (name == kDetrendedMapName)
        return "map: TSNR after removing each voxel's slow trend (Legendre order " +
               std::to_string(p.summary.detrendOrder) + ")";
    if (name == "temporal_mean.nii.gz") return "temporal mean (computed by the host)";
    if (name == "temporal_sd.nii.gz") return "temporal standard deviation (computed by the host)";
    if (name == kQuicklookName) return "the maps over the temporal mean, the counts per volume and the carpet";
    if (name == kReportName) return "the run on one page: the picture, the summary, the volumes and these files";
    if (name == "log.txt") return "the host's log, as printed";
    if (name == "transcript.jsonl") return "every call the plug-in made to the host";
    if (name == "maps.json") return "the maps' names, host indices and display thresholds";
    if (name == "plugins/Qualmira.ini") return "the settings file, as the plug-in read it";
    if (name == "plugins/") return "the plug-in folder the host reported (empty: the defaults)";
    if (name == "results.json") return "the run's outcome and summary, for programs";
    // Cuts the 5 characters of .json and looks for the table of the same stem: run_volumes.json is
    // described only if run_volumes.tsv was written. It has to follow the tests for the other
    // .json names, which are more specific.
    if (endsWith(name, ".json")) {
        const std::string table = name.substr(0, name.size() - 5) + ".tsv";
        for (const std::string& written : r.written)
            if (written == table) return "what each column of " + table + " holds";
    }
    return {};
}

std::vector<std::pair<std::string, std::string>> outputEntries(const InputResult& r) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& name : r.written) {
        // The empty test comes first because name[0] and back() need at least one character. Other
        // names ending in a slash are folders and are skipped.
        if (name.empty() || name[0] == '.' || (name.back() == '/' && name != "plugins/")) continue;
        entries.push_back({name, aboutOutputFile(r, name)});
    }
    return entries;
}
