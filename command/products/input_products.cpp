// What the command makes of an input run beside the host's records.
#include "command/products/input_products.h"

#include <sys/stat.h>

#include "command/measures/carpet_detrend.h"
#include "command/measures/carpet_scores.h"
#include "command/products/data_dictionary.h"
#include "command/measures/data_pass.h"
#include "series/detrended_tsnr.h"
#include "outputs/outlier_report.h"
#include "hostlib/host_model.h"
#include "common/decimal_text.h"
#include "common/json_text.h"
#include "text/message_texts.h"
#include "common/whole_file.h"

namespace {

// The slices with the most outliers that the mosaics always show.
constexpr int kOutlierSlicesShown = 3;

std::string jsonInts(const std::vector<int>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) out += (i > 0 ? "," : "") + jsonInt(values[i]);
    return out + "]";
}

// Compares whole lines: a message with anything added before or after it is not found.
bool logHas(const HostModel& model, const char* text) {
    for (const std::string& line : model.logLines())
        if (line == text) return true;
    return false;
}

// The counts the plug-in wrote in this input run (the folder is new: any CSV file in it is the
// plug-in's), or why there are none.
bool readInputCounts(const HostModel& model, bool executed, VolumeCounts& counts, std::string& note) {
    char path[kPathBufferSize];
    struct stat info;
    if (!deriveCsvPath(model.vtcHeader(), path) || ::stat(path, &info) != 0) {
        // The log is asked first, so a failed open or write is given as the reason even when the
        // run also ended early. Only a run that executed without either message is put down to the
        // switched-off option.
        if (logHas(model, message::csvOpenFailed) || logHas(model, message::csvWriteFailed))
            note = "no counts: the plug-in could not write its CSV file";
        else if (!executed)
            note = "no counts: the run ended before the plug-in wrote its CSV file";
        else
            note = "no counts: the plug-in wrote no CSV file (WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE is off)";
        return false;
    }
    std::string error;
    // A file that is there but cannot be read as counts for this number of volumes leaves the run
    // without counts and passes on the reader's reason.
    if (!readCountCsv(path, model.geometry().nt, counts, error)) {
        note = "no counts: " + error;
        return false;
    }
    return true;
}

bool writeTemporalMaps(const HostModel& model, const DataPass& pass, const FileSink& sink, std::string& error) {
    const VtcVolume& g = model.geometry();
    const std::int32_t dims[3] = {g.nx, g.ny, g.nz};
    // The second map is not tried once the first has failed, so `error` tells of the map that
    // failed.
    return writeGridValues(sink, "temporal_mean.nii.gz", model, dims, pass.mean.data(), error, "temporal mean") &&
           writeGridValues(sink, "temporal_sd.nii.gz", model, dims, pass.sd.data(), error,
                           "temporal standard deviation");
}

// The measures of every volume and, when asked for, the censoring file.
bool writeVolumeFiles(const ProductRequest& request, const FileSink& sink, ProductRecord& record,
                      std::string& error) {
    record.volumesFile = request.name + "_volumes.tsv";
    // The dictionary is made from the columns of this very text, so the two files cannot disagree
    // about which columns there are.
    const std::string table = volumesTsvText(record.volumes);
    if (!sink.write(record.volumesFile, table, error) ||
        !sink.write(dictionaryNameOf(record.volumesFile), dataDictionaryText(tsvColumns(table)), error))
        return false;
    if (!request.facts.censor) return true;
    if (!record.volumes.censoring) {
        // Censoring rests on the plug-in's counts, so the note gives the reason those are missing.
        // This is no failure: censorFile stays empty, which censorJson reports as a null file.
        record.notes.push_back(request.name + "_censor.1D is not written: " + record.countsNote);
        return true;
    }
    record.censorFile = request.name + "_censor.1D";
    return sink.write(record.censorFile, censorText(record.volumes), error);
}

