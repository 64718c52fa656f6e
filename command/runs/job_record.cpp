// A run's result as lines of text between processes.
#include "command/runs/job_record.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>

#include "common/decimal_text.h"
#include "common/line_escape.h"

namespace {

// NaN travels as "nan", which the reading side's from_chars takes back.
std::string realText(double value) { return std::isnan(value) ? std::string("nan") : shortestDecimal(value); }

// Reads the field `name` as a number of out's own type, so the type of the result's member sets
// the range accepted. False when the field is missing, empty, out of range or not a number from
// end to end. A false return can still have changed `out`: "12x" stores 12 before the leftover "x"
// is noticed.
template <typename Number>
bool readNumber(const std::map<std::string, std::string>& fields, const char* name, Number& out) {
    auto at = fields.find(name);
    if (at == fields.end()) return false;
    const char* first = at->second.data();
    const char* last = first + at->second.size();
    auto result = std::from_chars(first, last, out);
    // Both tests are needed: from_chars reports success for "12x" too, and only the end pointer
    // shows that it stopped at the "x".
    return result.ec == std::errc() && result.ptr == last;
}

// A flag is a number that must be 0 or 1; with "2" or a missing field this returns false and
// leaves `out` as it was.
bool readFlag(const std::map<std::string, std::string>& fields, const char* name, bool& out) {
    int value = 0;
    if (!readNumber(fields, name, value) || (value != 0 && value != 1)) return false;
    out = value == 1;
    return true;
}

}  // namespace

// Writes one "name=value" line per field and closes with "end". decodeJobRecord requires each name
// written here, so a field added, renamed or removed must change in both functions. The label,
// folder, map files and notes are not written.
std::string encodeJobRecord(const InputResult& r) {
    const RunSummary& s = r.products.summary;
    std::string out;
    auto add = [&out](const char* name, const std::string& value) { out += std::string(name) + "=" + value + "\n"; };
    // The status travels as its enumerator's number, so writer and reader must agree on the order
    // of InputStatus.
    add("status", std::to_string(int(r.status)));
    // Free text is escaped because the reader splits at newlines: a raw one would cut the value
    // short and leave its rest as a line of its own.
    add("reason", escapedLine(r.reason));
    add("haveRecords", r.haveRecords ? "1" : "0");
    add("haveSummary", r.products.haveSummary ? "1" : "0");
    add("csvName", escapedLine(r.csvName));
    add("metricsFile", escapedLine(r.metricsFile));
    add("quicklook", r.products.quicklook.written ? "1" : "0");
    for (int i = 0; i < 4; ++i) add(("dim" + std::to_string(i)).c_str(), std::to_string(s.dims[i]));
    add("droppedVolumes", std::to_string(s.droppedVolumes));
    add("brightVoxels", std::to_string(s.brightVoxels));
    add("haveTsnr", s.haveTsnr ? "1" : "0");
    add("medianTsnr", realText(s.medianTsnr));
    add("tsnrVoxels", std::to_string(s.tsnrVoxels));
    add("tsnrLeftOut", std::to_string(s.tsnrLeftOut));
    add("haveTsnrDetrended", s.haveTsnrDetrended ? "1" : "0");
    add("medianTsnrDetrended", realText(s.medianTsnrDetrended));
    add("detrendOrder", std::to_string(s.detrendOrder));
    add("haveCounts", s.haveCounts ? "1" : "0");
    add("volumesWithOutliers", std::to_string(s.volumesWithOutliers));
    add("totalSpikes", std::to_string(s.totalSpikes));
    add("meanOutlierFraction", realText(s.meanOutlierFraction));
    add("meanDvars", realText(s.meanDvars));
    add("censoring", s.censoring ? "1" : "0");
    add("censoredVolumes", std::to_string(s.censoredVolumes));
    add("completed", s.completed ? "1" : "0");
    add("haveTsnrMap", s.haveTsnrMap ? "1" : "0");
    add("largestPossibleZ", realText(s.largestPossibleZ));
    add("maxDeviation", realText(s.maxDeviation));
    add("thresholdOutOfReach", s.thresholdOutOfReach ? "1" : "0");
    const InputFacts& f = r.products.facts;
    add("scaled", f.scaled ? "1" : "0");
    add("scalingApplied", f.scalingApplied ? "1" : "0");
    add("slope", realText(f.slope));
    add("intercept", realText(f.intercept));
    add("rounding", f.rounding ? "1" : "0");
    add("roundedValues", std::to_string(f.roundedValues));
    // The closing line lets the reader tell a whole record from one cut short.
    return out + "end\n";
}

