// Tests of the memory a run needs and the refusal when it cannot have it.
#include "command/runs/memory_budget.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

TEST(MemoryBudget, ARunNeedsTwoBytesAValueSixtyFourAVoxelAndTheReadersRoom) {
    const struct {
        std::uint64_t voxels, volumes, bytes;
    } cases[] = {
        {1, 1, 2 + 64 + (std::uint64_t(192) << 20)},
        // The largest input the host holds: 128 x 128 x 64 voxels, 1024 volumes.
        {128 * 128 * 64, 1024, (std::uint64_t(1) << 31) + 64 * 128 * 128 * 64 + (std::uint64_t(192) << 20)},
    };
    for (const auto& c : cases) EXPECT_EQ(memoryNeeded(c.voxels, c.volumes), c.bytes) << c.voxels;
}

TEST(MemoryBudget, ARunThatDoesNotFitIsRefusedNamingTheLeastLimit) {
    MemoryRoom room;
    room.bytes = std::uint64_t(360) << 20;
    room.limit = "the address-space limit (ulimit -v)";
    EXPECT_EQ(memoryProblem("run.nii", std::uint64_t(768) << 20, room),
              "cannot run on run.nii: it needs about 768 MiB of memory and 360 MiB are left by the address-space "
              "limit (ulimit -v)");
    EXPECT_EQ(memoryProblem("run.nii", std::uint64_t(360) << 20, room), "");
    room.shared = true;
    room.limit = "the memory available (MemAvailable in /proc/meminfo, shared among the inputs running at once)";
    EXPECT_EQ(memoryProblem("run.nii", (std::uint64_t(768) << 20) + 1, room),
              "cannot run on run.nii: it needs about 769 MiB of memory and 360 MiB are left by the memory available "
              "(MemAvailable in /proc/meminfo, shared among the inputs running at once); --jobs 1 gives it all");
    EXPECT_EQ(memoryProblem("run.nii", UINT64_MAX - 1, MemoryRoom()), "");  // no limit could be read
}

TEST(MemoryBudget, TheAddressSpaceLimitIsTheLeastWhenItIsLowest) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory maps more than any such limit";
#endif
    struct rlimit before;
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &before), 0);
    struct rlimit lowered = before;
    lowered.rlim_cur = std::uint64_t(4) << 30;  // far above what this test maps
    if (before.rlim_cur != RLIM_INFINITY && before.rlim_cur < lowered.rlim_cur) GTEST_SKIP() << "a lower limit is set";
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &lowered), 0);
    const MemoryRoom alone = memoryRoom(1);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &before), 0);
    if (alone.limit != "the address-space limit (ulimit -v)") GTEST_SKIP() << "this machine has less: " << alone.limit;
    EXPECT_LT(alone.bytes, lowered.rlim_cur);
    EXPECT_FALSE(alone.shared);
}

TEST(MemoryBudget, TheMachinesMemoryIsSharedAmongTheRunsAtOnce) {
    const MemoryRoom alone = memoryRoom(1), four = memoryRoom(4);
    if (alone.bytes == UINT64_MAX) GTEST_SKIP() << "no limit can be read here";
    EXPECT_FALSE(alone.shared);
    // The available memory moves between the two readings; a quarter of it is far below the whole.
    EXPECT_LT(four.bytes, alone.bytes / 2);
    EXPECT_TRUE(four.shared);
}

}  // namespace
