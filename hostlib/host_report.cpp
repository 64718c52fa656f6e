// What the stand-in host leaves in its output folder after a session.
#include "hostlib/host_report.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "nifti/vtc_volume.h"
#include "nifti/map_writer.h"
#include "hostlib/host_model.h"
#include "common/json_text.h"
#include "common/whole_file.h"

namespace {

// Turns the state of a finished session, held in a HostModel and a SessionRecord, into JSON, plain
// text and map volumes. writeHostRecords drives the files: mapsText writes one volume for each map
// that has voxels while it builds the index text, and the transcript, the log and that index
// follow. sessionResultsText and logTabText only return text and leave storing it to the caller.
// The JSON is joined by hand, so each helper must return a complete value and each loop puts the
// comma before every element but the first. Volume files are claimed from the FileSink before they
// are written.
std::string transcriptText(const HostModel& model) {
    std::string out;
    for (const TranscriptCall& call : model.transcript()) {
        out += "{\"run\":" + jsonInt(call.run) + ",\"entry\":" + jsonText(call.entry) + ",\"args\":[";
        for (std::size_t i = 0; i < call.args.size(); ++i) {
            if (i > 0) out += ",";
            // Arguments, like the result and `out` below, are appended as they stand, so they must
            // already be JSON text; a raw string here would break the line for a reader.
            out += call.args[i];
        }
        out += "],\"result\":" + call.result;
        if (!call.out.empty()) out += ",\"out\":" + call.out;
        // A negative time means there is none to report and drops the member; 0 is still written.
        if (call.nanoseconds >= 0) out += ",\"nanoseconds\":" + jsonInt(call.nanoseconds);
        out += "}\n";
    }
    return out;
}

std::string gridJson(const HostGrid& g) {
    return "[" + jsonInt(g.xStart) + "," + jsonInt(g.xEnd) + "," + jsonInt(g.yStart) + "," + jsonInt(g.yEnd) + "," +
           jsonInt(g.zStart) + "," + jsonInt(g.zEnd) + "," + jsonInt(g.resolution) + "]";
}

// Besides filling `out`, this writes the volumes that `out` refers to. On failure `error` is set
// by the step that failed, `out` holds an unfinished text, and volumes written before that point
// stay on disk.
bool mapsText(const HostModel& model, const FileSink& sink, std::string& out, std::string& error) {
    out = "{\"mapCount\":" + jsonInt(std::int64_t(model.maps().size())) + ",\"creates\":" +
          jsonInt(model.createCount()) + ",\"deletes\":" + jsonInt(model.deleteCount()) + ",\"maps\":[";
    bool folderMade = false;
    std::vector<std::string> stems;
    for (std::size_t i = 0; i < model.maps().size(); ++i) {
        const HostMap& m = *model.maps()[i];
        std::string values = "null";
        // The first factor is widened so that the product is formed in 64 bits: 2048 x 2048 x 1024
        // is 4294967296, which 32 bits cannot hold. A map with a zero dimension gets no file and
        // keeps "values":null.
        std::int64_t voxels = std::int64_t(m.dims[0]) * m.dims[1] * m.dims[2];
        if (voxels > 0) {
            // The folder is claimed and made at the first map with voxels, so a session without
            // one creates no maps folder. A folder that already exists does not set `failed`.
            if (!folderMade) {
                std::error_code failed;
                if (!sink.claimOnly("maps/", error)) return false;
                std::filesystem::create_directory(std::filesystem::u8path(sink.pathOf("maps")), failed);
                if (failed) {
                    error = "cannot create " + sink.pathOf("maps") + ": " + failed.message();
                    return false;
                }
                folderMade = true;
            }
            // Only maps that get a file add a stem, so an empty map never takes a name from a
            // later one. The index passed is the position among all maps, the same number
            // maps.json lists.
            stems.push_back(mapFileStem(m.name, i, stems));
            std::string relative = "maps/" + stems.back() + ".nii.gz";
            if (!writeGridValues(sink, relative, model, m.dims, m.values.data(), error, m.name)) return false;
            values = jsonText(relative);
        }
        if (i > 0) out += ",";
        out += "\n{\"index\":" + jsonInt(std::int64_t(i)) + ",\"name\":" + jsonText(m.name) +
               ",\"lowerThreshold\":" + jsonFloat(m.lowerThreshold) +
               ",\"lowerThresholdBits\":" + jsonFloatBits(m.lowerThreshold) +
               ",\"upperThreshold\":" + jsonFloat(m.upperThreshold) +
               ",\"upperThresholdBits\":" + jsonFloatBits(m.upperThreshold) + ",\"optionA\":" + jsonInt(m.optionA) +
               ",\"optionB\":" + jsonInt(m.optionB) + ",\"optionC\":" + jsonFloat(m.optionC) +
               ",\"optionCBits\":" + jsonFloatBits(m.optionC) + ",\"optionD\":" + jsonInt(m.optionD) +
               ",\"values\":" + values + ",\"dims\":[" + jsonInt(m.dims[0]) + "," + jsonInt(m.dims[1]) + "," +
               jsonInt(m.dims[2]) + "],\"grid\":" + gridJson(m.grid) + ",\"parameterSets\":" +
               jsonInt(m.parameterSets) + ",\"reservedHex\":" + jsonText(hexBytes(m.reserved, kMapReservedBytes)) +
               ",\"pristineReservedHex\":" + jsonText(hexBytes(m.pristineReserved, kMapReservedBytes)) +
               ",\"foreignNamePointers\":" + jsonInt(m.foreignNamePointers) + ",\"nameOverruns\":" +
               jsonInt(m.nameOverruns) + ",\"unterminatedNames\":" + jsonInt(m.unterminatedNames) + "}";
    }
    out += "]}\n";
    return true;
}

std::string fpJson(const HostFpState& s) {
    return "{\"mxcsr\":" + jsonInt(s.mxcsr) + ",\"x87Control\":" + jsonInt(s.x87Control) + "}";
}

// null says that the volume was not generated; an empty list says that it was, but without spikes,
// as for a phantom of fewer than 32 volumes.
std::string spikesJson(const SessionRecord& session) {
    if (!session.phantom) return "null";
    std::string out = "[";
    for (std::size_t i = 0; i < session.phantomSpikes.size(); ++i) {
        const PhantomSpike& s = session.phantomSpikes[i];
        out += (i > 0 ? ",{\"x\":" : "{\"x\":") + jsonInt(s.x) + ",\"y\":" + jsonInt(s.y) + ",\"z\":" +
               jsonInt(s.z) + ",\"t\":" + jsonInt(s.t) + "}";
    }
    return out + "]";
}

}  // namespace

