// dataset_description.json in --out.
#include "command/products/dataset_description.h"

#include <sys/stat.h>

#include <algorithm>

#include "common/json_text.h"
#include "common/json_file.h"

namespace {

// Builds the text of dataset_description.json for a BIDS derivative and names the source datasets
// by their DOIs. For each input path sourceDatasetOf finds the dataset folder above it, datasetDoi
// reads that folder's own description, and datasetDescriptionText gathers the distinct DOIs. An
// input without a dataset, a description or a DOI adds nothing and raises no error.
constexpr const char kBidsVersion[] = "1.9.0";
constexpr std::size_t kDescriptionLimit = std::size_t(1) << 20;

bool isFile(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The DatasetDOI a dataset's description gives, or empty.
std::string datasetDoi(const std::string& dataset) {
    JsonValue value;
    std::string problem;
    // The reason for a failed read is dropped: an unreadable description counts as one without a
    // DOI.
    if (!readJsonObjectFile(dataset + "/dataset_description.json", kDescriptionLimit, value, problem)) return {};
    const JsonValue* doi = value.member("DatasetDOI");
    return doi != nullptr && doi->kind == JsonValue::Kind::string ? doi->text : std::string();
}

}  // namespace

std::string sourceDatasetOf(const std::string& inputPath) {
    std::size_t end = inputPath.rfind('/');
    // Climbs from the folder that holds the file, so the file's own name is not tested:
    // /data/ds/sub-01/func/sub-01_bold.nii tries func, then sub-01, and gives /data/ds.
    while (end != std::string::npos && end > 0) {
        const std::size_t start = inputPath.rfind('/', end - 1);
        if (start == std::string::npos) break;
        if (inputPath.compare(start + 1, 4, "sub-") == 0) {
            const std::string dataset = inputPath.substr(0, start);
            // The innermost sub- folder decides; with no description beside it the search ends
            // empty and goes no higher.
            return isFile(dataset + "/dataset_description.json") ? dataset : std::string();
        }
        end = start;
    }
    return {};
}

std::string datasetDescriptionText(const std::vector<std::string>& inputPaths) {
    std::vector<std::string> dois;
    for (const std::string& path : inputPaths) {
        const std::string dataset = sourceDatasetOf(path);
        const std::string doi = dataset.empty() ? std::string() : datasetDoi(dataset);
        // Runs of one dataset share its DOI, which is listed once, where first met.
        if (!doi.empty() && std::find(dois.begin(), dois.end(), doi) == dois.end()) dois.push_back(doi);
    }
    std::string out = "{\n\"Name\": \"Qualmira image-quality metrics\",\n\"BIDSVersion\": " + jsonText(kBidsVersion) +
                      ",\n\"DatasetType\": \"derivative\",\n\"GeneratedBy\": [{\"Name\": \"qualmira\", \"Version\": " +
                      jsonText(QUALMIRA_VERSION) + "}]";
    if (!dois.empty()) {
        out += ",\n\"SourceDatasets\": [";
        for (std::size_t i = 0; i < dois.size(); ++i) out += (i > 0 ? ", " : "") + std::string("{\"DOI\": ") + jsonText(dois[i]) + "}";
        out += "]";
    }
    return out + "\n}\n";
}
