// The bookkeeping of one runWorkers call, shared by the per-platform thread code.
#pragma once

#include "platform/worker_threads.h"

struct WorkerTeam {
    WorkerFunction work;
    void* context;
    WorkerWanted wanted;
    int count;
};

inline bool workerWanted(const WorkerTeam& team) { return team.wanted == nullptr || team.wanted(team.context); }
