// A crew of worker threads for one job: started early, given the job, ended before its owner.
#include "platform/worker_crew.h"

#include <chrono>

namespace {

bool startCrewThread(WorkerCrew& crew, ThreadHandle& thread, ThreadStart& start, void (*entry)(void*), void* argument) {
    crew.threadStarts += 1;
    if (crew.failThreadStartAt != 0 && crew.threadStarts == crew.failThreadStartAt) return false;
    start = ThreadStart{entry, argument};
    const auto begun = std::chrono::steady_clock::now();
    const bool started = startThread(thread, start);
    crew.lastStartNanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begun).count();
    return started;
}

// Under the lock: waits until gatherWorkers are in the job, or all that can still come.
void gather(WorkerCrew& crew) {
    wakeCrew(crew.sync);
    for (;;) {
        const int target = crew.gatherWorkers < crew.comingWorkers ? crew.gatherWorkers : crew.comingWorkers;
        if (crew.joined >= target) return;
        waitCrew(crew.sync);
    }
}

// A worker waits for the job, or for the crew to end; it takes part only while the job is open.
void runMember(void* argument) {
    const CrewMember& member = *static_cast<const CrewMember*>(argument);
    WorkerCrew& crew = *member.crew;
    lockCrew(crew.sync);
    while (!crew.posted && !crew.closed) waitCrew(crew.sync);
    const bool joins = !crew.closed;
    if (joins) {
        crew.active += 1;
        crew.joined += 1;
    }
    if (joins && crew.gatherWorkers > 0) gather(crew);
    const WorkerFunction work = crew.work;
    void* const context = crew.context;
    unlockCrew(crew.sync);
    if (!joins) return;
    work(context, member.index);
    lockCrew(crew.sync);
    crew.active -= 1;
    if (crew.active == 0) wakeCrew(crew.sync);
    unlockCrew(crew.sync);
}

// Another worker is worth starting until the crew closes or the job says it wants no more.
bool anotherWanted(WorkerCrew& crew) {
    lockCrew(crew.sync);
    bool wanted = !crew.closed &&
                  !(crew.posted && crew.wanted != nullptr && !crew.wanted(crew.context, crew.lastStartNanoseconds));
    unlockCrew(crew.sync);
    return wanted;
}

// Worker 1: starts the others, takes part itself, then joins those it started.
void runStarter(void* argument) {
    WorkerCrew& crew = *static_cast<WorkerCrew*>(argument);
    for (int i = 2; i < crew.size && anotherWanted(crew); ++i) {
        crew.members[i] = CrewMember{&crew, i};
        crew.threadUp[i] = startCrewThread(crew, crew.threads[i], crew.starts[i], &runMember, &crew.members[i]);
        if (!crew.threadUp[i]) break;
    }
    lockCrew(crew.sync);
    crew.comingWorkers = 2;
    for (int i = 2; i < crew.size; ++i) crew.comingWorkers += crew.threadUp[i] ? 1 : 0;
    wakeCrew(crew.sync);
    unlockCrew(crew.sync);
    runMember(&crew.members[1]);
    for (int i = 2; i < crew.size; ++i)
        if (crew.threadUp[i]) joinThread(crew.threads[i]);
}

void launchStarter(WorkerCrew& crew) {
    initCrewSync(crew.sync);
    crew.members[1] = CrewMember{&crew, 1};
    crew.running = startCrewThread(crew, crew.starter, crew.starts[1], &runStarter, &crew);
    if (!crew.running) destroyCrewSync(crew.sync);
}

}  // namespace

void startWorkerCrew(WorkerCrew& crew, int size) {
    crew.size = size < 1 ? 1 : size > kMaxWorkers ? kMaxWorkers : size;
    crew.comingWorkers = crew.size;
    if (crew.size >= 2 && threadsStartAhead()) launchStarter(crew);
}

void runOnWorkerCrew(WorkerCrew& crew, WorkerFunction work, void* context, WorkerWanted wanted) {
    if (!crew.running && crew.size >= 2 && crew.threadStarts == 0) launchStarter(crew);
    if (!crew.running) {
        work(context, 0);
        return;
    }
    lockCrew(crew.sync);
    crew.work = work;
    crew.context = context;
    crew.wanted = wanted;
    crew.posted = true;
    crew.active += 1;  // the caller
    crew.joined += 1;
    wakeCrew(crew.sync);
    if (crew.gatherWorkers > 0) gather(crew);
    unlockCrew(crew.sync);
    work(context, 0);
    lockCrew(crew.sync);
    crew.active -= 1;
    crew.closed = true;
    while (crew.active > 0) waitCrew(crew.sync);
    unlockCrew(crew.sync);
}

void endWorkerCrew(WorkerCrew& crew) {
    if (crew.running) {
        lockCrew(crew.sync);
        crew.closed = true;
        wakeCrew(crew.sync);
        unlockCrew(crew.sync);
        joinThread(crew.starter);
        destroyCrewSync(crew.sync);
    }
    // Ended, it is a crew never started again (keeping the test seams).
    const int failAt = crew.failThreadStartAt, gather = crew.gatherWorkers;
    crew = WorkerCrew{};
    crew.failThreadStartAt = failAt;
    crew.gatherWorkers = gather;
}