std::string sessionResultsText(const HostModel& model, const SessionRecord& session,
                               const std::string& productFields) {
    std::string out = "{\"objects\":" + jsonInt(session.objects) +
                      ",\"objectsDistinct\":" + jsonBool(session.objectsDistinct) +
                      ",\"objectsDestroyed\":" + jsonInt(session.objectsDestroyed) + ",\"locale\":" +
                      jsonText(session.locale) + ",\"decimalPoint\":" + jsonText(session.decimalPoint) +
                      ",\"logTabShows\":" + jsonInt(model.logTabShows()) + ",\"redraws\":" +
                      jsonInt(model.redrawCount()) + ",\"vtcFileName\":" + jsonText(model.vtcHeader().fileName) +
                      ",\"phantomSpikes\":" + spikesJson(session) + productFields;
    out += ",\"messageBoxes\":[";
    for (std::size_t i = 0; i < model.messageBoxes().size(); ++i)
        out += (i > 0 ? "," : "") + jsonText(model.messageBoxes()[i]);
    out += "],\"runs\":[";
    for (std::size_t i = 0; i < session.runs.size(); ++i) {
        const RunRecord& r = session.runs[i];
        out += i > 0 ? ",\n" : "\n";
        out += "{\"object\":" + jsonInt(r.object) + ",\"available\":" + jsonBool(r.available) +
               ",\"executed\":" + jsonBool(r.executed);
        // The "fp" and "execute" members appear only for runs where they were taken, so a missing
        // member is not mistaken for zeros.
        if (r.fpChecked) {
            // Both control words must come back exactly as set; a difference in either one makes
            // this false, whatever execute returned.
            bool intact = r.fpSet.mxcsr == r.fpAfter.mxcsr && r.fpSet.x87Control == r.fpAfter.x87Control;
            out += ",\"fp\":{\"set\":" + fpJson(r.fpSet) + ",\"after\":" + fpJson(r.fpAfter) +
                   ",\"intact\":" + jsonBool(intact) + "}";
        }
        if (r.timed) {
            const ExecuteMeasure& m = r.measure;
            out += ",\"execute\":{\"nanoseconds\":" + jsonInt(m.nanoseconds) +
                   ",\"residentBytesBefore\":" + jsonInt(std::int64_t(m.residentBefore)) +
                   ",\"peakBytesBefore\":" + jsonInt(std::int64_t(m.peakBefore)) +
                   ",\"peakBytesAfter\":" + jsonInt(std::int64_t(m.peakAfter)) +
                   ",\"peakReset\":" + jsonBool(m.peakReset) + "}";
        }
        out += "}";
    }
    out += "]}\n";
    return out;
}


