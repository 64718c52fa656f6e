// The three map kinds, one row each: creating, configuring and releasing the maps walk this table.
#include "outputs/map_kinds.h"

#include "outputs/quality_maps.h"

namespace {

const MapKind kMapKinds[] = {
    {"TSNR", &QualityMapRequest::createTsnrMap, &QualityMapSet::tsnrMap, 40.0f, false, 200.0f, true, 1, 0, 0.5f, 1},
    {"Outliers (max stddev)", &QualityMapRequest::createOutlierMap, &QualityMapSet::outlierMap, 0.0f, true, 8.0f,
     false, 0, 0, 0.0f, 1},
    {"1+2 Lagged AutoCorrelation", &QualityMapRequest::createAutocorrMap, &QualityMapSet::autocorrMap, 0.3f, false,
     1.0f, false, 0, 0, 0.0f, 1},
};

}  // namespace

std::size_t mapKindCount() { return sizeof kMapKinds / sizeof kMapKinds[0]; }

const MapKind& mapKindAt(std::size_t i) { return kMapKinds[i]; }
