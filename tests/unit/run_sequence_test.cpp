// Whole runs against the stand-in host in one process: stage order, what the user sees, every
// allocation failing in turn, missing entry points, and fresh defaults for every run.
#include "run/run_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/host_entry_names.h"
#include "tests/support/comma_locale.h"
#include "hostlib/host_model.h"
#include "testhost/in_process_host.h"

namespace {

namespace fs = std::filesystem;

// Makes 3 * 2 * 2 * 6 = 72 repeatable values between 500 and 522. The step of 37 modulo 23
// scatters neighbours: the first three are 500, 514 and 505.
VtcVolume smallVolume() {
    VtcVolume v;
    v.nx = 3;
    v.ny = 2;
    v.nz = 2;
    v.nt = 6;
    v.sourceName = "run1";
    v.values.resize(std::size_t(v.nx) * v.ny * v.nz * v.nt);
    for (std::size_t i = 0; i < v.values.size(); ++i) v.values[i] = std::int16_t(500 + (i * 37) % 23);
    return v;
}

// Gives each test an emptied folder of its own that serves as both the plug-in folder, where
// Qualmira.ini is looked for, and the output folder. Tests bind a configured HostModel first and
// then call runOnce, which reaches that model through the global host table.
class RunSequence : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("qualmira-run-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                              "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted earlier run may have left; a stale Qualmira.ini would change
        // the parameters under test.
        fs::remove_all(folder);
        fs::create_directories(folder);
        scenario.pluginsPath = folder.generic_string();
        scenario.outputFolder = folder.generic_string();
    }
    void TearDown() override { fs::remove_all(folder); }

    // Runs the plug-in once with a new AnalysisRun. failAt 0 lets every allocation succeed, and n
    // makes the n-th one fail. It is set after initAnalysisRun so that initialising cannot
    // overwrite it. The count is handed out for failed runs too.
    bool runOnce(HostModel& /*the host the run reaches*/, int failAt = 0, int* allocations = nullptr) {
        AnalysisRun run;
        initAnalysisRun(run);
        run.allocation.failAt = failAt;
        bool completed = runAnalysis(run);
        if (allocations != nullptr) *allocations = run.allocation.made;
        return completed;
    }

    void writeSettings(const std::string& text) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a run reads it. Binary mode keeps line ends exactly as given.
        std::ofstream(folder / "Qualmira.ini", std::ios::binary) << text;
    }

    fs::path folder;
    HostScenario scenario;
};

TEST_F(RunSequence, ShowsTheUserEverythingInStageOrderUpToTheClosingLine) {
    HostModel model;
    model.configure(smallVolume(), scenario);
    ASSERT_TRUE(bindInProcessHost(model));
    ASSERT_TRUE(runOnce(model));

    std::vector<std::string> entries;
    for (const TranscriptCall& call : model.transcript()) entries.push_back(call.entry);
    // Stops the test before the indexing and back() below could touch an empty transcript.
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[0], "scShowLogTab");
    EXPECT_EQ(entries[1], "scGetVersionOfSulcora");
    EXPECT_EQ(entries.back(), "scLogText");
    EXPECT_TRUE(model.messageBoxes().empty());

    // The CSV takes its name from the volume's sourceName. Forward slashes match the paths the
    // scenario handed to the host.
    const std::string csv = (folder / "run1.csv").generic_string();
    const std::string ini = (folder / "Qualmira.ini").generic_string();
    std::vector<std::string> expected = {
        "\n** Starting Qualmira 1.0 beta **",
        "VTC dimensions x:3, y:2, z:2, t:6",
        "Looking for parameters in " + ini,
        "File not found, using default parameters!",
    };
    // No settings file was written, so the logged parameter table must be the default one, between
    // the file lookup and the map lines.
    expected.insert(expected.end(), defaultParameterTable().begin(), defaultParameterTable().end());
    std::vector<std::string> rest = {
        "Added the TSNR VMP",
        "Added the Outliers (max stddev) VMP",
        "Starting calculations",
        "The outlier data was saved to: \n" + csv,
        "Plugin Successfully completed",
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(model.logLines(), expected);
    EXPECT_EQ(model.redrawCount(), 1);
    ASSERT_EQ(model.maps().size(), 2u);
    EXPECT_EQ(model.maps()[0]->name, "TSNR of run1.vtc");
    EXPECT_EQ(model.maps()[1]->name, "Outliers (max stddev) of run1.vtc");
}

