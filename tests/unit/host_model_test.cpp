// Tests of the stand-in host's model: VTC header, map collection, records handed back, scenarios.
#include "hostlib/host_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Calls HostModel directly and checks the records, arrays, counters and transcript it gives back.
// The usual path is to fill in a HostScenario, configure the model with it and this small volume,
// make the host calls, and then compare both the returned records and the model's own state. The
// volume has 2 x 2 x 1 voxels and 3 time points, so 12 values running from -300 to 800 in steps of
// 100, which lets a test recognise a value by its index.
VtcVolume smallVolume() {
    VtcVolume v;
    v.nx = 2, v.ny = 2, v.nz = 1, v.nt = 3;
    for (int i = 0; i < 12; ++i) v.values.push_back(std::int16_t(100 * i - 300));
    v.sourceName = "run1";
    return v;
}

class HostModelTest : public ::testing::Test {
protected:
    // Takes the scenario by copy and always replaces its output folder, so a test that needs
    // another folder configures its own HostModel.
    void configure(HostScenario s = HostScenario{}) {
        s.outputFolder = "/data/s01";
        model.configure(smallVolume(), s);
    }
    // The record is zeroed first, so a refused call shows as a null nameBuffer. The values pointer
    // is handed out only if the caller asks for it.
    NRVMPHeader fetch(std::int32_t index, float** values = nullptr) {
        NRVMPHeader r;
        std::memset(&r, 0, sizeof r);
        float* v = model.getNrVmp(index, &r);
        if (values != nullptr) *values = v;
        return r;
    }
    HostModel model;
};

TEST_F(HostModelTest, VtcHeaderCarriesGridVolumesAndFileName) {
    configure();
    VTCHeader h;
    // Filled with a pattern so that a field the model forgets to set does not pass by happening to
    // be zero.
    std::memset(&h, 0xAB, sizeof h);
    std::int16_t* values = model.getVtcOfCurrentVmr(&h);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(h.volumeCount, 3);
    EXPECT_EQ(h.dataLoaded, 1);
    EXPECT_EQ(h.xStart, 0);
    // The ends are in units of the grid and not voxels: 2 voxels at resolution 3 end at 6, and the
    // single slice ends at 3.
    EXPECT_EQ(h.xEnd, 6);
    EXPECT_EQ(h.yEnd, 6);
    EXPECT_EQ(h.zEnd, 3);
    EXPECT_EQ(h.resolution, 3);
    EXPECT_STREQ(h.fileName, "/data/s01/run1.vtc");
    EXPECT_EQ(values[0], -300);
    EXPECT_EQ(values[11], 800);
}

TEST_F(HostModelTest, VtcNotInWorkingMemoryStillGivesValues) {
    HostScenario s;
    s.vtcLoaded = false;
    configure(s);
    VTCHeader h;
    // The values are handed out even though the header says they are not loaded, so the pointer
    // alone does not tell the two states apart.
    EXPECT_NE(model.getVtcOfCurrentVmr(&h), nullptr);
    EXPECT_EQ(h.dataLoaded, 0);
}

TEST_F(HostModelTest, WithoutVtcOrVmrNothingIsFilled) {
    for (bool vmr : {true, false}) {
        HostScenario s;
        s.vmrPresent = vmr;
        s.vtcPresent = false;
        HostModel m;
        s.outputFolder = ".";
        m.configure(smallVolume(), s);
        VTCHeader h;
        // Bytes of 0x11 make each untouched 32-bit field 0x11111111, the value expected below.
        std::memset(&h, 0x11, sizeof h);
        EXPECT_EQ(m.getVtcOfCurrentVmr(&h), nullptr);
        EXPECT_EQ(h.volumeCount, 0x11111111);
        std::int32_t a = 0, b = 0, c = 0;
        // Whether there is a VMR is answered separately from the missing VTC, so the result
        // follows vmr in both rounds.
        EXPECT_EQ(m.getCurrentVmr(&a, &b, &c) != 0, vmr);
    }
}

