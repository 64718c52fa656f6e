// A phantom scan's folder, written through the output folder's claims like an input run's.
#include "command/products/phantom_folder.h"

#include <vector>

#include "command/folders/output_folder.h"
#include "command/products/pages/phantom_page.h"
#include "common/file_sink.h"
#include "common/json_text.h"
#include "nifti/map_writer.h"

namespace {

const char* const kImageFiles[4] = {"signal.nii.gz", "noise.nii.gz", "sfnr.nii.gz", "static_noise.nii.gz"};

bool claimInFolder(void* folder, const std::string& relative, std::string& error) {
    return static_cast<OutputFolder*>(folder)->claim(relative, error);
}

// One image of the slice as a one-slice volume where the slice lies in the file's grid.
bool writeImage(const FileSink& sink, const PhantomScan& scan, const char* name, const std::vector<double>& image,
                std::string& error) {
    VtcVolume like = scan.geometry;
    like.nz = 1, like.nt = 1;
    for (int row = 0; row < 3; ++row) {
        like.sform[row][3] += like.sform[row][2] * float(scan.slice);
    }
    // The quaternion form's offset moves with it: k along the third column of the sform.
    for (int row = 0; row < 3; ++row) like.qoffset[row] += scan.geometry.sform[row][2] * float(scan.slice);
    std::vector<float> values(image.begin(), image.end());
    return sink.claimOnly(name, error) && writeNiftiFloatVolume(sink.pathOf(name), like, values.data(), error, *sink.calls);
}

PhantomPage pageOf(const PhantomScan& scan) {
    PhantomPage page;
    page.name = scan.name;
    page.file = scan.path;
    page.acquired = scan.acquired;
    page.repetitionTime = scan.repetitionTime;
    page.repetitionTimeSource = scan.repetitionTimeSource;
    page.droppedVolumes = scan.droppedVolumes;
    page.volumes = scan.geometry.nt;
    page.slice = scan.slice;
    page.nx = scan.geometry.nx, page.ny = scan.geometry.ny;
    page.measures = &scan.measures;
    for (int i = 0; i < 4; ++i) page.imageFiles.push_back(kImageFiles[i]);
    page.record = kPhantomRecordName;
    return page;
}

}  // namespace

bool writePhantomFolder(const PhantomScan& scan, const std::string& folder, const std::string& out,
                        std::string& error) {
    OutputFolder output;
    if (!output.open(folder, scan.path, error, out)) return false;
    FileSink sink;
    sink.claim = &claimInFolder;
    sink.context = &output;
    sink.folder = folder;
    const PhantomMeasures& m = scan.measures;
    const std::vector<double>* images[4] = {&m.signal, &m.noise, &m.sfnr, &m.staticNoise};
    for (int i = 0; i < 4; ++i)
        if (!writeImage(sink, scan, kImageFiles[i], *images[i], error)) return false;
    if (!sink.write(kPhantomPageName, phantomPageHtml(pageOf(scan)), error) ||
        !sink.write(kPhantomRecordName, phantomScanJson(scan, kPhantomPageName, kImageFiles), error))
        return false;
    // Last: a folder without it is not a finished scan.
    const std::string results = "{\"tool\":\"qualmira phantom-qa\",\"file\":" + jsonText(scan.path) +
                                ",\"completed\":true,\"record\":" + jsonText(kPhantomRecordName) + "}\n";
    if (!sink.write("results.json", results, error)) return false;
    return output.commit(error);
}
