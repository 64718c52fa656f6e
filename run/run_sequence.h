// The run: the seven stages of one analysis in their fixed order.
#pragma once

#include "run/analysis_run.h"

// Every stage, from the start checks to the close, over an initialised run; true when the run
// reached its end. Binding is done by the caller (execute), so tests can bind a host of their own.
bool runAnalysis(AnalysisRun& run);

// The whole of execute: binds the host, then runs with a fresh run in the run's FP environment.
bool executeRun();

// The close of a run that reached its end: redraw, release, success line.
void finishRun(AnalysisRun& run);

// Releases every buffer the run owns; safe on a run at any point, also twice.
void releaseRun(AnalysisRun& run);
