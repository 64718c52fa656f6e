// A phantom scan measured: read, volumes dropped, the central slice taken in double precision.
#include "command/measures/phantom_scan.h"

#include <cmath>
#include <vector>

#include "command/inputs/user_file.h"
#include "command/inputs/volume_drop.h"
#include "command/measures/run_summary.h"
#include "common/json_text.h"
#include "common/json_value.h"
#include "nifti/nifti_format.h"
#include "nifti/vtc_loader.h"

namespace {

// Upper limit handed to readBoundedFile for a sidecar: 1 MiB.
constexpr std::size_t kSidecarLimit = 1 << 20;

std::string sidecarPathOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "/" + niftiStem(name) + ".json";
}

// The acquisition time and repetition time of the sidecar, when there is one.
bool readSidecar(const std::string& path, PhantomScan& scan, std::string& error) {
    const std::string sidecar = sidecarPathOf(path);
    // A sidecar is optional: if this check reports a problem, the scan goes on with the header's
    // values. One that passes the check but cannot be read or parsed fails the whole scan.
    if (!inputFileProblem(sidecar, "").empty()) return true;
    std::string bytes;
    JsonValue root;
    if (!readBoundedFile(sidecar, kSidecarLimit, "the sidecar ", bytes, error)) return false;
    // `error` is still empty when the text parsed but its root is not an object, and that decides
    // the wording.
    if (!parseJson(bytes, root, error) || root.kind != JsonValue::Kind::object) {
        error = "cannot use the sidecar " + sidecar + ": " + (error.empty() ? "it is not a JSON object" : error);
        return false;
    }
    // The first key with a non-empty text wins, so the time alone is used only when no date and
    // time is given.
    for (const char* key : {"AcquisitionDateTime", "AcquisitionTime"}) {
        const JsonValue* value = root.member(key);
        if (value != nullptr && value->kind == JsonValue::Kind::string && !value->text.empty()) {
            scan.acquired = value->text;
            break;
        }
    }
    const JsonValue* tr = root.member("RepetitionTime");
    // Anything but a positive finite number is passed over, which leaves the header's repetition
    // time that measurePhantomScan set before this call.
    if (tr != nullptr && tr->kind == JsonValue::Kind::number && tr->number > 0.0 && std::isfinite(tr->number)) {
        scan.repetitionTime = tr->number;
        scan.repetitionTimeSource = "sidecar";
    }
    return true;
}

std::string jsonNumbers(const std::vector<double>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) out += (i > 0 ? "," : "") + jsonDouble(values[i]);
    return out + "]";
}

// `ok` is only ever cleared here, so a caller can run many lookups on one flag and test it once at
// the end. A failed lookup returns 0.0, which only the flag tells apart from a stored 0.
double numberOf(const JsonValue& root, const char* key, bool& ok) {
    const JsonValue* value = root.member(key);
    if (value == nullptr) {
        ok = false;
        return 0.0;
    }
    if (value->kind == JsonValue::Kind::number) return value->number;
    // The special values travel as texts.
    if (value->kind == JsonValue::Kind::string && (value->text == "NaN" || value->text == "Infinity" ||
                                                   value->text == "-Infinity"))
        return value->text == "NaN" ? std::nan("") : value->text == "Infinity" ? HUGE_VAL : -HUGE_VAL;
    ok = false;
    return 0.0;
}

// A missing key and a value of another kind both give an empty text, so the null phantomScanJson
// writes for an unknown acquisition time reads back as empty.
std::string textOf(const JsonValue& root, const char* key) {
    const JsonValue* value = root.member(key);
    return value != nullptr && value->kind == JsonValue::Kind::string ? value->text : std::string();
}

}  // namespace

bool measurePhantomScan(const std::string& path, std::int32_t dropVolumes, int roi, PhantomScan& scan,
                        std::string& error) {
    // Starts from a fresh record, so nothing of an earlier scan remains. `added` is thereby 0 and
    // is not set here; a caller has to set it afterwards.
    scan = PhantomScan();
    scan.path = path;
    const std::size_t slash = path.rfind('/');
    scan.name = niftiStem(slash == std::string::npos ? path : path.substr(slash + 1));
    VtcVolume volume;
    std::vector<PhantomSpike> none;
    if (!loadNiftiVtc(path, volume, error) || !dropLeadingVolumes(volume, dropVolumes, none, error)) return false;
    // The header's value goes in first, because readSidecar replaces it and its source only when
    // the sidecar has a usable one.
    scan.repetitionTime = volume.repetitionTime;
    scan.repetitionTimeSource = "header";
    if (!readSidecar(path, scan, error)) return false;
    scan.droppedVolumes = dropVolumes;
    scan.slice = volume.nz / 2;
    PhantomSlice slice;
    slice.nx = volume.nx, slice.ny = volume.ny, slice.volumes = volume.nt;
    slice.repetitionTime = scan.repetitionTime;
    const std::size_t plane = std::size_t(volume.nx) * std::size_t(volume.ny), nt = std::size_t(volume.nt);
    slice.values.resize(plane * nt);
    // Turns the layout round: the volume keeps each voxel's series together, the slice keeps each
    // volume's plane together. With a 64 x 64 plane and slice 15, voxel 5 has its series at (15 *
    // 4096 + 5) * nt = 61445 * nt, and its value in volume 2 goes to 2 * 4096 + 5 = 8197.
    for (std::size_t i = 0; i < plane; ++i) {
        const std::int16_t* series = volume.values.data() + (std::size_t(scan.slice) * plane + i) * nt;
        for (std::size_t t = 0; t < nt; ++t) slice.values[t * plane + i] = series[t];
    }
    // Emptied before `geometry` is copied, so the record carries the dimensions without the voxel
    // data.
    volume.values.clear();
    volume.values.shrink_to_fit();
    scan.geometry = volume;
    if (!measurePhantom(slice, roi, scan.measures, error)) {
        error = "cannot measure " + path + ": " + error;
        return false;
    }
    return true;
}

