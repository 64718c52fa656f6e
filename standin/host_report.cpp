// What the stand-in host leaves in its output folder after a session.
#include "standin/host_report.h"

#include <cstdio>
#include <filesystem>

#include "standin/host_model.h"
#include "standin/json_text.h"
#include "standin/vtc_source.h"

namespace {

// Turns the state of the host model and the record of a finished session into one folder of text
// reports plus one values file per map. The text is assembled by string concatenation from the
// helpers of json_text, which return complete JSON values, so nothing is escaped again here.
// writeHostReport drives it: the maps text is built first because building it also writes the map
// files, then the four text files follow one by one. The first failure ends the sequence and
// reaches the caller as false with `error` set.
bool writeFile(const std::string& path, const std::string& content, std::string& error) {
    // Binary mode: the reports have line feeds only, on every platform.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write " + path;
        return false;
    }
    bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    // The close stands first in the condition so that it happens even after a short write. It also
    // flushes buffered bytes, so a full disk may show up only here.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) error = "cannot write " + path;
    return ok;
}

// Gives one JSON object per line. The arguments, `result` and `out` go in as they are, so each
// must already be JSON text; only the entry name is quoted here. An empty `out` drops its key
// altogether.
std::string transcriptText(const HostModel& model) {
    std::string out;
    for (const TranscriptCall& call : model.transcript()) {
        out += "{\"run\":" + jsonInt(call.run) + ",\"entry\":" + jsonText(call.entry) + ",\"args\":[";
        for (std::size_t i = 0; i < call.args.size(); ++i) {
            if (i > 0) out += ",";
            out += call.args[i];
        }
        out += "],\"result\":" + call.result;
        if (!call.out.empty()) out += ",\"out\":" + call.out;
        out += "}\n";
    }
    return out;
}

// The seven numbers carry no keys, so their order is the format: start and end for x, y and z,
// then the resolution.
std::string gridJson(const HostGrid& g) {
    return "[" + jsonInt(g.xStart) + "," + jsonInt(g.xEnd) + "," + jsonInt(g.yStart) + "," + jsonInt(g.yEnd) + "," +
           jsonInt(g.zStart) + "," + jsonInt(g.zEnd) + "," + jsonInt(g.resolution) + "]";
}

