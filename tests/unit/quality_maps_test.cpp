// Appending, naming, grid check and display parameters of the quality maps against the host double.
#include "outputs/quality_maps.h"

#include <gtest/gtest.h>

#include "tests/support/float_bits.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "run/map_stage.h"
#include "run/run_sequence.h"
#include "tests/support/host_double.h"

namespace {

using Strings = std::vector<std::string>;

// This is one log entry with a line break inside it, so the grid tests compare it as a single
// element of logLines and not as two.
const char kMismatchLine[] = "Dimensions of VTC and VMP don't match\nUnexpected end of Plugin";

// Each test gets a new host double and a new run. createRunMaps takes only the run, so the double
// has to exist before the run code is called. It is declared first and therefore destroyed last,
// and TearDown releases the run while the double is still alive.
class QualityMapsTest : public ::testing::Test {
protected:
    // initAnalysisRun comes before the file name and the dimensions, because these three values
    // have to land on a run that already holds its defaults. The tests then change single settings
    // on top of that.
    void SetUp() override {
        host.useMaps();
        initAnalysisRun(run);
        setFileName("/data/s01/run1.vtc");
        // The fake's default grid: 0..10 in steps of 1 along every axis.
        run.dimX = run.dimY = run.dimZ = 10;
    }
    void TearDown() override { releaseRun(run); }

    // The strict comparison keeps one byte for the terminator. Clearing the whole field first
    // matters because SetUp has already stored a name, and a shorter one would otherwise keep the
    // tail of the old. A failed ASSERT here leaves only this helper, not the calling test.
    void setFileName(const std::string& name) {
        ASSERT_LT(name.size(), sizeof run.vtc.fileName);
        std::memset(run.vtc.fileName, 0, sizeof run.vtc.fileName);
        std::memcpy(run.vtc.fileName, name.data(), name.size());
    }
    void enableAllKinds() {
        run.settings.createTsnrMap = run.settings.createOutlierMap = run.settings.createAutocorrMap = true;
    }
    // Names come back in the host's order, so position i in the result is the host's map i. Tests
    // rely on this to check order and count in one comparison.
    std::vector<std::string> mapNames() const {
        std::vector<std::string> names;
        for (const auto& map : host.maps) names.push_back(map->name);
        return names;
    }

    HostDouble host;
    AnalysisRun run;
};

TEST_F(QualityMapsTest, DefaultSettingsAppendTwoNamedMapsWithCallsInOrder) {
    ASSERT_TRUE(createRunMaps(run));

    EXPECT_EQ(mapNames(), (Strings{"TSNR of run1.vtc", "Outliers (max stddev) of run1.vtc"}));
    EXPECT_EQ(run.maps.tsnrMap.index, 0);
    EXPECT_EQ(run.maps.outlierMap.index, 1);
    // The run keeps the address of the host's own value buffer, not a copy, so whatever is stored
    // through it lands directly in the host's map.
    EXPECT_EQ(run.maps.tsnrMap.values, host.maps[0]->values.data());
    EXPECT_EQ(run.maps.outlierMap.values, host.maps[1]->values.data());
    EXPECT_EQ(run.maps.autocorrMap.values, nullptr);
    // Deletion happens once, then each map repeats the same five steps: create, log, get the
    // collection, get the map, set. The collection is fetched again after every create, since the
    // previous one does not know the new map.
    EXPECT_EQ(host.events, (Strings{"host: delete",
                                        "host: create 1 0 0 0",
                                        "log: Added the TSNR VMP",
                                        "host: get collection",
                                        "host: get map 0",
                                        "host: set 0",
                                        "host: create 1 0 0 0",
                                        "log: Added the Outliers (max stddev) VMP",
                                        "host: get collection",
                                        "host: get map 1",
                                        "host: set 1"}));

    applyRunMapDisplayParameters(run);
    // Log lines are not counted as host calls: 1 delete, plus 2 maps with 4 calls each, makes 9.
    // The display parameters add one set per map, which gives 11.
    EXPECT_EQ(host.hostCalls.size(), 11u);
    EXPECT_EQ(Strings(host.hostCalls.end() - 2, host.hostCalls.end()), (Strings{"set 0", "set 1"}));
    EXPECT_TRUE(host.messageBoxes.empty());
}

// Enabling the third kind must not move the other two: it is appended last and gets index 2, while
// its title is used both in the name and in the log line.
TEST_F(QualityMapsTest, AutocorrelationMapComesThirdWithItsTitle) {
    enableAllKinds();
    ASSERT_TRUE(createRunMaps(run));
    EXPECT_EQ(mapNames(), (Strings{"TSNR of run1.vtc", "Outliers (max stddev) of run1.vtc",
                                   "1+2 Lagged AutoCorrelation of run1.vtc"}));
    EXPECT_EQ(host.logLines, (Strings{"Added the TSNR VMP", "Added the Outliers (max stddev) VMP",
                                          "Added the 1+2 Lagged AutoCorrelation VMP"}));
    EXPECT_EQ(run.maps.autocorrMap.index, 2);
    EXPECT_EQ(run.maps.autocorrMap.values, host.maps[2]->values.data());
}

// An empty expectedPart differs from a null one. With "" the name still carries the joining words,
// as in "TSNR of ", while null expects plain "TSNR".
struct NamingCase {
    const char* fileName;
    bool addVtcName;
    const char* expectedPart;  // null: the title alone
};

// The cases show that only a forward slash ends the folder part. "C:\data\s01\run1.vtc" is kept
// whole, "C:/data\s01/run 1.vtc" becomes "run 1.vtc", and a path ending in a slash leaves an empty
// part. With addVtcName off the path plays no role.
class MapNamingTest : public QualityMapsTest, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(MapNamingTest, EachMapIsNamedByTitleAndFileNamePart) {
    const NamingCase& c = GetParam();
    setFileName(c.fileName);
    run.settings.addVtcNameToMapNames = c.addVtcName;
    enableAllKinds();
    ASSERT_TRUE(createRunMaps(run));

