// Creating, naming and configuring the quality maps in the host.
#pragma once

#include <cstdint>

#include "outputs/quality_map.h"

// Which maps a run asks for and how they are named, as its settings say.
struct QualityMapRequest {
    bool deletePresentMaps;
    bool createTsnrMap;
    bool createOutlierMap;
    bool createAutocorrMap;
    bool addVtcNameToMapNames;
};

// The VTC's voxels along each axis: the grid every map must have.
struct MapGrid {
    std::int32_t dimX;
    std::int32_t dimY;
    std::int32_t dimZ;
};

// Titles the slots and clears their records (mapsHeader and the three records must be held),
// deletes the present maps when asked, appends one map per enabled kind and checks the grid.
bool createQualityMaps(QualityMapSet& maps, const VTCHeader& vtc, const MapGrid& grid,
                       const QualityMapRequest& request);
bool addQualityMap(const VTCHeader& vtc, NRVMPsHeader& mapsHeader, QualityMap& map, bool addVtcNameToMapNames);
void applyMapDisplayParameters(QualityMapSet& maps, float maxDeviation);