// Fills `out` and, on the way, writes the values of the maps under folder/maps. When a map file
// fails it returns false at once, with `out` incomplete and the earlier map files still on disk.
bool mapsText(const HostModel& model, const std::string& folder, std::string& out, std::string& error) {
    out = "{\"mapCount\":" + jsonInt(std::int64_t(model.maps().size())) + ",\"creates\":" +
          jsonInt(model.createCount()) + ",\"deletes\":" + jsonInt(model.deleteCount()) + ",\"maps\":[";
    bool writeValues = canWriteMapFiles();
    // This creates `folder` as well when it is missing, even with no maps to write. Where map
    // files cannot be written the step is skipped, and the folder must exist already, since
    // writeFile creates none.
    if (writeValues) std::filesystem::create_directories(std::filesystem::u8path(folder + "/maps"));
    for (std::size_t i = 0; i < model.maps().size(); ++i) {
        const HostMap& m = *model.maps()[i];
        std::string values = "null";
        // Widening the first factor makes the whole product 64-bit: 2000 x 2000 x 2000 gives
        // 8000000000, which 32 bits cannot hold.
        std::int64_t voxels = std::int64_t(m.dims[0]) * m.dims[1] * m.dims[2];
        // A map with a zero dimension has no voxels and gets no file; its "values" stays null, as
        // it does in a build that cannot write map files.
        if (writeValues && voxels > 0) {
            // The path is kept relative to the report folder, so the folder can be moved. Its
            // number equals the entry's "index": map 3 is maps/3.nii.gz.
            std::string relative = "maps/" + std::to_string(i) + ".nii.gz";
            if (!writeMapFile(folder + "/" + relative, model.geometry(), m.dims[0], m.dims[1], m.dims[2],
                              m.values.data(), error))
                return false;
            values = jsonText(relative);
        }
        if (i > 0) out += ",";
        // Each float appears twice, as a readable number and as its bit pattern: 1.5 gives 1.5 and
        // 1069547520. The bits tell apart values whose text is the same, such as two different
        // NaNs.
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

std::string resultsText(const HostModel& model, const SessionRecord& session) {
    std::string out = "{\"objects\":" + jsonInt(session.objects) +
                      ",\"objectsDistinct\":" + jsonBool(session.objectsDistinct) +
                      ",\"objectsDestroyed\":" + jsonInt(session.objectsDestroyed) + ",\"locale\":" +
                      jsonText(session.locale) + ",\"decimalPoint\":" + jsonText(session.decimalPoint) +
                      ",\"logTabShows\":" +
                      jsonInt(model.logTabShows()) + ",\"redraws\":" + jsonInt(model.redrawCount()) +
                      ",\"vtcFileName\":" + jsonText(model.vtcHeader().fileName) + ",\"phantomSpikes\":";
    // An empty array means a generated VTC without spikes, null a VTC that was not generated.
    if (session.phantom) {
        out += "[";
        for (std::size_t i = 0; i < session.phantomSpikes.size(); ++i) {
            const PhantomSpike& s = session.phantomSpikes[i];
            out += (i > 0 ? ",{\"x\":" : "{\"x\":") + jsonInt(s.x) + ",\"y\":" + jsonInt(s.y) + ",\"z\":" +
                   jsonInt(s.z) + ",\"t\":" + jsonInt(s.t) + "}";
        }
        out += "]";
    } else {
        out += "null";
    }
    // The summary goes in unquoted, so runSummaryJson has to return a complete JSON value.
    out += ",\"summary\":" + runSummaryJson(session.summary) + ",\"countsNote\":" +
           (session.countsNote.empty() ? std::string("null") : jsonText(session.countsNote)) +
           ",\"temporalMaps\":" +
           (session.temporalMaps ? std::string("{\"mean\":\"temporal_mean.nii.gz\",\"sd\":\"temporal_sd.nii.gz\"}")
                                 : std::string("null")) +
           ",\"quicklook\":";
    // Null stands both for a picture nobody asked for and for one that was asked for but not
    // written.
    if (session.quicklookAsked && session.quicklook.written) {
        const QuicklookRecord& q = session.quicklook;
        out += "{\"file\":" + jsonText(session.quicklookFile) + ",\"width\":" + jsonInt(q.width) +
               ",\"height\":" + jsonInt(q.height) + ",\"counts\":" + jsonBool(q.counts) + "}";
    } else {
        out += "null";
    }
    out += ",\"messageBoxes\":[";
    for (std::size_t i = 0; i < model.messageBoxes().size(); ++i)
        out += (i > 0 ? "," : "") + jsonText(model.messageBoxes()[i]);
    out += "],\"runs\":[";
    for (std::size_t i = 0; i < session.runs.size(); ++i) {
        const RunRecord& r = session.runs[i];
        out += i > 0 ? ",\n" : "\n";
        out += "{\"object\":" + jsonInt(r.object) + ",\"available\":" + jsonBool(r.available) +
               ",\"executed\":" + jsonBool(r.executed);
        // The "fp" key is present only for runs that were checked; its absence says nothing about
        // the environment.
        if (r.fpChecked) {
            // Both control words must match in full. With mxcsr 8064 before and 8065 after,
            // "intact" is false.
            bool intact = r.fpSet.mxcsr == r.fpAfter.mxcsr && r.fpSet.x87Control == r.fpAfter.x87Control;
            out += ",\"fp\":{\"set\":" + fpJson(r.fpSet) + ",\"after\":" + fpJson(r.fpAfter) +
                   ",\"intact\":" + jsonBool(intact) + "}";
        }
        out += "}";
    }
    out += "]}\n";
    return out;
}

}  // namespace

// Line feeds inside an entry are not escaped, so one entry can span several lines of log.txt,
// unlike in the transcript.
std::string logTabText(const HostModel& model) {
    std::string out;
    for (const std::string& line : model.logLines()) out += utf8Text(line) + "\n";
    return out;
}

bool writeHostReport(const HostModel& model, const SessionRecord& session, const std::string& folder,
                     std::string& error) {
    std::string maps;
    if (!mapsText(model, folder, maps, error)) return false;
    // The && chain runs left to right and stops at the first failure, so results.json is begun
    // only once the other files are complete. Keep it last.
    return writeFile(folder + "/transcript.jsonl", transcriptText(model), error) &&
           writeFile(folder + "/log.txt", logTabText(model), error) &&
           writeFile(folder + "/maps.json", maps, error) &&
           writeFile(folder + "/results.json", resultsText(model, session), error);
}