TEST_F(RunSequence, EndsCleanlyWhenAnyOneAllocationFails) {
    // In order: the collection header and the three map records, then the sweep's buffers. The
    // host's values are read where they are, so no allocation holds a copy of them.
    const std::vector<std::string> buffers = {"map records",
                                              "map records",
                                              "map records",
                                              "map records",
                                              "time course buffer",
                                              "per-volume outlier counts",
                                              "per-volume spike counts",
                                              "per-worker sweep buffers"};
    // A first run without failures counts the allocations; the loop below then fails each of them
    // in turn.
    int allocations = 0;
    {
        HostModel model;
        model.configure(smallVolume(), scenario);
        ASSERT_TRUE(bindInProcessHost(model));
        ASSERT_TRUE(runOnce(model, 0, &allocations));
    }
    // Keeps the list and the code in step: a new allocation needs its name added above, at its
    // place in the order. It also keeps the index failAt - 1 within the list.
    ASSERT_EQ(allocations, int(buffers.size()));
    for (int failAt = 1; failAt <= allocations; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
        // A new host for every round, so that maps, messages and log lines from the previous
        // failure cannot mix in.
        HostModel model;
        model.configure(smallVolume(), scenario);
        ASSERT_TRUE(bindInProcessHost(model));
        int made = 0;
        EXPECT_FALSE(runOnce(model, failAt, &made));
        EXPECT_EQ(made, failAt) << "nothing more is allocated after the failure";
        // Exactly one message is expected, naming the buffer that failed: failAt 5 must name the
        // time course buffer.
        EXPECT_EQ(model.messageBoxes(),
                  std::vector<std::string>{"Not enough memory for the " + buffers[std::size_t(failAt) - 1] +
                                           ".\nThe plugin has been stopped."});
        EXPECT_NE(model.logLines().back(), "Plugin Successfully completed");
        EXPECT_EQ(model.redrawCount(), 0);
        // Maps appended before the failure stay with the host, without display parameters.
        for (const auto& map : model.maps()) EXPECT_EQ(map->parameterSets, 1);
    }
}

TEST_F(RunSequence, RefusesAHostMissingACalledEntryWithoutCallingThroughNull) {
    std::vector<std::string> names;
// The entry list takes two macros; passing NAME for both collects the names of either kind as
// strings, so the list follows the table by itself.
#define NAME(n) names.push_back(#n);
    QUALMIRA_HOST_ENTRIES(NAME, NAME)
#undef NAME
    names.erase(std::find(names.begin(), names.end(), "scUpdateActiveWindow"));
    HostModel model;
    model.configure(smallVolume(), scenario);
    // Binding succeeds because the version entry is offered; the missing entry is noticed only
    // when the run starts.
    ASSERT_TRUE(bindInProcessHost(model, names));
    EXPECT_FALSE(runOnce(model));
    EXPECT_EQ(model.messageBoxes(), std::vector<std::string>{
                                        "Can not execute this plugin - this Sulcora does not offer the function "
                                        "scUpdateActiveWindow."});
    EXPECT_TRUE(model.logLines().empty());
    // The log tab is shown although nothing was logged, so the refusal comes after opening the tab
    // and before the first log line.
    EXPECT_TRUE(model.logTabShown());
}

TEST_F(RunSequence, RefusesSilentlyWhenTheHostCannotEvenShowAMessage) {
    HostModel model;
    model.configure(smallVolume(), scenario);
    ASSERT_TRUE(bindInProcessHost(model, {"scGetVersionOfSulcora", "scShowLogTab"}));
    // Without scMessageBox the missing entries cannot be reported, which leaves the return value
    // as the only sign of the refusal.
    EXPECT_FALSE(runOnce(model));
    EXPECT_TRUE(model.messageBoxes().empty());
    EXPECT_TRUE(model.logLines().empty());
}

TEST_F(RunSequence, StartsEveryRunFromTheDefaults) {
    HostModel model;
    model.configure(smallVolume(), scenario);
    ASSERT_TRUE(bindInProcessHost(model));
    // All three settings differ from the defaults, so any that carried over into the second run
    // would show in its maps.
    writeSettings("CREATE_LAGGED_AUTOCORR_MAP = yes\nDELETE_PRESENT_VMPS = no\nMAX_DEVIATION = 2.5\n");
    ASSERT_TRUE(runOnce(model));
    // The two default maps plus the autocorrelation map.
    EXPECT_EQ(model.maps().size(), 3u);
    // With the file gone but the same host still bound, the second run can get the first run's
    // settings only from state left in the plug-in.
    fs::remove(folder / "Qualmira.ini");
    ASSERT_TRUE(runOnce(model));
    // The second run deletes the first run's maps again and appends only the default two.
    ASSERT_EQ(model.maps().size(), 2u);
    // The outlier map's threshold is back at the default 4.0 instead of the 2.5 set for the first
    // run.
    EXPECT_EQ(model.maps()[1]->lowerThreshold, 4.0f);
}

TEST_F(RunSequence, GoesOnWithTheDefaultsWhenThePluginFolderPathIsTooLong) {
    // The folder need not exist, since the path is turned down for its length before any file is
    // looked for.
    scenario.pluginsPath = std::string(250, 'p');
    HostModel model;
    model.configure(smallVolume(), scenario);
    ASSERT_TRUE(bindInProcessHost(model));
    ASSERT_TRUE(runOnce(model));
    const std::vector<std::string>& log = model.logLines();
    ASSERT_GE(log.size(), 5u);
    // Entries 0 and 1 are the opening banner and the volume's dimensions. The length warning takes
    // the place of the usual "Looking for parameters in" line, and the run then continues as if
    // the file were absent.
    EXPECT_EQ(log[2], "The plugin folder path is too long (250 characters) to look for Qualmira.ini; using default "
                      "parameters!");
    EXPECT_EQ(log[3], "File not found, using default parameters!");
    EXPECT_EQ(log[4], "===== The following parameters are used =====");
}

}  // namespace
