// The OS's threads natively: POSIX threads, a mutex and a condition variable.
#if !defined(_WIN32)
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <new>

#include "platform/worker_threads.h"

namespace {

// A crew's lock and condition are a pthread mutex and condition variable built inside the caller's
// CrewSync storage, and each new thread enters through runThread, which adapts runThreadStart to
// the pthread signature. initCrewSync must run before any other call on a CrewSync, and
// destroyCrewSync only once no thread uses it. waitCrew needs the mutex held by the calling
// thread.
struct PosixSync {
    pthread_mutex_t mutex;
    pthread_cond_t condition;
};

PosixSync& posix(CrewSync& sync) { return crewSyncAs<PosixSync>(sync); }

void* runThread(void* argument) {
    runThreadStart(argument);
    return nullptr;
}

}  // namespace

bool startThread(ThreadHandle& thread, ThreadStart& start) {
    pthread_attr_t attributes;
    bool haveAttributes = pthread_attr_init(&attributes) == 0;
    // If this size is refused the attributes keep the default one, and the thread still starts.
    if (haveAttributes) pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
    pthread_t id;
    bool started = pthread_create(&id, haveAttributes ? &attributes : nullptr, &runThread, &start) == 0;
    if (haveAttributes) pthread_attr_destroy(&attributes);
    static_assert(sizeof(pthread_t) <= sizeof(void*), "a thread id fits a handle");
    thread.value = started ? reinterpret_cast<void*>(id) : nullptr;
    return started;
}

void joinThread(ThreadHandle thread) { pthread_join(reinterpret_cast<pthread_t>(thread.value), nullptr); }

void initCrewSync(CrewSync& sync) {
    // Placement new begins the object's lifetime in the raw bytes; the cast in crewSyncAs relies
    // on it.
    PosixSync* s = new (sync.storage) PosixSync;
    pthread_mutex_init(&s->mutex, nullptr);
    pthread_cond_init(&s->condition, nullptr);
}

void destroyCrewSync(CrewSync& sync) {
    pthread_cond_destroy(&posix(sync).condition);
    pthread_mutex_destroy(&posix(sync).mutex);
}

void lockCrew(CrewSync& sync) { pthread_mutex_lock(&posix(sync).mutex); }
void unlockCrew(CrewSync& sync) { pthread_mutex_unlock(&posix(sync).mutex); }
void waitCrew(CrewSync& sync) { pthread_cond_wait(&posix(sync).condition, &posix(sync).mutex); }
// Waiters on this one condition may wait for different things, so all are woken and each tests its
// own.
void wakeCrew(CrewSync& sync) { pthread_cond_broadcast(&posix(sync).condition); }

bool threadsStartAhead() { return false; }

int availableProcessorCount() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask can be smaller than the machine: a process pinned to 4 of 16 processors
    // gets 4. If the call fails, the online count below serves instead.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
#endif
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}
#endif
