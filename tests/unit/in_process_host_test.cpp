// Tests of binding the plug-in's host table to the stand-in host inside one process.
#include "testhost/in_process_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/host_functions.h"
#include "run/run_sequence.h"
#include "hostlib/host_entries.h"
#include "hostlib/host_model.h"

namespace {

// Counts the non-null addresses in the global hostFunctions table by copying its bytes into an
// array of pointers. The static_assert guards that copy: an entry added to the struct without
// raising kHostEntryCount stops the build instead of going uncounted.
int boundEntries() {
    static_assert(sizeof(HostFunctions) == kHostEntryCount * sizeof(void*), "one address per entry");
    void* entries[kHostEntryCount];
    std::memcpy(entries, &hostFunctions, sizeof entries);
    int bound = 0;
    for (void* entry : entries) bound += entry != nullptr ? 1 : 0;
    return bound;
}

// Time runs fastest in the values. Each voxel swings around 1000 by its own index: voxel 3 reads
// 1003, 997, 1003 and so on, while voxel 0 stays constant at 1000.
VtcVolume brightVolume() {
    VtcVolume v;
    v.nx = 2, v.ny = 2, v.nz = 2, v.nt = 6;
    for (int voxel = 0; voxel < 8; ++voxel)
        for (int t = 0; t < 6; ++t) v.values.push_back(std::int16_t(1000 + (t % 2 == 0 ? voxel : -voxel)));
    v.sourceName = "run1";
    return v;
}

// Drops trailing separators because the caller appends "/..." itself; the empty check keeps back()
// from running on an empty string.
std::string tempFolder() {
    std::string folder = ::testing::TempDir();
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return folder;
}

TEST(InProcessHostTest, BindsEveryEntryToTheHostsFunctions) {
    HostModel model;
    ASSERT_TRUE(bindInProcessHost(model));
    EXPECT_EQ(boundEntries(), kHostEntryCount);
    EXPECT_EQ(reinterpret_cast<void*>(hostFunctions.scLogText), findHostEntry("scLogText"));
    EXPECT_EQ(hostFunctions.scLaunchICADialog, findHostEntry("scLaunchICADialog"));
    EXPECT_EQ(firstMissingCalledEntry(), nullptr);
    EXPECT_EQ(hostEntryCount(), std::size_t(kHostEntryCount));
}

TEST(InProcessHostTest, VersionOnlyHostBindsWithEveryOtherEntryNull) {
    HostModel model;
    // The list names the entries the host offers. The version entry alone is enough for a
    // successful binding.
    ASSERT_TRUE(bindInProcessHost(model, {"scGetVersionOfSulcora"}));
    EXPECT_EQ(boundEntries(), 1);
    EXPECT_NE(hostFunctions.scGetVersionOfSulcora, nullptr);
}

TEST(InProcessHostTest, HostWithoutVersionEntryIsNotBound) {
    HostModel model;
    EXPECT_FALSE(bindInProcessHost(model, {"scLogText", "scMessageBox"}));
    EXPECT_EQ(hostFunctions.scGetVersionOfSulcora, nullptr);
}

TEST(InProcessHostTest, BindingAgainTakesOnlyTheNewHostsEntries) {
    HostModel model;
    ASSERT_TRUE(bindInProcessHost(model));
    ASSERT_TRUE(bindInProcessHost(model, {"scGetVersionOfSulcora", "scLogText"}));
    // The first binding filled the whole table, so a count of 2 proves that entries the second
    // host lacks were reset to null.
    EXPECT_EQ(boundEntries(), 2);
    EXPECT_EQ(hostFunctions.scMessageBox, nullptr);
}

TEST(InProcessHostTest, FailedBindingLeavesThePreviousEntriesButTheVersion) {
    HostModel model;
    ASSERT_TRUE(bindInProcessHost(model));
    ASSERT_FALSE(bindInProcessHost(model, {"scLogText"}));
    // The failed attempt nulled the version entry and left the other addresses from the first
    // binding. Callers must therefore go by the return value, not by whether some entry is
    // non-null.
    EXPECT_EQ(boundEntries(), kHostEntryCount - 1);
    EXPECT_EQ(hostFunctions.scGetVersionOfSulcora, nullptr);
}

TEST(InProcessHostTest, EntriesDoNothingOnceTheModelIsGone) {
    {
        HostModel model;
        ASSERT_TRUE(bindInProcessHost(model));
    }
    EXPECT_EQ(currentHostModel(), nullptr);
    // The table still holds the function addresses after the model's scope ends, so these calls do
    // reach the host functions, which must cope with having no current model.
    EXPECT_EQ(hostFunctions.scLogText("unheard"), 0);
    VTCHeader header;
    EXPECT_EQ(hostFunctions.scGetVTCOfCurrentVMR(&header), nullptr);
}

TEST(InProcessHostTest, RunAgainstTheModelAppendsNamedMaps) {
    HostModel model;
    HostScenario s;
    s.outputFolder = tempFolder();
    // The folder does not exist, so no settings file is found there and the run uses its default
    // parameters, which create two maps.
    s.pluginsPath = s.outputFolder + "/no-such-plugins-folder";
    model.configure(brightVolume(), s);
    ASSERT_TRUE(bindInProcessHost(model));
    AnalysisRun run;
    initAnalysisRun(run);
    ASSERT_TRUE(runAnalysis(run)) << (model.messageBoxes().empty() ? "" : model.messageBoxes()[0]);
    ASSERT_EQ(model.maps().size(), 2u);
    EXPECT_EQ(model.maps()[0]->name, "TSNR of run1.vtc");
    EXPECT_EQ(model.maps()[1]->name, "Outliers (max stddev) of run1.vtc");
    EXPECT_EQ(model.maps()[0]->parameterSets, 2);
    EXPECT_TRUE(model.logTabShown());
    EXPECT_EQ(model.redrawCount(), 1);
    ASSERT_FALSE(model.logLines().empty());
    EXPECT_EQ(model.logLines().front(), "\n** Starting Qualmira 1.0 beta **");
    EXPECT_EQ(model.logLines().back(), "Plugin Successfully completed");
    EXPECT_TRUE(model.messageBoxes().empty());
}

}  // namespace
