// The run's one allocation helper.
#include "run/run_memory.h"

#include <cstdint>
#include <cstdlib>

#include "host/host_functions.h"
#include "run/analysis_run.h"
#include "text/line_format.h"
#include "text/message_texts.h"

bool allocateRunBuffer(AnalysisRun& run, void** out, std::size_t count, std::size_t elementSize, const char* what) {
    *out = nullptr;
    // Counted before the overflow test, so a request that overflows uses up a number too: failAt =
    // 3 fails the run's third request whatever its size.
    run.allocation.made += 1;
    bool injected = run.allocation.failAt != 0 && run.allocation.made == run.allocation.failAt;
    // Dividing keeps the test itself from wrapping: with a 32-bit size_t and 4-byte elements,
    // count may reach 1073741823.
    bool overflow = elementSize != 0 && count > SIZE_MAX / elementSize;
    if (!injected && !overflow) {
        std::size_t bytes = count * elementSize;
        // malloc(0) may return null; ask for one byte so that null always means failure.
        *out = std::malloc(bytes == 0 ? 1 : bytes);
        if (*out != nullptr) return true;
    }
    formatLine(run.lineBuffer, sizeof run.lineBuffer, message::outOfMemory, what);
    if (hostFunctions.scMessageBox != nullptr) hostFunctions.scMessageBox(run.lineBuffer);
    return false;
}

// free accepts null, so releaseRun can pass buffers that were not allocated.
void releaseRunBuffer(void* buffer) { std::free(buffer); }
