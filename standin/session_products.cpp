// What the host makes of a session beside the plug-in's own outputs.
#include "standin/session_products.h"

#include <vector>

#include "standin/count_csv.h"
#include "standin/host_model.h"
#include "standin/options.h"
#include "standin/run_summary.h"
#include "standin/session_quicklook.h"
#include "standin/temporal_images.h"
#include "standin/vtc_source.h"

namespace {

// Builds the host's own results once the runs are over. writeSessionProducts computes the temporal
// images, writes map files on request, reads back the plug-in's CSV counts, summarizes the run and
// draws the picture if a path was given. Missing counts are no failure: readSessionCounts leaves a
// note, and the summary and picture get a null pointer instead. A file that cannot be written does
// end the work with false. The caller must take a FileStamp before the runs, because comparing it
// with a later one is what shows that the CSV file is new.
bool logHas(const HostModel& model, const char* text) {
    for (const std::string& line : model.logLines())
        if (line == text) return true;
    return false;
}

// The counts the plug-in wrote, or why there are none.
bool readSessionCounts(const HostModel& model, const FileStamp& before, bool allExecuted, VolumeCounts& counts,
                       std::string& note) {
    std::string path = countCsvPathOf(model.vtcHeader().fileName);
    FileStamp after = fileStampOf(path);
    // A file that already existed counts only if its time changed. The test is for inequality, not
    // for a later time, so a clock set back does not hide a write.
    bool written = after.exists && (!before.exists || after.time != before.time);
    if (!written) {
        // The log is asked first because it names the most specific cause; a failed run is the
        // next explanation, and the switched-off setting is what remains.
        if (logHas(model, "Opening CSV file failed!") || logHas(model, "Writing CSV file failed!"))
            note = "no counts: the plug-in could not write its CSV file";
        else if (!allExecuted)
            note = "no counts: the run ended before the plug-in wrote its CSV file";
        else
            note = "no counts: the plug-in wrote no CSV file (WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE is off)";
        return false;
    }
    std::string error;
    // The file is new but may still be unreadable; the expected number of volumes is passed along,
    // and the reader's message becomes the note.
    if (!readCountCsv(path, model.geometry().nt, counts, error)) {
        note = "no counts: " + error;
        return false;
    }
    return true;
}

std::string fileNameOf(const std::string& path) {
    std::size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// The input's name; for the phantom also where to look for its spikes (numbered from 1, as the
// picture's slices and the CSV's volumes are).
std::string quicklookTitle(const HostOptions& options, const std::vector<PhantomSpike>& spikes) {
    // For the phantom with seed 7, 2 dropped volumes and one spike at z 4, t 10, the title reads
    // "synthetic phantom (seed 7), first 2 volumes dropped; spikes injected in slice 5 at volume
    // 11".
    std::string title = options.fromNifti ? fileNameOf(options.niftiPath)
                                          : "synthetic phantom (seed " + std::to_string(options.seed) + ")";
    if (options.dropVolumes > 0)
        title += ", first " + std::to_string(options.dropVolumes) + " volume" +
                 (options.dropVolumes == 1 ? "" : "s") + " dropped";
    for (std::size_t i = 0; i < spikes.size(); ++i)
        title += (i == 0 ? "; spikes injected in slice " : ", slice ") + std::to_string(spikes[i].z + 1) +
                 " at volume " + std::to_string(spikes[i].t + 1);
    return title;
}

bool writeTemporalMaps(const HostModel& model, const TemporalImages& images, const std::string& folder,
                       std::string& error) {
    const VtcVolume& g = model.geometry();
    // The second file is not attempted if the first fails, so error keeps the first failure's
    // message.
    return writeMapFile(folder + "/temporal_mean.nii.gz", g, g.nx, g.ny, g.nz, images.mean.data(), error) &&
           writeMapFile(folder + "/temporal_sd.nii.gz", g, g.nx, g.ny, g.nz, images.sd.data(), error);
}

}  // namespace

// Does not throw for a missing or unreadable path: exists stays false and time keeps its default.
// A folder of that name counts as absent too.
FileStamp fileStampOf(const std::string& path) {
    FileStamp stamp;
    std::error_code failed;
    std::filesystem::path p = std::filesystem::u8path(path);
    stamp.exists = std::filesystem::is_regular_file(p, failed);
    if (stamp.exists) stamp.time = std::filesystem::last_write_time(p, failed);
    return stamp;
}

bool writeSessionProducts(const HostOptions& options, const HostModel& model, const FileStamp& csvBefore,
                          bool allExecuted, SessionRecord& session, std::string& error) {
    // The mean is needed in each session, for the summary and the picture; the standard deviation
    // is read only when map files are wanted, hence the flag.
    TemporalImages images = computeTemporalImages(model.volume(), options.temporalMaps);
    if (options.temporalMaps) {
        if (!writeTemporalMaps(model, images, options.outDir, error)) return false;
        session.temporalMaps = true;
    }
    VolumeCounts counts;
    bool haveCounts = readSessionCounts(model, csvBefore, allExecuted, counts, session.countsNote);
    session.summary =
        summarizeRun(model, images.mean, haveCounts ? &counts : nullptr, options.dropVolumes, allExecuted);
    // Without a picture the work is done here, with the summary already stored in the session.
    if (options.quicklookPath.empty()) return true;
    session.quicklookAsked = true;
    session.quicklookFile = options.quicklookPath;
    // The phantom's picture shows the slices of its injected spikes.
    std::vector<int> spikeSlices;
    // These stay numbered from 0, as the slice chooser expects; only the title adds 1.
    for (const PhantomSpike& spike : session.phantomSpikes) spikeSlices.push_back(spike.z);
    return writeSessionQuicklook(options.quicklookPath, quicklookTitle(options, session.phantomSpikes), model,
                                 images.mean, haveCounts ? &counts : nullptr, session.countsNote, spikeSlices,
                                 session.quicklook, error);
}
