// The run's maps: their records held for the run, then appended, later given display parameters.
#include "run/map_stage.h"

#include "outputs/map_kinds.h"
#include "outputs/quality_maps.h"
#include "run/run_memory.h"

namespace {

template <typename T>
bool holdRecord(AnalysisRun& run, T*& record) {
    releaseRunBuffer(record);
    record = nullptr;
    return allocateRunArray(run, &record, 1, "map records");
}

}  // namespace

bool createRunMaps(AnalysisRun& run) {
    QualityMapSet& maps = run.maps;
    // The records come first: a run that cannot hold them leaves the user's maps in place.
    maps.mapsHeaderFilled = false;
    if (!holdRecord(run, maps.mapsHeader)) return false;
    for (std::size_t i = 0; i < mapKindCount(); ++i)
        if (!holdRecord(run, (maps.*mapKindAt(i).slot).record)) return false;
    const QualitySettings& s = run.settings;
    const QualityMapRequest request = {s.deletePresentMaps, s.createTsnrMap, s.createOutlierMap, s.createAutocorrMap,
                                       s.addVtcNameToMapNames};
    return createQualityMaps(maps, run.vtc, MapGrid{run.dimX, run.dimY, run.dimZ}, request);
}

void applyRunMapDisplayParameters(AnalysisRun& run) { applyMapDisplayParameters(run.maps, run.settings.maxDeviation); }

void releaseRunMaps(AnalysisRun& run) {
    QualityMapSet& maps = run.maps;
    releaseRunBuffer(maps.mapsHeader);
    maps.mapsHeader = nullptr;
    for (std::size_t i = 0; i < mapKindCount(); ++i) {
        QualityMap& map = maps.*mapKindAt(i).slot;
        releaseRunBuffer(map.record);
        map.record = nullptr;
    }
}
