// Stage 2: the intake of the current VMR's VTC and its conversion to single precision.
#pragma once

#include "run/analysis_run.h"

bool acquireVtc(AnalysisRun& run);
