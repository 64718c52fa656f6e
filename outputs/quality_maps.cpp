// Creating, naming and configuring the quality maps in the host. (Not yet implemented.)
#include "outputs/quality_maps.h"

bool createQualityMaps(AnalysisRun&) { return true; }
bool addQualityMap(const VTCHeader&, NRVMPsHeader&, QualityMap&, bool) { return false; }
void applyMapDisplayParameters(AnalysisRun&) {}
