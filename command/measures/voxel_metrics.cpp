// Every masked voxel's series measured for the image-quality metrics, a few voxels at a time.
#include "command/measures/voxel_metrics.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "command/measures/series_ranks.h"
#include "common/no_throw_vector.h"
#include "common/zeroed_pages.h"
#include "platform/cpu_features.h"

// GCC builds a second copy of the loops for AVX2 through a target pragma on x86-64.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define QUALMIRA_VOXEL_AVX2 1
#endif

namespace {

constexpr double kTsnrSdFloor = 1e-3;       // a voxel whose sd (ddof 0) is at most this scores 0
constexpr double kRobustSdDivisor = 1.349;  // interquartile range of a standard normal
constexpr std::size_t kInt16Values = 65536;
// Voxels whose sums of squares run side by side: each sum is a chain of dependent additions, and
// several chains keep the processor busy where one waits.
constexpr std::size_t kGroup = 4;
static_assert(double(kMetricBlockVoxels) * 65535.0 * 65535.0 < 9007199254740992.0,
              "a block's sums of squared differences are exact in a double");

struct Worker {
    RankScratch ranks[kGroup];
    // Of the values it has seen, which lie from `lowest` to `highest`: the pages of the rest are
    // never written, so never take memory.
    std::vector<std::uint64_t, ZeroedPageAllocator<std::uint64_t>> tally;
    std::int32_t lowest = 32767, highest = -32768;
    bool ready = false;  // its memory was had
};

struct Job {
    const std::int16_t* values;
    const std::uint8_t* mask;
    std::size_t voxels, nt;
    double outlierFactor;
    // Blocks are taken one at a time as workers come free: the masked voxels crowd into some.
    std::atomic<std::size_t> nextBlock{0};
    const std::vector<std::size_t>* firstMasked;  // per block: masked voxels before it
    VoxelMetrics* out;
    std::vector<Worker>* scratch;
};

// What one pass over a series gives before its ranks are known.
struct Moments {
    double mean = 0.0, squares = 0.0, lagged = 0.0;
    std::int16_t lowest = 0, highest = 0;
    bool counted = false;  // its values were counted into its worker's counts
};

// Each worker sets up its own scratch when it first has a block, so that its pages are its own.
bool prepareWorker(const Job& job, Worker& w) {
    for (RankScratch& r : w.ranks)
        if (!prepareRankScratch(r, job.nt)) return false;
    return resizeUnwrittenNoThrow(w.tally, kInt16Values);
}

}  // namespace

#define QUALMIRA_VOXEL_NS voxel_plain
#include "command/measures/voxel_kernel_source.h"
#undef QUALMIRA_VOXEL_NS

#if defined(QUALMIRA_VOXEL_AVX2)
// The same loops for processors with AVX2 (without FMA, whose fused rounding would differ).
#pragma GCC push_options
#pragma GCC target("avx2")
#define QUALMIRA_VOXEL_NS voxel_avx2
#include "command/measures/voxel_kernel_source.h"
#undef QUALMIRA_VOXEL_NS
#pragma GCC pop_options
#endif

bool measureVoxels(const VtcVolume& volume, const std::vector<std::uint8_t>& mask, double outlierFactor,
                   WorkerSet& workers, VoxelMetrics& out, VoxelKernel kernel) {
    const std::size_t voxels = mask.size(), nt = std::size_t(volume.nt);
    const std::size_t blocks = (voxels + kMetricBlockVoxels - 1) / kMetricBlockVoxels;
    std::vector<std::size_t> firstMasked;
    if (!resizeNoThrow(firstMasked, blocks)) return false;
    std::size_t masked = 0;
    for (std::size_t v = 0; v < voxels; ++v) {
        if (v % kMetricBlockVoxels == 0) firstMasked[v / kMetricBlockVoxels] = masked;
        masked += mask[v] != 0 ? 1 : 0;
    }
    std::vector<Worker> scratch;
    if (!resizeNoThrow(out.blocks, blocks) || !resizeNoThrow(scratch, std::size_t(workerSetSize(workers))) ||
        !resizeNoThrow(out.tsnr, masked) || !resizeNoThrow(out.mean, masked) || !resizeNoThrow(out.tally, kInt16Values))
        return false;
    for (MetricBlock& b : out.blocks)
        if (!resizeNoThrow(b.outliers, nt) || !resizeNoThrow(b.unitSums, nt) || !resizeNoThrow(b.diffSquares, nt) ||
            !resizeNoThrow(b.standardised, nt))
            return false;
    Job job{volume.values.data(), mask.data(), voxels, nt, outlierFactor, {}, &firstMasked, &out, &scratch};
    SharedWork work = &voxel_plain::measureBlocks;
#if defined(QUALMIRA_VOXEL_AVX2)
    if (kernel == VoxelKernel::fastest && cpuSupportsAvx2()) work = &voxel_avx2::measureBlocks;
#else
    (void)kernel;
#endif
    runOnWorkerSet(workers, work, &job);
    for (const Worker& w : scratch) {
        if (!w.ready) return false;
        for (std::int32_t x = w.lowest; x <= w.highest; ++x)
            out.tally[std::size_t(x + 32768)] += w.tally[std::size_t(x + 32768)];
    }
    return true;
}