std::string phantomScanJson(const PhantomScan& scan, const std::string& page, const char* const images[4]) {
    const PhantomMeasures& m = scan.measures;
    std::vector<double> widths;
    for (int n = 1; n <= m.roiWidth; ++n) widths.push_back(n);
    // readPhantomHistoryRow looks up several of these keys by name, so renaming one here must be
    // matched there. `images` is taken in the order signal, noise, sfnr, static noise.
    return "{\"file\":" + jsonText(scan.path) + ",\"name\":" + jsonText(scan.name) +
           ",\"acquired\":" + (scan.acquired.empty() ? std::string("null") : jsonText(scan.acquired)) +
           ",\"added\":" + jsonInt(scan.added) + ",\"repetitionTime\":" + jsonDouble(scan.repetitionTime) +
           ",\"repetitionTimeFrom\":" + jsonText(scan.repetitionTimeSource) +
           ",\"droppedVolumes\":" + jsonInt(scan.droppedVolumes) + ",\"volumes\":" + jsonInt(scan.geometry.nt) +
           ",\"slice\":" + jsonInt(scan.slice) + ",\"roiWidth\":" + jsonInt(m.roiWidth) + ",\"centre\":[" +
           jsonInt(m.centreX) + "," + jsonInt(m.centreY) + "],\"roi\":[" + jsonInt(m.roi.x0) + "," + jsonInt(m.roi.x1) +
           "," + jsonInt(m.roi.y0) + "," + jsonInt(m.roi.y1) + "],\"roiVoxels\":" + jsonInt(m.roi.voxels()) +
           ",\"signal\":" + jsonDouble(m.roiSignal) + ",\"sfnr\":" + jsonDouble(m.roiSfnr) +
           ",\"staticNoiseVariance\":" + jsonDouble(m.staticNoiseVariance) +
           ",\"staticNoiseVolumes\":" + jsonInt(m.staticNoiseVolumes) + ",\"snr\":" + jsonDouble(m.snr) +
           ",\"roiMean\":" + jsonDouble(m.roiSeriesMean) + ",\"residualSd\":" + jsonDouble(m.residualSd) +
           ",\"percentFluctuation\":" + jsonDouble(m.percentFluctuation) + ",\"drift\":" + jsonDouble(m.drift) +
           ",\"rdc\":" + jsonDouble(m.rdc) + ",\"roiSeries\":" + jsonNumbers(m.roiSeries) +
           ",\"roiFit\":" + jsonNumbers(m.roiFit) + ",\"spectrum\":{\"frequencies\":" + jsonNumbers(m.frequencies) +
           ",\"amplitudes\":" + jsonNumbers(m.spectrum) + "},\"weisskoff\":{\"widths\":" + jsonNumbers(widths) +
           ",\"cv\":" + jsonNumbers(m.weisskoffCv) + ",\"ideal\":" + jsonNumbers(m.idealCv) +
           "},\"images\":{\"signal\":" + jsonText(images[0]) + ",\"noise\":" + jsonText(images[1]) +
           ",\"sfnr\":" + jsonText(images[2]) + ",\"staticNoise\":" + jsonText(images[3]) +
           "},\"page\":" + jsonText(page) + "}\n";
}

bool readPhantomHistoryRow(const std::string& json, PhantomHistoryRow& row, std::string& error) {
    JsonValue root;
    if (!parseJson(json, root, error)) return false;
    bool ok = root.kind == JsonValue::Kind::object;
    row.name = textOf(root, "name");
    row.acquired = textOf(root, "acquired");
    row.page = textOf(root, "page");
    row.added = std::int64_t(numberOf(root, "added", ok));
    row.volumes = std::int32_t(numberOf(root, "volumes", ok));
    row.signal = numberOf(root, "signal", ok);
    row.sfnr = numberOf(root, "sfnr", ok);
    row.snr = numberOf(root, "snr", ok);
    row.fluctuation = numberOf(root, "percentFluctuation", ok);
    row.drift = numberOf(root, "drift", ok);
    row.rdc = numberOf(root, "rdc", ok);
    // Each figure and a non-empty name are required, whereas acquired and page may be missing. On
    // failure `row` may be partly filled; its `folder` is left to the caller in either case.
    if (!ok || row.name.empty()) error = "it is not a phantom QA record";
    return ok && !row.name.empty();
}
