// The intake's conversion of the host's int16 values to single precision, spread over workers.
#include "run/value_conversion.h"

#include <atomic>
#include <cstddef>

#include "platform/worker_threads.h"

namespace {

// Most of the conversion's time is the first touch of the new buffer's pages, which the system
// serves in parallel; a chunk is large enough that claiming it costs nothing in comparison.
constexpr std::int32_t kChunkValues = 1 << 20;
// Below this a single pass is quicker than starting threads.
constexpr std::int32_t kParallelFrom = 4 * kChunkValues;

struct ConversionJob {
    const std::int16_t* source;
    float* target;
    std::int32_t count;
    std::int32_t chunks;
    std::atomic<std::int32_t> nextChunk;
};

void convertRange(const std::int16_t* source, float* target, std::int32_t begin, std::int32_t end) {
    for (std::int32_t i = begin; i < end; ++i) target[i] = float(source[i]);
}

// Integer-to-float conversion of an int16 is exact in every rounding mode, so the workers need
// no floating-point set-up of their own.
void convertChunks(void* context, int) {
    ConversionJob& job = *static_cast<ConversionJob*>(context);
    for (;;) {
        std::int32_t chunk = job.nextChunk.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= job.chunks) return;
        std::int32_t begin = chunk * kChunkValues;
        std::int32_t end = job.count - begin > kChunkValues ? begin + kChunkValues : job.count;
        convertRange(job.source, job.target, begin, end);
    }
}

bool chunksLeft(void* context) {
    ConversionJob& job = *static_cast<ConversionJob*>(context);
    return job.nextChunk.load(std::memory_order_relaxed) < job.chunks;
}

}  // namespace

void convertVtcValues(const std::int16_t* source, float* target, std::int32_t count, int workers) {
    if (count <= 0) return;
    if (workers <= 0) workers = availableProcessorCount();
    if (workers <= 1 || count < kParallelFrom) {
        convertRange(source, target, 0, count);
        return;
    }
    ConversionJob job;
    job.source = source;
    job.target = target;
    job.count = count;
    job.chunks = std::int32_t((std::int64_t(count) + kChunkValues - 1) / kChunkValues);
    job.nextChunk.store(0, std::memory_order_relaxed);
    if (workers > job.chunks) workers = job.chunks;
    runWorkers(workers, &convertChunks, &job, &chunksLeft);
}
