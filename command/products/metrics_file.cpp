// The metrics file of an output folder.
#include "command/products/metrics_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "command/inputs/settings_in_force.h"
#include "command/inputs/user_paths.h"
#include "command/measures/slice_outliers.h"
#include "common/decimal_text.h"
#include "common/json_text.h"
#include "common/json_file.h"
#include "common/name_endings.h"
#include "hostlib/host_model.h"
#include "nifti/nifti_format.h"

namespace {

// Turns a run's record into the text of the metrics file, and reads the sidecar that may go into
// it. metricsFileText first gathers the metrics as name and value pairs together with the reasons
// for the undefined ones, then appends warnings, slice spikes, result, sidecar and provenance as
// finished JSON fragments. The report, its settings, input and result are reached through pointers
// followed without a check, so they must be set before the call. readSidecar is not called here:
// its `fields` are in the form that metricsFileText expects as `sidecar`.
constexpr const char kToolName[] = "qualmira run";
// A sidecar larger than this is not a sidecar.
constexpr std::size_t kSidecarLimit = std::size_t(1) << 20;

constexpr const char kNoMotionCorrection[] =
    "none: the metrics are computed on the values as read; MRIQC computes its own after motion correction, so "
    "they match these only on the same corrected data";

constexpr const char kAssessedRule[] =
    "the voxels the plug-in assesses: temporal mean above 100, by the plug-in's single-precision mean";

// An undefined metric still gets its member in `numbers`, as null, and its reason goes into
// `undefined` under the same name. The set of metric names is therefore the same whatever could be
// computed.
struct Members {
    MetricMembers numbers;
    std::vector<std::pair<std::string, std::string>> undefined;