TEST_F(HostModelTest, WithoutVmrMapCallsAreRefused) {
    HostScenario s;
    s.vmrPresent = false;
    // One map is asked for, so the refusals below cannot be put down to an empty collection.
    s.presentMaps = 1;
    configure(s);
    EXPECT_EQ(model.createNrVmps(1, 0, 0, 0), 0);
    NRVMPsHeader h;
    EXPECT_EQ(model.getNrVmps(&h), 0);
    EXPECT_EQ(fetch(0).nameBuffer, nullptr);
}

TEST_F(HostModelTest, HeaderClaimingMoreValuesGetsThemAsZeros) {
    HostScenario s;
    s.customVtcGrid = true;
    s.vtcGrid = HostGrid{0, 30, 0, 6, 0, 3, 3};  // 10 x 2 x 1 voxels, 3 volumes
    configure(s);
    VTCHeader h;
    std::int16_t* values = model.getVtcOfCurrentVmr(&h);
    // 30/3 x 6/3 x 3/3 = 20 voxels over 3 volumes need 60 values, while the volume brings 12.
    // Index 11 is therefore the last real value and 59 the last added zero; the assertion stops
    // the test before index 59 is read if the array is too short.
    ASSERT_GE(model.volume().values.size(), 60u);
    EXPECT_EQ(values[11], 800);
    EXPECT_EQ(values[59], 0);
}

TEST_F(HostModelTest, CreateAppendsAtTheEndAndValueArraysStayValid) {
    HostScenario s;
    s.presentMaps = 2;
    configure(s);
    ASSERT_EQ(model.createNrVmps(1, 0, 0, 0), 1);
    NRVMPsHeader h;
    model.getNrVmps(&h);
    EXPECT_EQ(h.mapCount, 3);
    // With two maps already present the new one gets index 2.
    float* values = nullptr;
    fetch(2, &values);
    ASSERT_NE(values, nullptr);
    values[3] = 42.0f;
    // Enough further maps to make a growing container move its elements; the address fetched
    // earlier must still be the same, because callers keep such pointers.
    for (int i = 0; i < 20; ++i) model.createNrVmps(1, 0, 0, 0);
    float* again = nullptr;
    fetch(2, &again);
    EXPECT_EQ(again, values);
    EXPECT_EQ(values[3], 42.0f);
    EXPECT_EQ(model.maps()[0]->name, "Present map 1");
}

TEST_F(HostModelTest, RecordBytesAreHandedBackOnTheNextGet) {
    configure();
    model.createNrVmps(1, 0, 0, 0);
    NRVMPHeader r = fetch(0);
    // Checked before the strcpy below, which must write into the model's own buffer for the name
    // to be picked up.
    ASSERT_EQ(r.nameBuffer, model.maps()[0]->nameBuffer);
    // Counting up gives neighbouring bytes different values, so shifted or swapped bytes would be
    // noticed, which a constant fill would hide.
    for (std::size_t k = 0; k < sizeof r.reserved16; ++k) r.reserved16[k] = std::uint8_t(k + 1);
    r.reserved84[7] = 0xEE;
    r.lowerThreshold = 2.5f;
    r.optionB = 0;
    std::strcpy(r.nameBuffer, "TSNR of run1.vtc");
    ASSERT_EQ(model.setNrVmpParameters(0, &r), 1);
    NRVMPHeader back = fetch(0);
    // These bytes were not changed above, so this checks that what the first fetch delivered
    // survives the round trip as well.
    EXPECT_EQ(std::memcmp(back.reserved4, r.reserved4, sizeof r.reserved4), 0);
    EXPECT_EQ(std::memcmp(back.reserved16, r.reserved16, sizeof r.reserved16), 0);
    EXPECT_EQ(std::memcmp(back.reserved44, r.reserved44, sizeof r.reserved44), 0);
    EXPECT_EQ(std::memcmp(back.reserved84, r.reserved84, sizeof r.reserved84), 0);
    EXPECT_EQ(back.lowerThreshold, 2.5f);
    EXPECT_EQ(back.optionB, 0u);
    EXPECT_EQ(model.maps()[0]->name, "TSNR of run1.vtc");
    EXPECT_EQ(model.maps()[0]->parameterSets, 1);
}

