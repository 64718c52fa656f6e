// Mapping an input file for reading: mmap and madvise natively, refused elsewhere (the file is read instead).
#include "nifti/file_mapping.h"

#include <atomic>
#include <mutex>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A file cut short while it is mapped would kill the process at the first read of a page past its
// new end. Each mapping is guarded instead: such a page is read as zeros and the mapping is marked,
// so that the load reports the file as short.
constexpr int kGuards = 64;
struct Guard {
    std::atomic<bool> taken{false};
    std::atomic<std::uintptr_t> start{0};  // 0: not guarding
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cut{false};
};
Guard guards[kGuards];

#if !defined(_WIN32)
std::uintptr_t pageSize() {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::uintptr_t>(page) : 4096;
}

const void* mapFile(int descriptor, std::size_t bytes) {
    void* at = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, descriptor, 0);
    return at == MAP_FAILED ? nullptr : at;
}

// Advice on the whole pages of a range: outwards for reading ahead, inwards for dropping, so that
// no byte still to be read loses its page.
void advise(const void* at, std::size_t bytes, int advice, bool outwards) {
    const std::uintptr_t page = pageSize();
    const auto start = reinterpret_cast<std::uintptr_t>(at);
    const std::uintptr_t first = outwards ? start / page * page : (start + page - 1) / page * page;
    const std::uintptr_t last = outwards ? (start + bytes + page - 1) / page * page : (start + bytes) / page * page;
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, advice);
}

std::uintptr_t guardPage = 4096;
struct sigaction earlierBusAction;
std::once_flag busActionSet;

void onBusError(int signal, siginfo_t* info, void* context) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Guard& guard : guards) {
        const std::uintptr_t start = guard.start.load(std::memory_order_acquire);
        if (start == 0 || at < start || at >= guard.end.load(std::memory_order_acquire)) continue;
        void* page = reinterpret_cast<void*>(at / guardPage * guardPage);
        if (::mmap(page, guardPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            guard.cut.store(true, std::memory_order_release);
            return;
        }
    }
    // Not a guarded mapping's: what was there before, or what the system does.
    if ((earlierBusAction.sa_flags & SA_SIGINFO) != 0 && earlierBusAction.sa_sigaction != nullptr) {
        earlierBusAction.sa_sigaction(signal, info, context);
        return;
    }
    if ((earlierBusAction.sa_flags & SA_SIGINFO) == 0 && earlierBusAction.sa_handler != SIG_DFL &&
        earlierBusAction.sa_handler != SIG_IGN) {
        earlierBusAction.sa_handler(signal);
        return;
    }
    struct sigaction system {};
    system.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &system, nullptr);  // the fault comes again and ends the process
}

int takeGuard(const void* at, std::size_t bytes) {
    std::call_once(busActionSet, [] {
        guardPage = pageSize();
        struct sigaction action {};
        action.sa_sigaction = &onBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &earlierBusAction);
    });
    for (int i = 0; i < kGuards; ++i) {
        bool free = false;
        if (!guards[i].taken.compare_exchange_strong(free, true)) continue;
        guards[i].cut.store(false);
        guards[i].end.store(reinterpret_cast<std::uintptr_t>(at) + bytes, std::memory_order_release);
        guards[i].start.store(reinterpret_cast<std::uintptr_t>(at), std::memory_order_release);
        return i;
    }
    return -1;
}

void willNeed(const void* at, std::size_t bytes) { advise(at, bytes, MADV_WILLNEED, true); }
void done(const void* at, std::size_t bytes) { advise(at, bytes, MADV_DONTNEED, false); }
void unmapFile(const void* at, std::size_t bytes) { ::munmap(const_cast<void*>(at), bytes); }
#else
int takeGuard(const void*, std::size_t) { return -1; }
const void* mapFile(int, std::size_t) { return nullptr; }
void willNeed(const void*, std::size_t) {}
void done(const void*, std::size_t) {}
void unmapFile(const void*, std::size_t) {}
#endif

// The file's size now (0 when it cannot be told).
std::uint64_t currentSize(int descriptor) {
#if !defined(_WIN32)
    struct stat status;
    if (::fstat(descriptor, &status) == 0 && status.st_size > 0) return static_cast<std::uint64_t>(status.st_size);
#else
    (void)descriptor;
#endif
    return 0;
}

const FileMapCalls kSystemCalls{&mapFile, &willNeed, &done, &unmapFile};

}  // namespace

const FileMapCalls& systemFileMapCalls() { return kSystemCalls; }

bool mapInputFile(const InputFile& file, std::uint64_t bytes, const FileMapCalls& calls, MappedFile& mapped) {
    mapped = MappedFile();
    if (file.descriptor < 0 || bytes == 0 || bytes > static_cast<std::size_t>(-1)) return false;
    const void* at = calls.map(file.descriptor, static_cast<std::size_t>(bytes));
    if (at == nullptr) return false;
    mapped.bytes = static_cast<const unsigned char*>(at);
    mapped.size = static_cast<std::size_t>(bytes);
    mapped.calls = &calls;
    mapped.descriptor = file.descriptor;
    // Bytes beyond a file's end cannot be read through a mapping at all: such a file is read, and
    // so is one when every guard is taken.
    if (currentSize(file.descriptor) < bytes || (mapped.guard = takeGuard(at, mapped.size)) < 0) {
        unmapInputFile(mapped);
        return false;
    }
    return true;
}

void adviseMappedSoon(const MappedFile& mapped, std::size_t from, std::size_t to) {
    if (mapped.bytes != nullptr && from < to && to <= mapped.size) mapped.calls->willNeed(mapped.bytes + from, to - from);
}

void adviseMappedDone(const MappedFile& mapped, std::size_t from, std::size_t to) {
    if (mapped.bytes != nullptr && from < to && to <= mapped.size) mapped.calls->done(mapped.bytes + from, to - from);
}

bool mappedFileCut(const MappedFile& mapped) {
    return mapped.guard >= 0 &&
           (guards[mapped.guard].cut.load(std::memory_order_acquire) || currentSize(mapped.descriptor) < mapped.size);
}

void unmapInputFile(MappedFile& mapped) {
    if (mapped.guard >= 0) {
        Guard& guard = guards[mapped.guard];
        guard.start.store(0, std::memory_order_release);
        guard.end.store(0);
        guard.taken.store(false, std::memory_order_release);
    }
    if (mapped.bytes != nullptr) mapped.calls->unmap(mapped.bytes, mapped.size);
    mapped = MappedFile();
}
