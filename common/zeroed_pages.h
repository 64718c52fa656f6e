// Memory for large arrays that are written once: zeroed by the system page by page as each is first written.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

// `bytes` zeroed bytes, or null when they cannot be had. Large amounts come straight from the
// system (natively in huge pages where it offers them), which zeroes each page when it is first
// written: nothing is written here, so that the workers that fill an array fault its pages in
// parallel. Small amounts come from the heap.
void* takeZeroedPages(std::size_t bytes) noexcept;

// Gives back what takeZeroedPages(bytes) handed out.
void giveBackZeroedPages(void* memory, std::size_t bytes) noexcept;

// A vector's allocator over takeZeroedPages. An element made without a value is left as the memory
// holds it: zero when the vector grows into fresh memory, but what was there before when it grows
// again within what it once held (give a fill value there).
template <typename T>
struct ZeroedPageAllocator {
    using value_type = T;

    ZeroedPageAllocator() noexcept = default;
    template <typename U>
    ZeroedPageAllocator(const ZeroedPageAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        void* memory = takeZeroedPages(count * sizeof(T));
        if (memory == nullptr) throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, std::size_t count) noexcept { giveBackZeroedPages(memory, count * sizeof(T)); }

    template <typename U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

template <typename T, typename U>
bool operator==(const ZeroedPageAllocator<T>&, const ZeroedPageAllocator<U>&) noexcept {
    return true;
}
template <typename T, typename U>
bool operator!=(const ZeroedPageAllocator<T>&, const ZeroedPageAllocator<U>&) noexcept {
    return false;
}
