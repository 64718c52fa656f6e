// Worker threads natively: POSIX threads.
#if !defined(_WIN32)
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstddef>

#include "platform/worker_team.h"
#include "platform/worker_threads.h"

namespace {

// Workers need little stack; a small one keeps each thread's memory small.
constexpr std::size_t kWorkerStackBytes = 256 * 1024;

struct WorkerStart {
    const WorkerTeam* team;
    int worker;
};

void* startWorker(void* argument) {
    const WorkerStart* start = static_cast<const WorkerStart*>(argument);
    start->team->work(start->team->context, start->worker);
    return nullptr;
}

bool startThread(pthread_t& thread, WorkerStart& start) {
    pthread_attr_t attributes;
    bool haveAttributes = pthread_attr_init(&attributes) == 0;
    if (haveAttributes) pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
    bool started = pthread_create(&thread, haveAttributes ? &attributes : nullptr, &startWorker, &start) == 0;
    if (haveAttributes) pthread_attr_destroy(&attributes);
    return started;
}

// Worker 1: starts workers 2 .. count - 1 while they are wanted, works, then joins them.
void* runStarter(void* argument) {
    const WorkerTeam& team = *static_cast<const WorkerTeam*>(argument);
    WorkerStart starts[kMaxWorkers];
    pthread_t threads[kMaxWorkers];
    bool started[kMaxWorkers] = {};
    int last = 1;
    for (int i = 2; i < team.count && workerWanted(team); ++i) {
        starts[i] = WorkerStart{&team, i};
        started[i] = startThread(threads[i], starts[i]);
        last = i;
    }
    team.work(team.context, 1);
    for (int i = 2; i <= last; ++i) {
        if (started[i])
            pthread_join(threads[i], nullptr);
        else
            team.work(team.context, i);
    }
    return nullptr;
}

}  // namespace

void runWorkers(int count, WorkerFunction work, void* context, WorkerWanted wanted) {
    if (count < 1) count = 1;
    if (count > kMaxWorkers) count = kMaxWorkers;
    WorkerTeam team{work, context, wanted, count};
    pthread_t starter;
    bool started = false;
    if (count > 1) {
        pthread_attr_t attributes;
        bool haveAttributes = pthread_attr_init(&attributes) == 0;
        if (haveAttributes) pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
        started = pthread_create(&starter, haveAttributes ? &attributes : nullptr, &runStarter, &team) == 0;
        if (haveAttributes) pthread_attr_destroy(&attributes);
    }
    work(context, 0);
    if (started)
        pthread_join(starter, nullptr);
    else if (count > 1)
        runStarter(&team);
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
