// Worker threads on Windows: threads of the C runtime.
#if defined(_WIN32)
#include <windows.h>
#include <process.h>

#include "platform/worker_team.h"
#include "platform/worker_threads.h"

namespace {

// Workers need little stack; a small reservation keeps each thread's memory small.
constexpr unsigned kWorkerStackBytes = 256 * 1024;

struct WorkerStart {
    const WorkerTeam* team;
    int worker;
};

unsigned __stdcall startWorker(void* argument) {
    const WorkerStart* start = static_cast<const WorkerStart*>(argument);
    start->team->work(start->team->context, start->worker);
    return 0;
}

HANDLE startThread(unsigned(__stdcall* entry)(void*), void* argument) {
    return reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, kWorkerStackBytes, entry, argument, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
}

void joinThread(HANDLE thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

// Worker 1: starts workers 2 .. count - 1 while they are wanted, works, then joins them.
unsigned __stdcall runStarter(void* argument) {
    const WorkerTeam& team = *static_cast<const WorkerTeam*>(argument);
    WorkerStart starts[kMaxWorkers];
    HANDLE threads[kMaxWorkers] = {};
    int last = 1;
    for (int i = 2; i < team.count && workerWanted(team); ++i) {
        starts[i] = WorkerStart{&team, i};
        threads[i] = startThread(&startWorker, &starts[i]);
        last = i;
    }
    team.work(team.context, 1);
    for (int i = 2; i <= last; ++i) {
        if (threads[i] != nullptr)
            joinThread(threads[i]);
        else
            team.work(team.context, i);
    }
    return 0;
}

int bitCount(DWORD_PTR mask) {
    int count = 0;
    for (; mask != 0; mask &= mask - 1) ++count;
    return count;
}

}  // namespace

void runWorkers(int count, WorkerFunction work, void* context, WorkerWanted wanted) {
    if (count < 1) count = 1;
    if (count > kMaxWorkers) count = kMaxWorkers;
    WorkerTeam team{work, context, wanted, count};
    HANDLE starter = count > 1 ? startThread(&runStarter, &team) : nullptr;
    work(context, 0);
    if (starter != nullptr)
        joinThread(starter);
    else if (count > 1)
        runStarter(&team);
}

int availableProcessorCount() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0) {
        int count = bitCount(process);
        if (count > 0) return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    int count = int(info.dwNumberOfProcessors);
    return count > 0 ? count : 1;
}
#endif
