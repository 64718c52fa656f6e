// The OS's threads on Windows: threads of the C runtime, a slim reader/writer lock and a
// condition variable.
#if defined(_WIN32)
#include <windows.h>
#include <process.h>

#include <new>

#include "platform/worker_threads.h"

namespace {

// The same crew primitives are built here on an SRW lock and a condition variable placed in the
// caller's CrewSync storage, with threads entering through runThread. initCrewSync comes before
// any other use of that storage. A started thread's handle stays open until joinThread has waited
// on it and closed it, so each is joined exactly once.
struct WindowsSync {
    SRWLOCK lock;
    CONDITION_VARIABLE condition;
};

WindowsSync& windows(CrewSync& sync) { return crewSyncAs<WindowsSync>(sync); }

unsigned __stdcall runThread(void* argument) {
    runThreadStart(argument);
    return 0;
}

int bitCount(DWORD_PTR mask) {
    int count = 0;
    // Each step clears the lowest set bit: 1011 becomes 1010, 1000, then 0, giving 3.
    for (; mask != 0; mask &= mask - 1) ++count;
    return count;
}

}  // namespace

bool startThread(ThreadHandle& thread, ThreadStart& start) {
    // With the reservation flag the size limits the address space reserved for the stack; without
    // it, it would be the amount committed at the start.
    thread.value = reinterpret_cast<void*>(
        _beginthreadex(nullptr, unsigned(kWorkerStackBytes), &runThread, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    return thread.value != nullptr;
}

void joinThread(ThreadHandle thread) {
    WaitForSingleObject(thread.value, INFINITE);
    CloseHandle(thread.value);
}

void initCrewSync(CrewSync& sync) {
    WindowsSync* s = new (sync.storage) WindowsSync;
    InitializeSRWLock(&s->lock);
    InitializeConditionVariable(&s->condition);
}

// Neither needs releasing.
void destroyCrewSync(CrewSync&) {}

void lockCrew(CrewSync& sync) { AcquireSRWLockExclusive(&windows(sync).lock); }
void unlockCrew(CrewSync& sync) { ReleaseSRWLockExclusive(&windows(sync).lock); }
// Flags of 0 take the lock back in exclusive mode, which is what unlockCrew releases.
void waitCrew(CrewSync& sync) { SleepConditionVariableSRW(&windows(sync).condition, &windows(sync).lock, INFINITE, 0); }
void wakeCrew(CrewSync& sync) { WakeAllConditionVariable(&windows(sync).condition); }

bool threadsStartAhead() { return true; }

int availableProcessorCount() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0) {
        // The mask can be zero although the call succeeds, when the process has threads in several
        // processor groups; the system's count is used then.
        int count = bitCount(process);
        if (count > 0) return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    int count = int(info.dwNumberOfProcessors);
    return count > 0 ? count : 1;
}
#endif