// The detrended TSNR of the voxels the plug-in assesses, and its median beside the plain one.
void measureDetrended(const HostModel& model, const DataPass& pass, const ProductRequest& request,
                      ProductRecord& record) {
    const VtcVolume& v = model.volume();
    const std::int64_t voxels = std::int64_t(v.nx) * v.ny * v.nz;
    // A series without voxels or volumes gets neither a map nor a note.
    if (v.nt < 1 || voxels < 1) return;
    if (!detrendedTsnr(v.values.data(), voxels, v.nt, pass.assessed.data(), request.detrendOrder,
                       *request.workers, record.detrendedTsnr)) {
        record.notes.push_back(std::string(kDetrendedMapName) + " is not written: there is not enough memory for it");
        return;
    }
    // The map stands without a summary; only its median needs one to be stored in. That is why
    // writeInputProducts calls this after summarizeRun.
    if (!record.haveSummary) return;
    RunSummary& s = record.summary;
    std::int64_t used = 0, leftOut = 0;
    s.detrendOrder = request.detrendOrder;
    // A median over no voxels is no value, so the flag also needs at least one voxel used, and the
    // group table then leaves the cell empty.
    s.haveTsnrDetrended = finiteMedian(record.detrendedTsnr, pass.assessed, pass.assessedVoxels,
                                       s.medianTsnrDetrended, used, leftOut) && used > 0;
}

// The image-quality metrics over the mask asked for, else over the voxels the plug-in assesses.
void measureRunMetrics(const HostModel& model, const ProductRequest& request, const std::vector<std::uint8_t>* assessed,
                       ProductRecord& record) {
    record.maskUsed = request.maskUsed;
    record.dummyTrs = leadingNonSteadyVolumes(request.globalSignal);
    // A mask asked for serves even when the data pass failed. The assessed voxels come from that
    // pass, so with neither of them the mask is null and the metrics are given up with a note.
    const std::vector<std::uint8_t>* mask = request.metricsMask != nullptr ? &request.metricsMask->inside : assessed;
    record.haveMetrics = mask != nullptr &&
                         measureMaskedMetrics(model.volume(), *mask, *request.workers, record.metrics);
    if (!record.haveMetrics) record.notes.push_back("no image-quality metrics: there is not enough memory for them");
}

}  // namespace

// Needs the record that writeInputProducts has filled. No detrended values means there is no map
// to write, which counts as success.
bool writeDetrendedMap(const HostModel& model, const FileSink& sink, const ProductRecord& record, std::string& error) {
    if (record.detrendedTsnr.empty()) return true;
    const VtcVolume& g = model.geometry();
    const std::int32_t dims[3] = {g.nx, g.ny, g.nz};
    // The host's records made the folder when it holds a map of voxels.
    bool folderMade = false;
    // The product is taken in 64 bits because three dimensions can exceed the range of an int. A
    // map with a dimension of 0 does not count.
    for (const auto& map : model.maps()) folderMade = folderMade || std::int64_t(map->dims[0]) * map->dims[1] * map->dims[2] > 0;
    // With no such map the folder is claimed here, before the file is written.
    if (!folderMade && !sink.claimOnly("maps/", error)) return false;
    return writeGridValues(sink, kDetrendedMapName, model, dims, record.detrendedTsnr.data(), error,
                           "TSNR after removing each voxel's slow trend (Legendre order " +
                               std::to_string(record.summary.detrendOrder) + ")");
}