TEST_F(HostModelTest, FreshMapsDifferInTheirReservedBytes) {
    configure();
    model.createNrVmps(1, 0, 0, 0);
    model.createNrVmps(1, 0, 0, 0);
    const HostMap& a = *model.maps()[0];
    const HostMap& b = *model.maps()[1];
    // Differing bytes make it visible when one map's record is handed back for another.
    EXPECT_NE(std::memcmp(a.reserved, b.reserved, kMapReservedBytes), 0);
    EXPECT_EQ(std::memcmp(a.reserved, a.pristineReserved, kMapReservedBytes), 0);
}

TEST_F(HostModelTest, NameIsReadOnlyThroughTheHostsBuffer) {
    configure();
    model.createNrVmps(1, 0, 0, 0);
    NRVMPHeader r = fetch(0);
    char elsewhere[32] = "Not the host's";
    // The record now points at the caller's own text. The model must not take the name from there:
    // it keeps "Untitled" and counts the foreign pointer.
    r.nameBuffer = elsewhere;
    model.setNrVmpParameters(0, &r);
    EXPECT_EQ(model.maps()[0]->name, "Untitled");
    EXPECT_EQ(model.maps()[0]->foreignNamePointers, 1);
}

TEST_F(HostModelTest, WritingPastTheNameBufferIsDetected) {
    configure();
    model.createNrVmps(1, 0, 0, 0);
    NRVMPHeader r = fetch(0);
    // Eight bytes more than the capacity and no terminator, so one write triggers both counters,
    // and the name read back is cut to the capacity.
    std::memset(r.nameBuffer, 'n', kHostNameCapacity + 8);
    model.setNrVmpParameters(0, &r);
    const HostMap& m = *model.maps()[0];
    EXPECT_EQ(m.nameOverruns, 1);
    EXPECT_EQ(m.unterminatedNames, 1);
    EXPECT_EQ(m.name, std::string(kHostNameCapacity, 'n'));
}

TEST_F(HostModelTest, NthCreateIsRefused) {
    HostScenario s;
    s.failCreateAt = 2;
    configure(s);
    EXPECT_EQ(model.createNrVmps(1, 0, 0, 0), 1);
    EXPECT_EQ(model.createNrVmps(1, 0, 0, 0), 0);
    // Calls are counted and not maps: the refused second call uses up its number, so the third
    // succeeds and two maps remain.
    EXPECT_EQ(model.createNrVmps(1, 0, 0, 0), 1);
    EXPECT_EQ(model.maps().size(), 2u);
}

TEST_F(HostModelTest, WithheldValuesFillTheRecordUnlessAskedNotTo) {
    for (bool unfilled : {false, true}) {
        HostScenario s;
        s.presentMaps = 2;
        s.noValuesForIndex = 1;
        s.leaveRecordUnfilled = unfilled;
        s.outputFolder = ".";
        HostModel m;
        m.configure(smallVolume(), s);
        NRVMPHeader r;
        std::memset(&r, 0x77, sizeof r);
        EXPECT_EQ(m.getNrVmp(1, &r), nullptr);
        NRVMPHeader untouched;
        std::memset(&untouched, 0x77, sizeof untouched);
        // Comparing with an untouched copy covers the whole record: it must be unchanged exactly
        // when the scenario asks for that.
        EXPECT_EQ(std::memcmp(&r, &untouched, sizeof r) == 0, unfilled);
        // Only the chosen index withholds its values; the other map still delivers them.
        EXPECT_NE(m.getNrVmp(0, &r), nullptr);
    }
}