    // The titles stand in append order, because the loop below pairs titles[i] with the host's map
    // i.
    const char* titles[] = {"TSNR", "Outliers (max stddev)", "1+2 Lagged AutoCorrelation"};
    ASSERT_EQ(host.maps.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        std::string expected = titles[i];
        if (c.expectedPart != nullptr) expected += std::string(" of ") + c.expectedPart;
        EXPECT_EQ(host.maps[i]->name, expected);
        // Nothing is written past the terminator.
        const std::vector<char>& buffer = host.maps[i]->nameBuffer;
        // The terminator sits at index expected.size(), so the check starts one byte later. Every
        // byte from there on must still hold the host's fill value, which would reveal a copy that
        // pads or clears the rest of the buffer.
        for (std::size_t b = expected.size() + 1; b < buffer.size(); ++b)
            ASSERT_EQ(buffer[b], HostDouble::kNameBufferFill) << "byte " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(
    FileNames, MapNamingTest,
    ::testing::Values(NamingCase{"/data/s01/run1.vtc", true, "run1.vtc"},
                      NamingCase{"C:\\data\\s01\\run1.vtc", true, "C:\\data\\s01\\run1.vtc"},
                      NamingCase{"C:/data\\s01/run 1.vtc", true, "run 1.vtc"},
                      NamingCase{"run1.vtc", true, "run1.vtc"},
                      NamingCase{"/data/s01/", true, ""},
                      NamingCase{"", true, ""},
                      NamingCase{"/data/s01/run1.vtc", false, nullptr},
                      NamingCase{"C:\\data\\run1.vtc", false, nullptr}));

// A name holds at most 255 characters plus the terminator. "TSNR of " takes 8 of them and leaves
// room for 247 letters, the outlier prefix takes 25 and leaves 230, and the autocorrelation prefix
// takes 30 and leaves 225. The ".vtc" ending is never reached.
TEST_F(QualityMapsTest, LongFileNamePartIsCutSoTheNameFits) {
    std::string part(300, 'a');
    setFileName("/data/" + part + ".vtc");
    enableAllKinds();
    ASSERT_TRUE(createRunMaps(run));

    const char* titles[] = {"TSNR", "Outliers (max stddev)", "1+2 Lagged AutoCorrelation"};
    for (std::size_t i = 0; i < 3; ++i) {
        std::string expected = (std::string(titles[i]) + " of " + part).substr(0, 255);
        EXPECT_EQ(host.maps[i]->name, expected);
        const std::vector<char>& buffer = host.maps[i]->nameBuffer;
        // Index 255 holds the terminator, so 256 is the first byte that must be untouched.
        for (std::size_t b = 256; b < buffer.size(); ++b) ASSERT_EQ(buffer[b], HostDouble::kNameBufferFill);
    }
}

// The parameter is the number of the create call that fails, counted from 1. With all three kinds
// enabled it is also the position of the map that is missing.
class FailedCreateTest : public QualityMapsTest, public ::testing::WithParamInterface<int> {};

TEST_P(FailedCreateTest, MapsBeforeStayAndNothingMoreIsAppended) {
    int failing = GetParam();
    enableAllKinds();
    host.failCreateAt = failing;
    EXPECT_FALSE(createRunMaps(run));

    Strings all = {"TSNR of run1.vtc", "Outliers (max stddev) of run1.vtc", "1+2 Lagged AutoCorrelation of run1.vtc"};
    Strings added = {"Added the TSNR VMP", "Added the Outliers (max stddev) VMP",
                     "Added the 1+2 Lagged AutoCorrelation VMP"};
    // The maps before the failing call remain: with failing = 3 the first two names are expected,
    // and with failing = 1 both ranges are empty.
    EXPECT_EQ(mapNames(), Strings(all.begin(), all.begin() + (failing - 1)));
    EXPECT_EQ(host.createCalls, failing);
    EXPECT_EQ(host.logLines, Strings(added.begin(), added.begin() + (failing - 1)));
    EXPECT_EQ(host.messageBoxes, (Strings{"Failed to add VMPs"}));
    // The message box has to be the last event, so neither another append nor the grid check's log
    // line may follow it.
    EXPECT_EQ(host.events.back(), "box: Failed to add VMPs");
}

INSTANTIATE_TEST_SUITE_P(CreateCall, FailedCreateTest, ::testing::Values(1, 2, 3));

// Index 1 is the outlier map. Its create call succeeds but it has no values to write to, so the
// run stops there and the enabled third map is never requested, which the count of 2 create calls
// shows.
TEST_F(QualityMapsTest, MapWithoutValuesStaysNamedAndEndsTheRun) {
    enableAllKinds();
    host.noValuesForIndex = {1};
    EXPECT_FALSE(createRunMaps(run));

    EXPECT_EQ(mapNames(), (Strings{"TSNR of run1.vtc", "Outliers (max stddev) of run1.vtc"}));
    EXPECT_EQ(host.messageBoxes, (Strings{"Failed to get access to the Outliers (max stddev) of run1.vtc VMP"}));
    EXPECT_EQ(host.createCalls, 2);
    // The name is handed to the host before the missing values are reported.
    EXPECT_EQ(Strings(host.events.end() - 3, host.events.end()),
              (Strings{"host: get map 1", "host: set 1",
                       "box: Failed to get access to the Outliers (max stddev) of run1.vtc VMP"}));
}

// The whole message is limited to 255 characters as well. The fixed text takes 28 characters in
// front and 4 behind, so 255 - 28 - 4 = 223 remain for the name. Cutting the finished message
// instead would lose the closing " VMP".
TEST_F(QualityMapsTest, MessageWithoutValuesCutsTheNameNotTheMessage) {
    std::string part(300, 'b');
    setFileName("/data/" + part);
    host.noValuesForIndex = {0};
    EXPECT_FALSE(createRunMaps(run));

    std::string name = ("TSNR of " + part).substr(0, 255);
    ASSERT_EQ(host.messageBoxes.size(), 1u);
    EXPECT_EQ(host.messageBoxes[0], "Failed to get access to the " + name.substr(0, 223) + " VMP");
    EXPECT_EQ(host.messageBoxes[0].size(), 255u);
}

// The map already present takes index 0, so the new one gets index 1, the index the double is told
// to leave without values and with its record unfilled.
TEST_F(QualityMapsTest, UnfilledRecordIsNotWrittenThrough) {
    host.addPresentMap("old");
    host.noValuesForIndex = {1};
    host.leaveRecordUnfilledWithoutValues = true;
    // A record holding a stale name pointer, as a host that does not fill it would leave it.
    char stale[300];
    // The record's name pointer leads to this array. If the code wrote the name through a pointer
    // the host never supplied, some of the 'x' bytes would change.
    std::memset(stale, 'x', sizeof stale);
    NRVMPHeader record;
    std::memset(&record, 0x5A, sizeof record);
    record.nameBuffer = stale;
    // The slot starts with index -1 and null values, as one that has no map yet. The index has to
    // come from the append itself.
    QualityMap map = {true, "TSNR", -1, &record, nullptr};
    NRVMPsHeader header;

    // addQualityMap is called directly, without createRunMaps around it, so no delete appears
    // among the calls and the map "old" stays in place.
    EXPECT_FALSE(addQualityMap(run.vtc, header, map, true));
    for (char c : stale) ASSERT_EQ(c, 'x');
    // The host's map remains unnamed, yet the message below shows the full name. The text for the
    // user therefore cannot depend on the record having been filled.
    EXPECT_EQ(host.maps[1]->name, "");
    EXPECT_EQ(host.hostCalls, (Strings{"create 1 0 0 0", "get collection", "get map 1", "set 1"}));
    EXPECT_EQ(host.messageBoxes, (Strings{"Failed to get access to the TSNR of run1.vtc VMP"}));
}

// With the bias of -1 the collection reports 0 maps after the first create. Index 0 is then out of
// range, and the call list has to end before any "get map", with the same message as for missing
// values.
TEST_F(QualityMapsTest, CollectionWithoutTheNewMapIsNotReachedByIndex) {
    host.mapCountBias = -1;
    EXPECT_FALSE(createRunMaps(run));
    EXPECT_EQ(host.hostCalls, (Strings{"delete", "create 1 0 0 0", "get collection"}));
    EXPECT_EQ(host.messageBoxes, (Strings{"Failed to get access to the TSNR of run1.vtc VMP"}));
}

// With two maps present the new ones start at index 2. The index follows from what the host
// already holds and not from the order of the kinds alone.
TEST_F(QualityMapsTest, PresentMapsKeptWhenNotDeletedAndNewOnesFollowThem) {
    host.addPresentMap("first");
    host.addPresentMap("second");
    run.settings.deletePresentMaps = false;
    ASSERT_TRUE(createRunMaps(run));

    EXPECT_EQ(mapNames(), (Strings{"first", "second", "TSNR of run1.vtc", "Outliers (max stddev) of run1.vtc"}));
    EXPECT_EQ(run.maps.tsnrMap.index, 2);
    EXPECT_EQ(run.maps.outlierMap.index, 3);
    EXPECT_EQ(host.hostCalls.front(), "create 1 0 0 0");
}

// Deletion must precede the first create; done later, it would take the new maps away too.
// Afterwards numbering starts at 0 again.
TEST_F(QualityMapsTest, PresentMapsDeletedBeforeTheFirstAppend) {
    host.addPresentMap("first");
    host.addPresentMap("second");
    ASSERT_TRUE(createRunMaps(run));
    EXPECT_EQ(mapNames(), (Strings{"TSNR of run1.vtc", "Outliers (max stddev) of run1.vtc"}));
    EXPECT_EQ(run.maps.tsnrMap.index, 0);
    EXPECT_EQ(host.hostCalls.front(), "delete");
}

// The bounds are start and end for x, y and z in turn. The voxel count along an axis is (end -
// start) / resolution in whole numbers: 57 to 87 in steps of 3 gives 10, and 0 to 32 in steps of 3
// also gives 10 with the remainder dropped. The label becomes part of the test name, so it may
// hold only letters, digits and underscores and must be unique.
struct GridCase {
    const char* label;
    std::int32_t bounds[6];
    std::int32_t resolution;
    bool matches;
};

// Equal counts are not enough. Bounds from 10 to 0 with step -1 also work out as 10, but are
// refused because the step has to be positive. A step of 0 must be refused before anything is
// divided by it.
class GridCheckTest : public QualityMapsTest, public ::testing::WithParamInterface<GridCase> {};

TEST_P(GridCheckTest, MapsMustHaveTheVtcVoxelCountsAlongEachAxis) {
    const GridCase& c = GetParam();
    const std::int32_t* b = c.bounds;
    host.setGrid(b[0], b[1], b[2], b[3], b[4], b[5], c.resolution);
    bool passed = createRunMaps(run);

    EXPECT_EQ(passed, c.matches);
    EXPECT_EQ(host.maps.size(), 2u);  // appended maps stay either way
    // A mismatch is reported in the log only, never in a message box, although createRunMaps
    // returns false.
    EXPECT_TRUE(host.messageBoxes.empty());
    if (c.matches) {
        EXPECT_EQ(host.logLines.back(), "Added the Outliers (max stddev) VMP");
    } else {
        EXPECT_EQ(host.logLines.back(), kMismatchLine);
        // Two "Added" lines plus the mismatch entry make 3, so the check runs once, after both
        // appends.
        EXPECT_EQ(host.logLines.size(), 3u);
    }
}

// The VTC has 10 voxels along each axis.
INSTANTIATE_TEST_SUITE_P(
    Grids, GridCheckTest,
    ::testing::Values(GridCase{"Same", {0, 10, 0, 10, 0, 10}, 1, true},
                      GridCase{"OtherBoundsAndStep", {57, 87, 3, 33, 100, 130}, 3, true},
                      GridCase{"RemainderDropped", {0, 32, 0, 32, 0, 32}, 3, true},
                      GridCase{"WiderX", {0, 11, 0, 10, 0, 10}, 1, false},
                      GridCase{"NarrowerY", {0, 10, 0, 9, 0, 10}, 1, false},
                      GridCase{"DeeperZ", {0, 10, 0, 10, 0, 20}, 1, false},
                      GridCase{"CoarserStep", {0, 10, 0, 10, 0, 10}, 2, false},
                      GridCase{"ZeroStep", {0, 10, 0, 10, 0, 10}, 0, false},
                      GridCase{"NegativeStepOverReversedBounds", {10, 0, 10, 0, 10, 0}, -1, false}),
    [](const ::testing::TestParamInfo<GridCase>& info) { return std::string(info.param.label); });

// Having nothing to append counts as success. Present maps are still deleted, but no collection is
// fetched, so a grid that would fail the check cannot end the run.
TEST_F(QualityMapsTest, NoKindEnabledAppendsNothingAndSkipsTheGridCheck) {
    run.settings.createTsnrMap = run.settings.createOutlierMap = run.settings.createAutocorrMap = false;
    host.setGrid(0, 3, 0, 3, 0, 3, 0);  // would not match
    EXPECT_TRUE(createRunMaps(run));
    EXPECT_EQ(host.hostCalls, (Strings{"delete"}));
    EXPECT_TRUE(host.logLines.empty());
    EXPECT_FALSE(run.maps.mapsHeaderFilled);

    // As no collection header was filled, there is no map to hand back, and the call list must
    // stay as it was.
    applyRunMapDisplayParameters(run);
    EXPECT_EQ(host.hostCalls, (Strings{"delete"}));
}

// Offset and expected 32 bits of each field written at the end of the run.
using FieldBits = std::vector<std::pair<std::size_t, std::uint32_t>>;

// A map is handed back twice: handedBack[0] at the append and handedBack[1] with the display
// parameters. Both are compared with the record as the host filled it, so call this only after
// applyRunMapDisplayParameters.
void expectHandedBackAsFilledExcept(const DoubleMap& map, const FieldBits& written) {
    ASSERT_EQ(map.handedBack.size(), 2u);
    // At the append only the name buffer behind the record changes, never the record.
    EXPECT_EQ(std::memcmp(&map.handedBack[0], &map.filled, sizeof map.filled), 0);

    const auto* filled = reinterpret_cast<const unsigned char*>(&map.filled);
    const auto* last = reinterpret_cast<const unsigned char*>(&map.handedBack[1]);
    // One flag per byte marks what the expected fields cover. All remaining bytes, padding
    // included, must equal what the host supplied, so a stray write to any other field shows up
    // with its offset.
    std::vector<bool> isWritten(sizeof map.filled, false);
    for (const auto& field : written) {
        std::uint32_t bits;
        // Copying the bytes reads float and integer fields alike as raw bits, without reading a
        // float through an integer pointer. Each listed field must be 4 bytes wide.
        std::memcpy(&bits, last + field.first, sizeof bits);
        EXPECT_EQ(bits, field.second) << "field at " << field.first;
        for (std::size_t i = 0; i < 4; ++i) isWritten[field.first + i] = true;
    }
    for (std::size_t i = 0; i < sizeof map.filled; ++i) {
        if (isWritten[i]) continue;
        EXPECT_EQ(last[i], filled[i]) << "byte " << i;
    }
}

// The TSNR map gets all six fields. The other two kinds get only the thresholds and optionD, so
// their optionA to optionC must keep the host's values. The outlier map's lower threshold is
// maxDeviation, here 2.5.
TEST_F(QualityMapsTest, DisplayParametersWriteOnlyTheirFieldsOfEachKind) {
    enableAllKinds();
    run.settings.maxDeviation = 2.5f;
    ASSERT_TRUE(createRunMaps(run));
    applyRunMapDisplayParameters(run);

    const std::size_t lower = offsetof(NRVMPHeader, lowerThreshold), upper = offsetof(NRVMPHeader, upperThreshold),
                      a = offsetof(NRVMPHeader, optionA), b = offsetof(NRVMPHeader, optionB),
                      c = offsetof(NRVMPHeader, optionC), d = offsetof(NRVMPHeader, optionD);
    ASSERT_EQ(host.maps.size(), 3u);
    // 40, 200, 0.5, 2.5, 8, 0.3 and 1 as single-precision bit patterns.
    expectHandedBackAsFilledExcept(
        *host.maps[0], {{lower, 0x42200000u}, {upper, 0x43480000u}, {a, 1u}, {b, 0u}, {c, 0x3F000000u}, {d, 1u}});
    expectHandedBackAsFilledExcept(*host.maps[1], {{lower, 0x40200000u}, {upper, 0x41000000u}, {d, 1u}});
    expectHandedBackAsFilledExcept(*host.maps[2], {{lower, 0x3E99999Au}, {upper, 0x3F800000u}, {d, 1u}});
    // 0.3 has no exact binary form, so this confirms that the bit pattern expected above is the
    // single-precision rounding of the literal.
    EXPECT_EQ(bitsOf(0.3f), 0x3E99999Au);
    EXPECT_EQ(Strings(host.hostCalls.end() - 3, host.hostCalls.end()), (Strings{"set 0", "set 1", "set 2"}));
}

// Without the TSNR map the outlier map moves to index 0 but must still get its own parameters, so
// these go by kind and not by position. The bit patterns are 4.0, the default deviation, and 8.0.
TEST_F(QualityMapsTest, OutlierMapAloneGetsTheDefaultDeviationAsLowerThreshold) {
    run.settings.createTsnrMap = false;
    ASSERT_TRUE(createRunMaps(run));
    applyRunMapDisplayParameters(run);
    ASSERT_EQ(host.maps.size(), 1u);
    EXPECT_EQ(run.maps.outlierMap.index, 0);
    expectHandedBackAsFilledExcept(*host.maps[0], {{offsetof(NRVMPHeader, lowerThreshold), 0x40800000u},
                                                   {offsetof(NRVMPHeader, upperThreshold), 0x41000000u},
                                                   {offsetof(NRVMPHeader, optionD), 1u}});
}

class MapAllocationTest : public QualityMapsTest, public ::testing::WithParamInterface<int> {};

// All records are obtained before the first host call. If the delete came first, a failed
// allocation would cost the user the map "kept" and give nothing in return. The fourth allocation
// is made even though the autocorrelation map is off by default.
TEST_P(MapAllocationTest, RecordsThatCannotBeHeldEndTheRunBeforeAnyMapIsTouched) {
    host.addPresentMap("kept");
    run.allocation.failAt = GetParam();
    EXPECT_FALSE(createRunMaps(run));
    EXPECT_TRUE(host.hostCalls.empty());
    EXPECT_EQ(mapNames(), (Strings{"kept"}));
    EXPECT_EQ(host.messageBoxes,
              (Strings{"Not enough memory for the map records.\nThe plugin has been stopped."}));
}

// The collection record, then the three slots' records.
INSTANTIATE_TEST_SUITE_P(Allocation, MapAllocationTest, ::testing::Values(1, 2, 3, 4));

TEST_F(QualityMapsTest, ReleaseFreesTheRecordsAndASecondStageStartsFresh) {
    ASSERT_TRUE(createRunMaps(run));
    // Makes exactly the next create call fail, however many the first stage used.
    host.failCreateAt = host.createCalls + 1;
    EXPECT_FALSE(createRunMaps(run));  // the first stage's records are not leaked
    // The first stage's maps are deleted when the second begins, so a pointer to their values must
    // not survive the failed attempt.
    EXPECT_EQ(run.maps.tsnrMap.values, nullptr);
    // TearDown releases the same run once more, so releaseRun has to accept a run whose records
    // are already null.
    releaseRun(run);
    EXPECT_EQ(run.maps.mapsHeader, nullptr);
    EXPECT_EQ(run.maps.tsnrMap.record, nullptr);
    EXPECT_EQ(run.maps.outlierMap.record, nullptr);
    EXPECT_EQ(run.maps.autocorrMap.record, nullptr);
}

}  // namespace
