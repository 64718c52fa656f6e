// The stand-in's one allocation helper: a vector sized without letting an allocation failure escape.
#pragma once

#include <cstddef>
#include <vector>

// Resizes `values` to `count` elements (new ones `fill`); false, with `values` as it was, when the
// memory cannot be had or the count is beyond what a vector holds.
template <typename T, typename A>
bool resizeNoThrow(std::vector<T, A>& values, std::size_t count, const T& fill = T()) noexcept {
    try {
        values.resize(count, fill);
        return true;
    } catch (...) {
        return false;
    }
}

// Resizes `values` to `count` elements, new ones made as its allocator makes an element without a
// value (with ZeroedPageAllocator: not written at all, for an array its users fill); false, with
// `values` as it was, when the memory cannot be had.
template <typename T, typename A>
bool resizeUnwrittenNoThrow(std::vector<T, A>& values, std::size_t count) noexcept {
    try {
        values.resize(count);
        return true;
    } catch (...) {
        return false;
    }
}

// Makes room for `count` elements without changing the contents; false when it cannot be had.
template <typename T, typename A>
bool reserveNoThrow(std::vector<T, A>& values, std::size_t count) noexcept {
    try {
        values.reserve(count);
        return true;
    } catch (...) {
        return false;
    }
}
