// Mapping an input file for reading: mmap and madvise natively, refused elsewhere (the file is read instead).
#include "nifti/file_mapping.h"

#if !defined(_WIN32)
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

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

void willNeed(const void* at, std::size_t bytes) { advise(at, bytes, MADV_WILLNEED, true); }
void done(const void* at, std::size_t bytes) { advise(at, bytes, MADV_DONTNEED, false); }
void unmapFile(const void* at, std::size_t bytes) { ::munmap(const_cast<void*>(at), bytes); }
#else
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
    // Bytes beyond a file's end cannot be read through a mapping at all: such a file is read.
    if (currentSize(file.descriptor) < bytes) {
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

void unmapInputFile(MappedFile& mapped) {
    if (mapped.bytes != nullptr) mapped.calls->unmap(mapped.bytes, mapped.size);
    mapped = MappedFile();
}
