// Zeroed memory straight from the system for large arrays (anonymous mappings natively), the heap for small ones.
#include "common/zeroed_pages.h"

#include <cstdint>
#include <cstdlib>

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Below this the heap serves: a mapping of its own is not worth a system call.
constexpr std::size_t kMappedFrom = std::size_t(1) << 20;
// Where the system has huge pages, a mapping starts on one so that the whole of it can be backed by them.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

#if !defined(_WIN32)
std::size_t mappedLength(std::size_t bytes) {
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t unit = page > 0 ? static_cast<std::size_t>(page) : 4096;
    return bytes + (unit - bytes % unit) % unit;
}
#endif

}  // namespace

void* takeZeroedPages(std::size_t bytes) noexcept {
#if !defined(_WIN32)
    if (bytes >= kMappedFrom) {
        const std::size_t length = mappedLength(bytes);
        if (length < bytes || length > static_cast<std::size_t>(-1) - kHugePage) return nullptr;
        // A huge page's worth more, so that the part kept can start on one; the rest goes back at once.
        void* whole = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (whole == MAP_FAILED) return nullptr;
        const auto start = reinterpret_cast<std::uintptr_t>(whole);
        const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t(kHugePage) - 1);
        if (aligned > start) ::munmap(whole, aligned - start);
        const std::uintptr_t end = start + length + kHugePage;
        if (end > aligned + length) ::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
        void* memory = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
        ::madvise(memory, length, MADV_HUGEPAGE);  // advice only: without huge pages the mapping serves as it is
#endif
        return memory;
    }
#endif
    return std::calloc(bytes > 0 ? bytes : 1, 1);
}

void giveBackZeroedPages(void* memory, std::size_t bytes) noexcept {
    if (memory == nullptr) return;
#if !defined(_WIN32)
    if (bytes >= kMappedFrom) {
        ::munmap(memory, mappedLength(bytes));
        return;
    }
#endif
    std::free(memory);
}
