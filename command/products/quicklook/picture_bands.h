// Pieces of the quick-look picture's work shared among a set of workers: the pieces do not depend
// on how many workers there are, so neither does what is made of them.
#pragma once

#include <algorithm>
#include <atomic>

#include "platform/worker_set.h"

// Calls work(piece) for every piece 0 .. pieces - 1, each exactly once, the workers of `set` (null:
// the caller alone) taking them in turn; returns when all are done. `work` must not throw.
template <class Work>
void sharePieces(WorkerSet* set, int pieces, Work& work) {
    if (set == nullptr || workerSetSize(*set) < 2 || pieces < 2) {
        for (int piece = 0; piece < pieces; ++piece) work(piece);
        return;
    }
    struct Job {
        Work* work;
        int pieces;
        std::atomic<int> next;
    };
    Job job{&work, pieces, {0}};
    runOnWorkerSet(*set, [](void* context, int) {
        Job& j = *static_cast<Job*>(context);
        for (int piece = j.next.fetch_add(1); piece < j.pieces; piece = j.next.fetch_add(1)) (*j.work)(piece);
    }, &job);
}

// Drawing that touches fewer pixels than this is done by the caller alone: waking the workers
// would take longer.
constexpr long long kSharedPixels = 1 << 15;

// Rows [begin, end) of band `band` when `rows` rows are cut into bands of `bandRows`.
struct RowBand {
    int begin, end;
};
inline RowBand rowBand(int rows, int bandRows, int band) {
    const int begin = band * bandRows;
    return {begin, std::min(rows, begin + bandRows)};
}
inline int bandCount(int rows, int bandRows) { return rows <= 0 ? 0 : (rows - 1) / bandRows + 1; }