// Makes the run's products in order of need: the data pass, the plug-in's counts, the volumes with
// their summary, the detrended TSNR, the slices, the metrics and last the picture. False means a
// file or the picture failed, with `error` set by the call that failed. A measure that could not
// be made is told in the notes or the shortfall instead, and the later steps go on without it.
bool writeInputProducts(const HostModel& model, const ProductRequest& request, const FileSink& sink,
                        ProductRecord& record, std::string& error) {
    record.facts = request.facts;
    DataPass pass;
    const bool havePass = passOverData(model.volume(), request.temporalMaps, *request.workers, pass, request.loadSums);
    // The pass was the last use of these sums, so the caller's object is emptied whether the pass
    // succeeded or not. It holds nothing of this input afterwards.
    if (request.loadSums != nullptr) *request.loadSums = LoadSums();
    if (request.temporalMaps) {
        if (!havePass) {
            // Maps the request asked for go into the shortfall; products made for any run, such as
            // the volumes' table, are told in the notes when they are missing.
            record.shortfall = "there is not enough memory for the temporal mean and standard deviation maps";
        } else {
            if (!writeTemporalMaps(model, pass, sink, error)) return false;
            record.temporalMaps = true;
        }
    }
    // Refers into the record, so the counts outlive this function and the picture can point at
    // them.
    VolumeCounts& counts = record.counts;
    const bool haveCounts = readInputCounts(model, request.executed, counts, record.countsNote);
    record.haveCounts = haveCounts;
    // Volumes can be measured without the plug-in's counts, which are then passed as null.
    // Censoring is asked for only when there are counts to judge by.
    record.haveVolumes = havePass && measureVolumes(pass, model.geometry().nt, haveCounts ? &counts : nullptr,
                                                    request.facts.censor && haveCounts, request.facts.censorAbove, record.volumes);
    if (record.haveVolumes) {
        if (!writeVolumeFiles(request, sink, record, error)) return false;
        // Uses the volumes just measured, so it has to follow measureVolumes; measureDetrended
        // later adds its median to this summary.
        record.haveSummary = summarizeRun(model, pass.assessed, record.volumes, request.droppedVolumes,
                                          request.executed, request.maxDeviation, record.summary);
        const std::string reach = thresholdOutOfReachNote(record.summary);
        if (record.haveSummary && !reach.empty()) record.notes.push_back(reach);
    } else {
        record.notes.push_back(request.name + "_volumes.tsv is not written: there is not enough memory for it");
        // A shortfall already set for the temporal maps is kept, so the first one is what the
        // record tells.
        if (request.facts.censor && record.shortfall.empty())
            record.shortfall = "there is not enough memory for " + request.name + "_censor.1D";
    }
    if (havePass)
        measureDetrended(model, pass, request, record);
    else
        record.notes.push_back(std::string(kDetrendedMapName) + " is not written: there is not enough memory for it");
    if (!record.haveSummary) record.notes.push_back("no summary: there is not enough memory for it");
    // The carpet's scores give the outliers per slice, wanted with or without the picture.
    CarpetScores carpet;
    // Rows of scores are needed for the picture alone, so the limit is 0 without one; the counts
    // per slice are wanted either way.
    const bool haveCarpet = havePass && computeCarpetScores(model.volume(), pass.assessed, request.maxDeviation,
                                                            request.quicklook ? kCarpetRowLimit : 0, *request.workers,
                                                            carpet);
    if (haveCarpet) {
        record.haveSliceOutliers = true;
        // Copied into the record, since `carpet` ends with this function while the record goes on
        // to the JSON fields.
        record.sliceOutliers = carpet.sliceOutliers;
        record.outlierSlices = slicesWithMostOutliers(carpet.sliceOutliers, kOutlierSlicesShown);
        record.bySlice = carpet.bySliceAndVolume;
        record.sliceSpikes = flagSliceSpikes(record.bySlice);
        record.slicesFile = request.name + "_slices.tsv";
        const std::string slices = slicesTsvText(record.bySlice);
        // The slices' own table name picks the entries for columns that mean something else here
        // than in the other tables.
        if (!sink.write(record.slicesFile, slices, error) ||
            !sink.write(dictionaryNameOf(record.slicesFile), dataDictionaryText(tsvColumns(slices), kSlicesTable), error))
            return false;
    } else {
        record.notes.push_back(request.name + "_slices.tsv is not written: there is not enough memory for it");
    }
    // Stands before the return for runs without a picture, so the metrics are measured with or
    // without one.
    measureRunMetrics(model, request, havePass ? &pass.assessed : nullptr, record);
    if (!request.quicklook) return true;
    if (!havePass) {
        record.quicklookSkipped = true;
        record.quicklook.note = std::string(kQuicklookName) + " is not drawn: there is not enough memory for it";
    } else {
        // Holds pointers to the pass, the counts, the carpet and the record's slices, so all of
        // these must stay in place until the picture is written.
        InputPicture picture;
        picture.title = request.title;
        picture.workers = request.workers;
        picture.mean = &pass.mean;
        picture.counts = haveCounts ? &counts : nullptr;
        picture.missingCountsNote = record.countsNote;
        picture.keepSlices = request.keepSlices;
        // The carpet is drawn detrended; the counts above came from the plug-in's own z-scores.
        std::vector<float> detrended;
        // Needs the voxels that the scores chose, so it runs only after those succeeded. If either
        // step fails the picture is still drawn, with a note in the carpet's place.
        if (haveCarpet && detrendedCarpetRows(model.volume(), carpet.voxels, request.detrendOrder, detrended, request.workers)) {
            // Puts the detrended rows where the picture looks for them. The slices' counts were
            // copied to the record before this, so they still rest on the earlier scores.
            carpet.scores.swap(detrended);
            picture.carpet = &carpet;
            picture.slices = &record.bySlice;
            picture.sliceSpikes = record.sliceSpikes;
            picture.detrendOrder = request.detrendOrder;
            picture.outlierSlices = record.outlierSlices;
            // After the slices asked for: an artifact confined to one slice is never skipped.
            picture.keepSlices.insert(picture.keepSlices.end(), record.outlierSlices.begin(),
                                      record.outlierSlices.end());
        } else {
            picture.missingCarpetNote = "no carpet: there is not enough memory for it";
        }
        PictureOutcome outcome = writeInputQuicklook(sink, picture, model, record.quicklook, error);
        // Only a failed picture ends the products with an error. A skipped one is marked in the
        // record, and its note is passed on below.
        if (outcome == PictureOutcome::failed) return false;
        record.quicklookSkipped = outcome == PictureOutcome::skipped;
        if (record.quicklook.written) record.quicklookFile = sink.pathOf(kQuicklookName);
    }
    // Covers both ways to lose the picture, no data pass and a skipped drawing, as well as a
    // picture that was written with a remark.
    if (!record.quicklook.note.empty()) record.notes.push_back(record.quicklook.note);
    return true;
}

