// Work in fixed shares on as many threads, each share run exactly once.
#include "platform/worker_threads.h"

namespace {

struct Team {
    SharedWork work;
    void* context;
    int count;
};

struct Member {
    const Team* team;
    int worker;
};

void runMember(void* argument) {
    const Member& member = *static_cast<const Member*>(argument);
    member.team->work(member.team->context, member.worker);
}

// Worker 1: starts workers 2 .. count - 1, works, then joins them, doing itself the shares of
// those whose threads could not start.
void runStarter(void* argument) {
    const Team& team = *static_cast<const Team*>(argument);
    Member members[kMaxWorkers];
    ThreadStart starts[kMaxWorkers];
    ThreadHandle threads[kMaxWorkers];
    bool started[kMaxWorkers] = {};
    for (int i = 2; i < team.count; ++i) {
        members[i] = Member{&team, i};
        starts[i] = ThreadStart{&runMember, &members[i]};
        started[i] = startThread(threads[i], starts[i]);
    }
    team.work(team.context, 1);
    for (int i = 2; i < team.count; ++i) {
        if (started[i])
            joinThread(threads[i]);
        else
            team.work(team.context, i);
    }
}

}  // namespace

void runThreadStart(void* argument) {
    const ThreadStart& start = *static_cast<const ThreadStart*>(argument);
    start.entry(start.argument);
}

void runWorkers(int count, SharedWork work, void* context) {
    const Team team{work, context, count < 1 ? 1 : count > kMaxWorkers ? kMaxWorkers : count};
    ThreadStart start{&runStarter, const_cast<Team*>(&team)};
    ThreadHandle starter{};
    const bool started = team.count > 1 && startThread(starter, start);
    work(context, 0);
    if (started)
        joinThread(starter);
    else if (team.count > 1)
        runStarter(const_cast<Team*>(&team));
}
