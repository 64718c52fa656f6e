// The intake of the current VMR's VTC: refusals, checked dimensions, the host's values.
#pragma once

#include "run/analysis_run.h"

bool acquireVtc(AnalysisRun& run);