namespace {

std::string volumesJson(const ProductRecord& r) {
    if (!r.haveVolumes) return "null";
    return "{\"file\":" + jsonText(r.volumesFile) + ",\"assessedVoxels\":" + jsonInt(r.volumes.assessedVoxels) + "}";
}

// Three cases are kept apart: null when censoring was not asked for, an object with a null file
// when it was asked for but not written, and the full list otherwise.
std::string censorJson(const ProductRecord& r) {
    if (!r.facts.censor) return "null";
    std::string out = "{\"above\":" + jsonDouble(r.facts.censorAbove) + ",\"file\":";
    if (r.censorFile.empty()) return out + "null,\"censored\":null,\"censoredVolumes\":null}";
    out += jsonText(r.censorFile) + ",\"censored\":" + jsonInt(r.volumes.censored) + ",\"censoredVolumes\":[";
    bool first = true;
    for (std::size_t t = 0; t < r.volumes.keep.size(); ++t) {
        if (r.volumes.keep[t] != 0) continue;
        // Volumes are numbered from 1 here: keep values of 1, 0, 1, 0 give [2,4].
        out += (first ? "" : ",") + jsonInt(std::int64_t(t) + 1);
        first = false;
    }
    return out + "]}";
}

// Starts with a comma, as the text is joined to fields before it. The values keep the same brief
// wording as the group table.
std::string inputJson(const ProductRecord& r) {
    std::string out = ",\"scaling\":";
    const InputFacts& f = r.facts;
    out += f.scaled ? "{\"slope\":" + jsonDouble(f.slope) + ",\"intercept\":" + jsonDouble(f.intercept) +
                          ",\"applied\":" + jsonBool(f.scalingApplied) + "}"
                    : std::string("null");
    out += ",\"values\":" + jsonText(valuesUsedText(f, true));
    const RepetitionTimes& tr = f.repetition;
    out += ",\"repetitionTime\":{\"seconds\":" + jsonDouble(tr.seconds) + ",\"from\":" +
           jsonText(tr.fromSidecar ? "sidecar" : "header") + ",\"header\":" + jsonDouble(double(tr.header)) +
           ",\"sidecarFile\":" + (tr.fromSidecar ? jsonText(tr.sidecarFile) : std::string("null")) + "}";
    out += ",\"rounding\":";
    // A count of 0 means that rounding applied and changed nothing; null means that neither
    // rounding nor scaling took place.
    out += f.rounding || f.scalingApplied ? "{\"roundedValues\":" + jsonInt(std::int64_t(f.roundedValues)) + "}"
                                          : std::string("null");
    return out;
}

}  // namespace

namespace {

// A header's field: NIfTI-1 holds floats, shown as the float they are.
std::string fieldText(double value) {
    const auto single = static_cast<float>(value);
    // A value that survives the trip through float is printed as one, so a slope stored as the
    // float nearest 0.1 does not show as 0.10000000149011612. Any other value keeps its full
    // double.
    return static_cast<double>(single) == value ? shortestDecimal(single) : shortestDecimal(value);
}

}  // namespace

std::string repetitionTimeText(const RepetitionTimes& tr) {
    if (!tr.fromSidecar) return shortestDecimal(double(tr.header)) + " s (the header's)";
    std::string text = shortestDecimal(tr.seconds) + " s (RepetitionTime of " + tr.sidecarFile + ")";
    // The header's time is added only when it differs: a sidecar of 2 s beside a header of 2.5 s
    // names both, while 2 s in both names the sidecar's alone.
    if (tr.seconds != double(tr.header)) text += "; the header says " + shortestDecimal(double(tr.header)) + " s";
    return text;
}