    // The second half of the pair is finished JSON, so it is written later without quotes. With
    // `whole` the value is rounded to the nearest integer, halves away from zero (2.5 gives 3),
    // which needs a finite value within the 64-bit range.
    void add(const std::string& name, const Metric& m, bool whole = false) {
        if (m.defined) {
            numbers.push_back({name, whole ? jsonInt(std::int64_t(std::llround(m.value))) : shortestDecimal(m.value)});
        } else {
            numbers.push_back({name, "null"});
            undefined.push_back({name, m.reason});
        }
    }
    // The integer passes through a double on its way to add, which is exact up to 2^53. `value` is
    // ignored when `have` is false, so callers may pass a number that was never filled in.
    void count(const std::string& name, bool have, std::int64_t value, const std::string& reason) {
        add(name, have ? definedMetric(double(value)) : undefinedMetric(reason), true);
    }
};

// The pointer to member lets one check of haveMetrics cover each masked metric. When the metrics
// were computed, a single one may still be undefined and then brings its own reason.
Metric maskedOrMissing(const ProductRecord& p, Metric MaskedMetrics::*member) {
    return p.haveMetrics ? p.metrics.*member : undefinedMetric("there is not enough memory for it");
}

// The numbers the file holds, in alphabetical order, and the reasons for those it holds none of.
Members metricMembers(const HostModel& model, const MetricsFacts& facts) {
    const InputResult& r = *facts.report->result;
    const ProductRecord& p = r.products;
    const VtcVolume& g = model.geometry();
    Members m;
    // `numbers` keeps the order of these calls and nothing sorts it later, so a new metric has to
    // be added at its alphabetical place.
    m.add("aor", maskedOrMissing(p, &MaskedMetrics::aor));
    m.add("dummy_trs", p.dummyTrs, true);
    m.add("dvars_nstd", maskedOrMissing(p, &MaskedMetrics::dvarsNstd));
    m.add("dvars_std", maskedOrMissing(p, &MaskedMetrics::dvarsStd));
    m.add("dvars_vstd", maskedOrMissing(p, &MaskedMetrics::dvarsVstd));
    m.add("gcor", maskedOrMissing(p, &MaskedMetrics::gcor));
    // A specific note from the products wins over the general reason; it then explains each metric
    // below that depends on the plug-in's counts.
    const std::string noCounts = p.countsNote.empty() ? "the plug-in's counts were not read" : p.countsNote;
    const RunSummary& s = p.summary;
    const bool counts = p.haveSummary && s.haveCounts;
    std::int64_t outliers = 0;
    // Summed in 64 bits, as the total over many volumes can pass the range of int. The sum is made
    // even without counts; m.count then drops it.
    for (int c : p.volumes.outliers) outliers += c;
    m.count("qualmira_censored_volumes", counts && s.censoring, s.censoredVolumes,
            !facts.report->settings->censor ? "no --censor-above" : noCounts);
    // JSON has no NaN or infinity, so a mean that is not finite is written as null with a reason.
    m.add("qualmira_dvars_mean", p.haveSummary && std::isfinite(s.meanDvars)
                                     ? definedMetric(s.meanDvars)
                                     : undefinedMetric("no volume after the first, or no voxel with temporal mean above 100"));
    m.count("qualmira_mask_voxels", p.haveMetrics, p.metrics.voxels, "there is not enough memory for it");
    // Two causes, two reasons: with counts at hand only the mean itself can be missing, otherwise
    // the note on the counts applies.
    m.add("qualmira_outlier_fraction_mean", counts && std::isfinite(s.meanOutlierFraction)
                                                ? definedMetric(s.meanOutlierFraction)
                                                : undefinedMetric(counts ? "no voxel with temporal mean above 100" : noCounts));
    m.count("qualmira_outliers_total", counts && p.haveVolumes, outliers, noCounts);
    m.count("qualmira_spikes_total", counts, s.totalSpikes, noCounts);
    m.add("qualmira_tmean_mean", maskedOrMissing(p, &MaskedMetrics::meanOfMean));
    m.add("qualmira_tmean_median", maskedOrMissing(p, &MaskedMetrics::medianOfMean));
    m.add("qualmira_tmean_p05", maskedOrMissing(p, &MaskedMetrics::p05OfMean));
    m.add("qualmira_tmean_p95", maskedOrMissing(p, &MaskedMetrics::p95OfMean));
    m.add("qualmira_tmean_sd", maskedOrMissing(p, &MaskedMetrics::sdOfMean));
    m.add("qualmira_tsnr_detrended",
          p.haveSummary && s.haveTsnrDetrended
              ? definedMetric(s.medianTsnrDetrended)
              : undefinedMetric("no detrended TSNR map, or no voxel with a finite detrended TSNR"));
    m.add("qualmira_tsnr_median", p.haveSummary && s.haveTsnr
                                      ? definedMetric(s.medianTsnr)
                                      : undefinedMetric("no TSNR map, or no voxel with a finite TSNR"));
    m.count("qualmira_voxels_left_out", p.haveSummary && s.haveTsnr, s.tsnrLeftOut,
            "no TSNR map, or no voxel with a finite TSNR");
    // Taken from the header, before volumes are dropped: 200 volumes with 4 dropped still give 200
    // here. The number dropped is in the provenance settings.
    m.add("size_t", definedMetric(double(facts.headerVolumes)), true);
    m.add("size_x", definedMetric(double(g.nx)), true);
    m.add("size_y", definedMetric(double(g.ny)), true);
    m.add("size_z", definedMetric(double(g.nz)), true);
    // The header's, as MRIQC takes it, whatever a sidecar gives (that stays in bids_meta).
    m.add("spacing_tr", definedMetric(double(p.facts.repetition.header)));
    m.add("spacing_x", definedMetric(double(g.voxelSize[0])));
    m.add("spacing_y", definedMetric(double(g.voxelSize[1])));
    m.add("spacing_z", definedMetric(double(g.voxelSize[2])));
    m.add("tsnr", maskedOrMissing(p, &MaskedMetrics::tsnr));
    return m;
}

std::string maskJson(const ProductRecord& p) {
    const MaskUsed& mask = p.maskUsed;
    // Whatever is neither a file nor derivatives is written as assessed. The rule below makes the
    // same split, naming the mask file for the first two.
    const char* source = mask.source == MaskUsed::Source::file          ? "file"
                         : mask.source == MaskUsed::Source::derivatives ? "derivatives"
                                                                        : "assessed";
    std::string rule = mask.source == MaskUsed::Source::assessed ? std::string(kAssessedRule)
                                                                 : "the voxels of " + mask.file + " that are not 0";
    // The voxel count comes from the computed metrics, not from the mask record, so it is null
    // when they are missing even though the source and rule are known.
    return "{\"source\":" + jsonText(source) + ",\"file\":" + (mask.file.empty() ? "null" : jsonText(mask.file)) +
           ",\"rule\":" + jsonText(rule) + ",\"voxels\":" + (p.haveMetrics ? jsonInt(p.metrics.voxels) : "null") +
           ",\"note\":" + (mask.note.empty() ? "null" : jsonText(mask.note)) + "}";
}

std::string settingsJson(const ReportFacts& f) {
    const RunSettings& s = *f.settings;
    std::string plugin = "{";
    // The opening brace is one character, so a size above 1 means that a row is already there and
    // a comma is due. These values are written as JSON strings, unlike the numbers and booleans of
    // the command's own settings below.
    for (const auto& row : settingsRows(s.inForce))
        plugin += (plugin.size() > 1 ? "," : "") + jsonText(row.first) + ":" + jsonText(row.second);
    plugin += "}";
    // Without a threshold censor_above is null, so that a threshold of 0 stays distinct from none.
    std::string command = "{\"drop_volumes\":" + jsonInt(s.dropVolumes) + ",\"round\":" + jsonBool(s.round) +
                          ",\"censor_above\":" + (s.censor ? shortestDecimal(s.censorAbove) : "null") +
                          ",\"settings_file\":" + jsonBool(s.haveSettings) + "}";
    return "{\"plugin\":" + plugin + ",\"command\":" + command + "}";
}

std::string provenanceJson(const MetricsFacts& facts) {
    const ReportFacts& f = *facts.report;
    const std::string& path = f.input->path;
    std::string input = "{\"file\":" + (path.empty() ? std::string("null") : jsonText(path)) +
                        ",\"sha256\":" + (facts.inputDigest.empty() ? "null" : jsonText(facts.inputDigest));
    // The note appears only when there is one, while file and sha256 are always present, as null
    // if empty.
    if (!facts.digestNote.empty()) input += ",\"note\":" + jsonText(facts.digestNote);
    input += "}";
    return "{\"tool\":" + jsonText(kToolName) + ",\"version\":" + jsonText(QUALMIRA_VERSION) +
           ",\"settings\":" + settingsJson(f) + ",\"mask\":" + maskJson(f.result->products) + ",\"input\":" + input +
           ",\"motion_correction\":" + jsonText(kNoMotionCorrection) + "}";
}

// What the user was told about the run: the settings file's surprises, a threshold no value can
// pass, a mask not found, and what was left out.
std::string warningsJson(const ReportFacts& f) {
    std::vector<std::string> warnings;
    // Skips empty texts, so callers can pass a note without testing it, and repeats, which keep
    // their first place: A, B from the settings and then B, C from the notes give A, B, C.
    auto add = [&warnings](const std::string& w) {
        if (!w.empty() && std::find(warnings.begin(), warnings.end(), w) == warnings.end()) warnings.push_back(w);
    };
    const ProductRecord& p = f.result->products;
    for (const std::string& w : f.settings->settingsWarnings) add(w);
    if (p.haveSummary && p.summary.thresholdOutOfReach) add(thresholdOutOfReachNote(p.summary));
    add(p.maskUsed.note);
    for (const std::string& w : p.notes) add(w);
    std::string out = "[";
    for (std::size_t i = 0; i < warnings.size(); ++i) out += (i > 0 ? ", " : "") + jsonText(warnings[i]);
    return out + "]";
}

}  // namespace

