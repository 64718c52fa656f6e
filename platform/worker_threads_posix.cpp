// Worker threads natively: POSIX threads.
#if !defined(_WIN32)
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstddef>

#include "platform/worker_threads.h"

namespace {

// Workers need little stack; a small one keeps each thread's memory small.
constexpr std::size_t kWorkerStackBytes = 256 * 1024;

struct WorkerStart {
    WorkerFunction work;
    void* context;
    int worker;
};

void* startWorker(void* argument) {
    WorkerStart* start = static_cast<WorkerStart*>(argument);
    start->work(start->context, start->worker);
    return nullptr;
}

}  // namespace

void runWorkers(int count, WorkerFunction work, void* context) {
    if (count < 1) count = 1;
    if (count > kMaxWorkers) count = kMaxWorkers;
    WorkerStart starts[kMaxWorkers];
    pthread_t threads[kMaxWorkers];
    bool started[kMaxWorkers] = {};
    pthread_attr_t attributes;
    bool haveAttributes = pthread_attr_init(&attributes) == 0;
    if (haveAttributes) pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
    for (int i = 1; i < count; ++i) {
        starts[i] = WorkerStart{work, context, i};
        started[i] = pthread_create(&threads[i], haveAttributes ? &attributes : nullptr, &startWorker, &starts[i]) == 0;
    }
    if (haveAttributes) pthread_attr_destroy(&attributes);
    work(context, 0);
    for (int i = 1; i < count; ++i) {
        if (started[i])
            pthread_join(threads[i], nullptr);
        else
            work(context, i);
    }
}

int availableProcessorCount() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
#endif
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}
#endif
