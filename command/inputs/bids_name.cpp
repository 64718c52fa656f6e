// The entities of a BIDS file name.
#include "command/inputs/bids_name.h"

#include "nifti/nifti_format.h"

// Splits a file name at underscores into key-value pairs and a suffix; a lookup walks the pairs in
// name order, so the first of a repeated key wins.
std::string BidsName::value(const std::string& key) const {
    for (const auto& entity : entities)
        if (entity.first == key) return entity.second;
    return {};
}

BidsName parseBidsName(const std::string& fileName) {
    BidsName name;
    const std::string stem = niftiStem(fileName);
    std::size_t start = 0;
    while (start <= stem.size()) {
        std::size_t end = stem.find('_', start);
        if (end == std::string::npos) end = stem.size();
        const std::string part = stem.substr(start, end - start);
        const std::size_t dash = part.find('-');
        // The split is at the first dash, so `acq-a-b` gives `acq` and `a-b`. A middle part
        // without a key is dropped.
        if (dash != std::string::npos && dash > 0) name.entities.push_back({part.substr(0, dash), part.substr(dash + 1)});
        else if (end == stem.size()) name.suffix = part;
        start = end + 1;
    }
    return name;
}