// The test keeps the ending from being doubled: sub-01_bold gives sub-01_bold.json, and scan gives
// scan_bold.json.
std::string metricsFileName(const std::string& stem) {
    return endsWith(stem, "_bold") ? stem + ".json" : stem + "_bold.json";
}

std::string metricsFileText(const HostModel& model, const MetricsFacts& facts) {
    const Members members = metricMembers(model, facts);
    std::string out = "{\n";
    // Each member can end in a comma because others always follow; provenance, written
    // unconditionally at the end, is the one without.
    for (const auto& member : members.numbers) out += jsonText(member.first) + ": " + member.second + ",\n";
    out += "\"qualmira_undefined\": {";
    for (std::size_t i = 0; i < members.undefined.size(); ++i)
        out += (i > 0 ? ", " : "") + jsonText(members.undefined[i].first) + ": " + jsonText(members.undefined[i].second);
    const ProductRecord& p = facts.report->result->products;
    out += "},\n\"qualmira_warnings\": " + warningsJson(*facts.report) + ",\n\"qualmira_slice_spikes\": " +
           (p.haveSliceOutliers ? sliceSpikesJson(p.sliceSpikes) : std::string("[]")) + ",\n";
    out += "\"qualmira_result\": " + jsonText(resultText(*facts.report->result)) + ",\n";
    // The sidecar text goes in unquoted and must already be one complete JSON value. Without one
    // the member is left out, not set to null.
    if (!facts.sidecar.empty()) out += "\"bids_meta\": " + facts.sidecar + ",\n";
    return out + "\"provenance\": " + provenanceJson(facts) + "\n}\n";
}

// Both outputs are cleared first, so nothing from an earlier call remains. A false result with an
// empty note means there is nothing to report; with a note, a sidecar was found but not taken.
bool readSidecar(const std::string& inputPath, std::string& fields, std::string& note) {
    fields.clear();
    note.clear();
    if (inputPath.empty()) return false;
    const std::string path = niftiStem(inputPath) + ".json";
    struct stat info;
    // lstat looks at the entry itself, so a link whose target is gone counts as present and goes
    // on to the read below. With stat it would pass silently as no sidecar.
    if (::lstat(path.c_str(), &info) != 0) return false;  // none: nothing to say
    JsonValue value;
    std::string problem;
    if (!readJsonObjectFile(path, kSidecarLimit, value, problem)) {
        note = "the sidecar " + path + " is left out of bids_meta: " + problem;
        return false;
    }
    // The parsed value is written out anew, not the file's own bytes, so the layout of the sidecar
    // does not carry over into the metrics file.
    fields = jsonValueText(value);
    return true;
}
