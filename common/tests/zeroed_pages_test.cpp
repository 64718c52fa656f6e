// Tests of zeroed memory for large arrays: zero when handed out, writable to its last byte, refused when too large.
#include "common/zeroed_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/no_throw_vector.h"

namespace {

using Values = std::vector<std::int16_t, ZeroedPageAllocator<std::int16_t>>;

class ZeroedPagesTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ZeroedPagesTest, AreZeroAlignedAndWritableToTheLastByte) {
    // Zero is a valid request too: the heap is then asked for one byte, so the pointer is still
    // not null.
    const std::size_t bytes = GetParam();
    auto* memory = static_cast<unsigned char*>(takeZeroedPages(bytes));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % alignof(std::max_align_t), 0u);
    std::size_t nonZero = 0;
    // Counted in one sum, so that a bad block gives a single failure and not one for each byte.
    for (std::size_t i = 0; i < bytes; ++i) nonZero += memory[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    if (bytes > 0) {
        // The last byte is written before the first: with a single byte both are the same one, and
        // it ends up as 1.
        memory[bytes - 1] = 2;
        memory[0] = 1;
        EXPECT_EQ(memory[bytes - 1], bytes == 1 ? 1 : 2);
    }
    // The size must be the one asked for, since it alone decides between unmapping and freeing,
    // and how much is unmapped.
    giveBackZeroedPages(memory, bytes);
}

// Around where the heap gives way to mappings of their own, and where a mapping covers huge pages.
INSTANTIATE_TEST_SUITE_P(Sizes, ZeroedPagesTest,
                         ::testing::Values(std::size_t(0), std::size_t(1), std::size_t(4095), std::size_t(1) << 20,
                                           (std::size_t(1) << 20) - 1, (std::size_t(1) << 20) + 1,
                                           (std::size_t(2) << 20) + 3, std::size_t(5) << 20));

TEST(ZeroedPageAllocator, GrowsAVectorIntoFreshMemoryAsZeros) {
    // Three values are 6 bytes from the heap; 3 << 20 of them are 6 MiB, past the 1 MiB from which
    // systems other than Windows get a mapping.
    for (std::size_t count : {std::size_t(3), std::size_t(3) << 20}) {
        Values values;
        ASSERT_TRUE(resizeUnwrittenNoThrow(values, count));
        ASSERT_EQ(values.size(), count);
        std::size_t nonZero = 0;
        for (std::int16_t v : values) nonZero += v != 0;
        EXPECT_EQ(nonZero, 0u) << count;
        values.back() = -7;
        // Copying constructs each element from a value, the allocator's other construct, in memory
        // of its own.
        Values copy = values;
        EXPECT_EQ(copy.back(), -7);
        EXPECT_EQ(copy.front(), 0);
    }
}

TEST(ZeroedPageAllocator, KeepsTheValuesGivenAndAFillValue) {
    Values values{1, -2, 3};
    // Only the two new elements take the 9; the three given ones must survive the growth.
    ASSERT_TRUE(resizeNoThrow(values, 5, std::int16_t(9)));
    EXPECT_EQ(values, (Values{1, -2, 3, 9, 9}));
}

TEST(ZeroedPageAllocator, RefusesWhatCannotBeHadAndLeavesTheVectorAsItWas) {
    Values values{4, 5};
    EXPECT_FALSE(resizeUnwrittenNoThrow(values, values.max_size()));
    // This count is within what the vector itself allows, so the refusal has to come from the
    // allocation. Dividing before multiplying keeps the product from overflowing.
    EXPECT_FALSE(resizeUnwrittenNoThrow(values, values.max_size() / 4 * 3));
    EXPECT_EQ(values, (Values{4, 5}));
}

}  // namespace
