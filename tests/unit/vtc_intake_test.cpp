// The intake of the VTC: refusals, dimensions, the host's values taken as they are, and headers a
// run cannot trust.
#include "run/vtc_intake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "run/run_sequence.h"
#include "tests/support/host_double.h"

namespace {

// Drives acquireVtc against a host double: each test alters the VTC the double offers, then reads
// back the run, the log lines and the message boxes. SetUp prepares host and run before each test,
// and releaseRun follows even when the intake refused or an assertion ended the test early. Two
// parameterized suites separate headers that yield dimensions from headers that are refused
// without a dimensions line. The other tests cover a missing VMR or VTC, the limit on the value
// count and the use of the host's values in place.
class VtcIntake : public ::testing::Test {
protected:
    void SetUp() override {
        host.useVtc();
        initAnalysisRun(run);
    }
    void TearDown() override { releaseRun(run); }

    HostDouble host;
    // Bound to a member of host, so host must stay declared first: members are initialized in
    // declaration order.
    DoubleVtc& vtc = host.vtc;
    AnalysisRun run;
};

TEST_F(VtcIntake, RefusesWithoutVmrAfterTheStartLine) {
    vtc.vmr = false;
    EXPECT_FALSE(acquireVtc(run));
    // Comparing the whole event list pins the order, log line before box, and that the double
    // recorded nothing else.
    EXPECT_EQ(host.events, (std::vector<std::string>{
                               "log: \n** Starting Qualmira 1.0 beta **",
                               "box: This plugin requires a VMR to operate. Make sure that a VMR is open and that its "
                               "window is selected."}));
}

TEST_F(VtcIntake, RefusesWithoutVtc) {
    vtc.present = false;
    EXPECT_FALSE(acquireVtc(run));
    // An ASSERT, because with no box recorded the next check would index into an empty vector.
    ASSERT_EQ(host.messageBoxes.size(), 1u);
    EXPECT_EQ(host.messageBoxes[0],
              "This plugin requires a VTC to operate.\nMake sure that you choose the LOAD VTC IN WORKING MEMORY option "
              "when you link it to the VMR.");
}

TEST_F(VtcIntake, AsksForARelinkWhenTheDataAreNotInWorkingMemoryEvenWithAValuePointer) {
    vtc.dataLoaded = 0;
    EXPECT_FALSE(acquireVtc(run));
    ASSERT_EQ(host.messageBoxes.size(), 1u);
    EXPECT_EQ(host.messageBoxes[0], "Relink the VTC and make sure to choose the LOAD VTC IN WORKING MEMORY option.");
}

// The grid holds start and end for x, y and z in turn, then the resolution; line is the log line
// these must produce.
struct GridCase {
    std::int32_t grid[7];
    std::int32_t volumes;
    const char* line;
};

class VtcDimensions : public VtcIntake, public ::testing::WithParamInterface<GridCase> {};

TEST_P(VtcDimensions, AreTruncatingDivisionsOfTheBounds) {
    const GridCase& c = GetParam();
    std::memcpy(vtc.grid, c.grid, sizeof vtc.grid);
    vtc.volumeCount = c.volumes;
    // More than any case needs: the largest, 58 * 3 * 3 * 2, takes 1044 values.
    vtc.values.assign(200000, 7);
    ASSERT_TRUE(acquireVtc(run));
    ASSERT_EQ(host.logLines.size(), 2u);
    EXPECT_EQ(host.logLines[1], c.line);
    EXPECT_EQ(run.sliceSize, run.dimX * run.dimY);
    EXPECT_EQ(run.valueCount, run.dimX * run.dimY * run.dimZ * run.volumeCount);
}

// In the first case x spans 231 - 57 = 174, and 174 / 3 gives 58. Extents of 10 at resolution 3
// are cut to 3, and extents of 2 to 0. Zero volumes or a zero dimension still pass as a valid
// header, with a value count of 0.
INSTANTIATE_TEST_SUITE_P(
    Grids, VtcDimensions,
    ::testing::Values(GridCase{{57, 231, 0, 9, 3, 12, 3}, 2, "VTC dimensions x:58, y:3, z:3, t:2"},
                      GridCase{{0, 10, 0, 10, 0, 10, 3}, 1, "VTC dimensions x:3, y:3, z:3, t:1"},
                      GridCase{{0, 10, 0, 10, 0, 10, 3}, 0, "VTC dimensions x:3, y:3, z:3, t:0"},
                      GridCase{{-30, 30, 5, 5, 0, 2, 2}, 4, "VTC dimensions x:30, y:0, z:1, t:4"},
                      GridCase{{0, 2, 0, 2, 0, 2, 3}, 5, "VTC dimensions x:0, y:0, z:0, t:5"}));

TEST_F(VtcIntake, KeepsTheHostsValuesInPlaceAndAllocatesNothing) {
    // Two voxels times 3 volumes make the 6 values listed below.
    vtc.volumeCount = 3;
    vtc.grid[1] = 6;  // 2 x 1 x 1 voxels
    vtc.values = {-32768, 32767, 0, -1, 1, 12345};
    run.allocation.failAt = 1;  // an allocation would fail and tell the user
    ASSERT_TRUE(acquireVtc(run));
    EXPECT_EQ(run.valueCount, 6);
    EXPECT_EQ(run.vtcValues, vtc.values.data());
    EXPECT_EQ(run.allocation.made, 0);
    EXPECT_TRUE(host.messageBoxes.empty());
    EXPECT_EQ(vtc.values, (std::vector<std::int16_t>{-32768, 32767, 0, -1, 1, 12345})) << "read only";
}

struct BadHeaderCase {
    std::int32_t grid[7];
    std::int32_t volumes;
    const char* box;
};

class VtcBadHeader : public VtcIntake, public ::testing::WithParamInterface<BadHeaderCase> {};

TEST_P(VtcBadHeader, EndsTheRunWithAMessage) {
    const BadHeaderCase& c = GetParam();
    std::memcpy(vtc.grid, c.grid, sizeof vtc.grid);
    vtc.volumeCount = c.volumes;
    EXPECT_FALSE(acquireVtc(run));
    EXPECT_EQ(run.allocation.made, 0) << "nothing may be allocated";
    ASSERT_EQ(host.messageBoxes.size(), 1u);
    EXPECT_EQ(host.messageBoxes[0], c.box);
    EXPECT_EQ(host.logLines.size(), 1u) << "no dimensions line for a header that cannot be divided";
}

// In order: resolution zero, then negative; an end before its start in x, then in z; a negative
// volume count; and an x extent of 4294967295, which a signed 32-bit subtraction cannot hold. The
// lowest bound is written -2147483647 - 1 because 2147483648 does not fit an int literal.
INSTANTIATE_TEST_SUITE_P(
    Headers, VtcBadHeader,
    ::testing::Values(
        BadHeaderCase{{0, 6, 0, 3, 0, 3, 0}, 2,
                      "The VTC header is not valid (resolution 0, x 0 to 6, y 0 to 3, z 0 to 3, 2 volumes).\n"
                      "The plugin has been stopped."},
        BadHeaderCase{{0, 6, 0, 3, 0, 3, -3}, 2,
                      "The VTC header is not valid (resolution -3, x 0 to 6, y 0 to 3, z 0 to 3, 2 volumes).\n"
                      "The plugin has been stopped."},
        BadHeaderCase{{6, 0, 0, 3, 0, 3, 3}, 2,
                      "The VTC header is not valid (resolution 3, x 6 to 0, y 0 to 3, z 0 to 3, 2 volumes).\n"
                      "The plugin has been stopped."},
        BadHeaderCase{{0, 6, 0, 3, 9, 3, 3}, 2,
                      "The VTC header is not valid (resolution 3, x 0 to 6, y 0 to 3, z 9 to 3, 2 volumes).\n"
                      "The plugin has been stopped."},
        BadHeaderCase{{0, 6, 0, 3, 0, 3, 3}, -1,
                      "The VTC header is not valid (resolution 3, x 0 to 6, y 0 to 3, z 0 to 3, -1 volumes).\n"
                      "The plugin has been stopped."},
        BadHeaderCase{{-2147483647 - 1, 2147483647, 0, 3, 0, 3, 1}, 1,
                      "The VTC header is not valid (resolution 1, x -2147483648 to 2147483647, y 0 to 3, z 0 to 3, "
                      "1 volumes).\nThe plugin has been stopped."}));

TEST_F(VtcIntake, RefusesAValueCountBeyondSigned32BitsAfterTheDimensionsLine) {
    // Each dimension fits 32 bits, but 2000 * 2000 * 1000 is 4000000000, so the dimensions can
    // still be logged and only the count is refused.
    std::int32_t grid[7] = {0, 2000, 0, 2000, 0, 1000, 1};
    std::memcpy(vtc.grid, grid, sizeof grid);
    vtc.volumeCount = 1;
    EXPECT_FALSE(acquireVtc(run));
    EXPECT_EQ(run.allocation.made, 0);
    ASSERT_EQ(host.logLines.size(), 2u);
    EXPECT_EQ(host.logLines[1], "VTC dimensions x:2000, y:2000, z:1000, t:1");
    ASSERT_EQ(host.messageBoxes.size(), 1u);
    EXPECT_EQ(host.messageBoxes[0],
              "The VTC holds more than 2147483647 values (x:2000, y:2000, z:1000, t:1), too many for this plugin.\n"
              "The plugin has been stopped.");
}

TEST_F(VtcIntake, RefusesACountThatOnlyWrapsInTheLastFactor) {
    // 65536 * 65536 * 1 * 1 is 2^32: a 32-bit product would wrap to 0, and the sweep would read far
    // beyond the host's values.
    std::int32_t grid[7] = {0, 65536, 0, 65536, 0, 1, 1};
    std::memcpy(vtc.grid, grid, sizeof grid);
    vtc.volumeCount = 1;
    EXPECT_FALSE(acquireVtc(run));
    EXPECT_EQ(run.allocation.made, 0);
}

TEST_F(VtcIntake, ReadsTheFileNameWithinTheRecordWhenTheHostLeftNoTerminator) {
    vtc.fillWholeName = true;
    vtc.values.assign(6, 1);
    ASSERT_TRUE(acquireVtc(run));
    // The last byte of the field goes to the terminator, so a name that fills the whole record
    // loses one character.
    EXPECT_EQ(std::strlen(run.vtc.fileName), sizeof run.vtc.fileName - 1);
}

}  // namespace