// Collects the lines by name first, then converts them, so their order does not matter, unknown
// names are ignored and the last of a repeated name wins. On false, `r` may be partly filled and
// should not be used; members the record does not carry keep the caller's values.
bool decodeJobRecord(const std::string& text, InputResult& r) {
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    bool ended = false;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without its newline may be cut off, so it is dropped; `ended` then stays
        // false and the record is refused.
        if (end == std::string::npos) break;
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line == "end") {
            ended = true;
            break;
        }
        // Split at the first equals sign, so a value may hold more of them: "reason=a=b" gives the
        // name "reason" and the value "a=b".
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) return false;
        fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    RunSummary& s = r.products.summary;
    int status = 0;
    // The chain stops at the first field that fails. The upper bound takes InputStatus::error as
    // the last status: one added after it would be refused here. The texts are only checked for
    // presence, since an empty reason or file name is valid.
    bool ok = ended && readNumber(fields, "status", status) && status >= 0 && status <= int(InputStatus::error) &&
              fields.count("reason") != 0 && fields.count("metricsFile") != 0 && readFlag(fields, "haveRecords", r.haveRecords) &&
              readFlag(fields, "haveSummary", r.products.haveSummary) && fields.count("csvName") != 0 &&
              readFlag(fields, "quicklook", r.products.quicklook.written) && readNumber(fields, "dim0", s.dims[0]) &&
              readNumber(fields, "dim1", s.dims[1]) && readNumber(fields, "dim2", s.dims[2]) &&
              readNumber(fields, "dim3", s.dims[3]) && readNumber(fields, "droppedVolumes", s.droppedVolumes) &&
              readNumber(fields, "brightVoxels", s.brightVoxels) && readFlag(fields, "haveTsnr", s.haveTsnr) &&
              readNumber(fields, "medianTsnr", s.medianTsnr) && readNumber(fields, "tsnrVoxels", s.tsnrVoxels) &&
              readNumber(fields, "tsnrLeftOut", s.tsnrLeftOut) &&
              readFlag(fields, "haveTsnrDetrended", s.haveTsnrDetrended) &&
              readNumber(fields, "medianTsnrDetrended", s.medianTsnrDetrended) &&
              readNumber(fields, "detrendOrder", s.detrendOrder) && readFlag(fields, "haveCounts", s.haveCounts) &&
              readNumber(fields, "volumesWithOutliers", s.volumesWithOutliers) &&
              readNumber(fields, "totalSpikes", s.totalSpikes) &&
              readNumber(fields, "meanOutlierFraction", s.meanOutlierFraction) &&
              readNumber(fields, "meanDvars", s.meanDvars) && readFlag(fields, "censoring", s.censoring) &&
              readNumber(fields, "censoredVolumes", s.censoredVolumes) && readFlag(fields, "completed", s.completed);
    InputFacts& f = r.products.facts;
    ok = ok && readFlag(fields, "haveTsnrMap", s.haveTsnrMap) &&
         readNumber(fields, "largestPossibleZ", s.largestPossibleZ) &&
         readNumber(fields, "maxDeviation", s.maxDeviation) &&
         readFlag(fields, "thresholdOutOfReach", s.thresholdOutOfReach) && readFlag(fields, "scaled", f.scaled) &&
         readFlag(fields, "scalingApplied", f.scalingApplied) && readNumber(fields, "slope", f.slope) &&
         readNumber(fields, "intercept", f.intercept) && readFlag(fields, "rounding", f.rounding) &&
         readNumber(fields, "roundedValues", f.roundedValues);
    if (!ok) return false;
    // The cast is reached only after the range check above.
    r.status = InputStatus(status);
    r.reason = unescapedLine(fields["reason"]);
    r.csvName = unescapedLine(fields["csvName"]);
    r.metricsFile = unescapedLine(fields["metricsFile"]);
    return true;
}