std::string valuesUsedText(const InputFacts& f, bool brief) {
    // The brief form is one of three fixed words or phrases without a tab or line end, so the
    // group table can use it as a cell as it is.
    if (brief) return !f.scaled ? "stored" : f.scalingApplied ? "physical" : "stored, not scaled";
    const std::string scaling = fieldText(f.slope) + " x stored + " + fieldText(f.intercept);
    // Whether the file sets a scaling is asked before whether it was applied, since an unscaled
    // file has no slope or intercept worth showing.
    if (!f.scaled) return "as stored (the file sets no scaling)";
    if (!f.scalingApplied) return "stored: the file's scaling (" + scaling + ") not applied (--no-scaling)";
    const std::uint64_t n = f.roundedValues;
    return "physical: " + scaling + ", rounded to whole numbers (" + std::to_string(n) + " value" +
           (n == 1 ? "" : "s") + " changed, each by at most 0.5)";
}

// Gives a run of fields, starting with a comma, to be placed inside an object that already has a
// member. Most products that are missing appear as null, so a reader finds the key either way.
std::string productFieldsJson(const ProductRecord& r) {
    std::string out = ",\"summary\":" + (r.haveSummary ? runSummaryJson(r.summary) : std::string("null")) +
                      ",\"countsNote\":" + (r.countsNote.empty() ? std::string("null") : jsonText(r.countsNote)) +
                      inputJson(r) + ",\"volumes\":" + volumesJson(r) + ",\"censor\":" + censorJson(r) +
                      ",\"temporalMaps\":" +
                      (r.temporalMaps ? std::string("{\"mean\":\"temporal_mean.nii.gz\",\"sd\":\"temporal_sd.nii.gz\"}")
                                      : std::string("null")) +
                      ",\"quicklook\":";
    if (r.quicklook.written) {
        const QuicklookRecord& q = r.quicklook;
        // carpetOf in group_report.cpp looks up width, height and the carpet's members by these
        // names, so a change of name has to be made in both places.
        out += "{\"file\":" + jsonText(r.quicklookFile) + ",\"width\":" + jsonInt(q.width) +
               ",\"height\":" + jsonInt(q.height) + ",\"counts\":" + jsonBool(q.counts) +
               ",\"slices\":" + jsonInts(q.slices) + ",\"carpet\":";
        // A picture can be written without a carpet; no rows then means null here, and the index
        // shows no thumbnail for the run.
        if (q.carpetRows > 0) {
            out += "{\"rows\":" + jsonInt(q.carpetRows) + ",\"left\":" + jsonInt(q.carpet.left) +
                   ",\"top\":" + jsonInt(q.carpet.top) + ",\"columnWidth\":" + jsonInt(q.carpet.columnWidth) +
                   ",\"rowHeight\":" + jsonInt(q.carpet.rowHeight) + "}";
        } else {
            out += "null";
        }
        out += ",\"sliceMap\":";
        if (q.sliceMap) {
            const QuicklookCarpetPlace& m = q.sliceMapPlace;
            out += "{\"left\":" + jsonInt(m.left) + ",\"top\":" + jsonInt(m.top) + ",\"columnWidth\":" +
                   jsonInt(m.columnWidth) + ",\"rowHeight\":" + jsonInt(m.rowHeight) + "}";
        } else {
            out += "null";
        }
        out += "}";
    } else {
        out += "null";
    }
    // This key is present only for a picture that was skipped; one that was not asked for leaves
    // just the null above.
    if (r.quicklookSkipped) out += ",\"quicklookNote\":" + jsonText(r.quicklook.note);
    out += ",\"slices\":";
    out += r.slicesFile.empty() ? std::string("null")
                                : "{\"file\":" + jsonText(r.slicesFile) + ",\"sliceSpikes\":" +
                                      sliceSpikesJson(r.sliceSpikes) + "}";
    out += ",\"tsnrDetrended\":";
    // Tests the same vector as writeDetrendedMap, so the file is named under the condition on
    // which that function writes it.
    out += r.detrendedTsnr.empty() ? std::string("null")
                                   : "{\"file\":" + jsonText(kDetrendedMapName) + ",\"order\":" +
                                         jsonInt(r.summary.detrendOrder) + "}";
    out += ",\"sliceOutliers\":";
    if (r.haveSliceOutliers) {
        out += "[";
        // The place in the list is the slice's index, counted from 0, so slices without outliers
        // keep their entry.
        for (std::size_t z = 0; z < r.sliceOutliers.size(); ++z) out += (z > 0 ? "," : "") + jsonInt(r.sliceOutliers[z]);
        out += "],\"outlierSlices\":" + jsonInts(r.outlierSlices);
    } else {
        out += "null";
    }
    return out;
}
