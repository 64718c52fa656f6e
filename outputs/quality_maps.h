// Creating, naming and configuring the quality maps in the host.
#pragma once

#include "run/analysis_run.h"

bool createQualityMaps(AnalysisRun& run);
bool addQualityMap(const VTCHeader& vtc, NRVMPsHeader& mapsHeader, QualityMap& map, bool addVtcNameToMapNames);
void applyMapDisplayParameters(AnalysisRun& run);