TEST_F(HostModelTest, MapGridMayDifferFromTheVtcGrid) {
    HostScenario s;
    s.customMapGrid = true;
    // (14 - 10) / 2 by 4 / 2 by 2 / 2 gives 2 x 2 x 1, so 4 values per map; the start has to be
    // subtracted, as the x axis does not begin at 0.
    s.mapGrid = HostGrid{10, 14, 0, 4, 0, 2, 2};
    configure(s);
    model.createNrVmps(1, 0, 0, 0);
    NRVMPsHeader h;
    model.getNrVmps(&h);
    EXPECT_EQ(h.xStart, 10);
    EXPECT_EQ(h.xEnd, 14);
    EXPECT_EQ(h.resolution, 2);
    const HostMap& m = *model.maps()[0];
    EXPECT_EQ(m.dims[0], 2);
    EXPECT_EQ(m.dims[1], 2);
    EXPECT_EQ(m.dims[2], 1);
    EXPECT_EQ(m.values.size(), 4u);
}

TEST_F(HostModelTest, DeleteEmptiesTheCollectionButKeepsArraysAlive) {
    HostScenario s;
    s.presentMaps = 2;
    s.mapFill = -1.0f;
    configure(s);
    float* values = nullptr;
    fetch(1, &values);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(model.deleteNrVmps(), 1);
    EXPECT_TRUE(model.maps().empty());
    // The pointer was fetched before the deletion and is read after it, so the model has to keep
    // the arrays although the collection is empty.
    EXPECT_EQ(values[0], -1.0f);
    EXPECT_EQ(model.deleteCount(), 1);
}

TEST_F(HostModelTest, TranscriptKeepsCallsInOrderWithTextsInFull) {
    configure();
    // Gives the run number stamped on the transcript entries; it adds no entry itself, which is
    // why four calls make four entries.
    model.beginRun(4);
    model.showLogTab();
    model.logText("\nsay \"hi\"\\");
    model.messageBox("box");
    model.stub("scGetScene");
    const auto& t = model.transcript();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].entry, "scShowLogTab");
    EXPECT_EQ(t[1].entry, "scLogText");
    // The transcript quotes its texts and escapes newlines, quotes and backslashes, while logLines
    // keeps the same text raw.
    EXPECT_EQ(t[1].args.at(0), "\"\\nsay \\\"hi\\\"\\\\\"");
    EXPECT_EQ(t[2].args.at(0), "\"box\"");
    EXPECT_EQ(t[3].entry, "scGetScene");
    EXPECT_EQ(t[3].run, 4);
    EXPECT_TRUE(model.logTabShown());
    ASSERT_EQ(model.logLines().size(), 1u);
    EXPECT_EQ(model.logLines()[0], "\nsay \"hi\"\\");
}

TEST_F(HostModelTest, PluginsPathIsCutToTheBuffer) {
    HostScenario s;
    s.pluginsPath = std::string(300, 'p');
    configure(s);
    char buffer[260];
    // The fill leaves no zero in the buffer, so a length of 259 comes from a terminator the model
    // wrote in the last of the 260 bytes, after cutting the 300 characters.
    std::memset(buffer, 'x', sizeof buffer);
    model.getPluginsPath(buffer);
    EXPECT_EQ(std::strlen(buffer), 259u);
}

TEST_F(HostModelTest, VersionIsTheScenarios) {
    HostScenario s;
    // A negative number and the largest 32-bit one must pass through unchanged, without any limit
    // or check of their range.
    s.version[0] = -1, s.version[1] = 5, s.version[2] = 2147483647;
    configure(s);
    std::int32_t a = 0, b = 0, c = 0;
    model.getVersion(&a, &b, &c);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, 5);
    EXPECT_EQ(c, 2147483647);
}

}  // namespace
