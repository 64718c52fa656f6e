// Stage 5. (Not yet implemented.)
#include "stats/voxel_sweep.h"

bool sweepVoxels(AnalysisRun&) { return true; }