std::string logTabText(const HostModel& model) {
    std::string out;
    for (const std::string& line : model.logLines()) out += utf8Text(line) + "\n";
    return out;
}

// `values` carries no length: it must point to at least dims[0] * dims[1] * dims[2] floats. The
// claim comes first, and if it is refused nothing is written.
bool writeGridValues(const FileSink& sink, const std::string& relative, const HostModel& model,
                     const std::int32_t dims[3], const float* values, std::string& error,
                     const std::string& description) {
    VtcVolume geometry = model.geometry();
    // The grid is replaced in a local copy, keeping the rest of the VTC's geometry. A map has one
    // value per voxel, hence a single volume.
    geometry.nx = dims[0], geometry.ny = dims[1], geometry.nz = dims[2], geometry.nt = 1;
    return sink.claimOnly(relative, error) &&
           writeNiftiFloatVolume(sink.pathOf(relative), geometry, values, error, *sink.calls, description);
}

// Starts from "map_<index>" and replaces it when a known title matches. The caller must add each
// result to `taken` itself, or repeated titles would share one file.
std::string mapFileStem(const std::string& mapName, std::size_t index, const std::vector<std::string>& taken) {
    // The plug-in's map titles and the files named after them.
    static const struct {
        const char* title;
        const char* stem;
    } kMapFiles[] = {{"TSNR", "tsnr"}, {"Outliers (max stddev)", "outliers_max_z"},
                     {"1+2 Lagged AutoCorrelation", "autocorrelation"}};
    std::string stem = "map_" + std::to_string(index);
    for (const auto& known : kMapFiles) {
        const std::string title = known.title;
        // Comparing title.size() + 4 characters covers the title and " of ": "TSNR of a.vtc"
        // matches through its first 8 characters, while "TSNR2" matches neither test. A name
        // shorter than that simply compares unequal.
        if (mapName == title || mapName.compare(0, title.size() + 4, title + " of ") == 0) stem = known.stem;
    }
    // With "TSNR" maps at indices 0 and 2, the first becomes "tsnr" and the second "tsnr_2"; the
    // index differs for each map, which keeps the suffixed names apart.
    if (std::find(taken.begin(), taken.end(), stem) != taken.end()) stem += "_" + std::to_string(index);
    return stem;
}

// The steps stop at the first failure. The volumes come first and maps.json last, so maps.json is
// written only once every volume it names has been written; a failed volume also means no
// transcript or log from this call.
bool writeHostRecords(const HostModel& model, const FileSink& sink, std::string& error) {
    std::string maps;
    return mapsText(model, sink, maps, error) && sink.write("transcript.jsonl", transcriptText(model), error) &&
           sink.write("log.txt", logTabText(model), error) && sink.write("maps.json", maps, error);
}
