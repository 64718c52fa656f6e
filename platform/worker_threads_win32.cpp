// Worker threads on Windows: threads of the C runtime.
#if defined(_WIN32)
#include <windows.h>
#include <process.h>

#include "platform/worker_threads.h"

namespace {

// Workers need little stack; a small reservation keeps each thread's memory small.
constexpr unsigned kWorkerStackBytes = 256 * 1024;

struct WorkerStart {
    WorkerFunction work;
    void* context;
    int worker;
};

unsigned __stdcall startWorker(void* argument) {
    WorkerStart* start = static_cast<WorkerStart*>(argument);
    start->work(start->context, start->worker);
    return 0;
}

int bitCount(DWORD_PTR mask) {
    int count = 0;
    for (; mask != 0; mask &= mask - 1) ++count;
    return count;
}

}  // namespace

void runWorkers(int count, WorkerFunction work, void* context) {
    if (count < 1) count = 1;
    if (count > kMaxWorkers) count = kMaxWorkers;
    WorkerStart starts[kMaxWorkers];
    HANDLE threads[kMaxWorkers] = {};
    for (int i = 1; i < count; ++i) {
        starts[i] = WorkerStart{work, context, i};
        threads[i] = reinterpret_cast<HANDLE>(
            _beginthreadex(nullptr, kWorkerStackBytes, &startWorker, &starts[i], STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    }
    work(context, 0);
    for (int i = 1; i < count; ++i) {
        if (threads[i] != nullptr) {
            WaitForSingleObject(threads[i], INFINITE);
            CloseHandle(threads[i]);
        } else {
            work(context, i);
        }
    }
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
