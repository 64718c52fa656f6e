// Where the parameter file lies, and a plug-in folder path that leaves no room for its name.
#include "run/parameter_location.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "run/run_sequence.h"
#include "tests/support/host_double.h"

namespace {

// These tests point a host double at a chosen plug-in folder, run locateParameterFile and check
// its result, the path left in the run and the logged line. SetUp turns on the double's plug-in
// path and initialises the run before each test. The tests then differ mainly in the folder text,
// up to the longest that fits and one character beyond.
class ParameterLocation : public ::testing::Test {
protected:
    void SetUp() override {
        host.usePluginsPath();
        initAnalysisRun(run);
    }
    HostDouble host;
    // A reference into the double, so assigning to it changes the host's own folder. It must stay
    // declared after host, which it binds to.
    std::string& folder = host.pluginsFolder;
    AnalysisRun run;
};

TEST_F(ParameterLocation, AppendsTheFileNameWithAForwardSlashAndLogsThePath) {
    folder = "C:/Host/Plugins";
    EXPECT_TRUE(locateParameterFile(run));
    EXPECT_STREQ(run.parameterFilePath, "C:/Host/Plugins/Qualmira.ini");
    EXPECT_EQ(host.logLines, std::vector<std::string>{"Looking for parameters in C:/Host/Plugins/Qualmira.ini"});
}

TEST_F(ParameterLocation, KeepsBackslashesOfTheHost) {
    folder = "C:\\Host\\Plugins";
    EXPECT_TRUE(locateParameterFile(run));
    EXPECT_STREQ(run.parameterFilePath, "C:\\Host\\Plugins/Qualmira.ini");
}

TEST_F(ParameterLocation, UsesTheLastCharacterThatStillFits) {
    folder = std::string(259 - 13, 'p');  // folder + "/Qualmira.ini" is exactly 259 characters
    EXPECT_TRUE(locateParameterFile(run));
    EXPECT_EQ(std::strlen(run.parameterFilePath), 259u);
    ASSERT_EQ(host.logLines.size(), 1u);
    EXPECT_EQ(host.logLines[0].size(), 255u) << "the line is cut to the line buffer";
    // The prefix has 26 characters, so 229 of the folder's 246 fit and the file name is cut off.
    EXPECT_EQ(host.logLines[0], ("Looking for parameters in " + folder).substr(0, 255));
}

TEST_F(ParameterLocation, NeverOpensACutPathWhenTheFolderIsTooLong) {
    // 247 + 13 gives 260 characters, one more than fits.
    folder = std::string(259 - 12, 'p');
    EXPECT_FALSE(locateParameterFile(run));
    EXPECT_STREQ(run.parameterFilePath, "");
    EXPECT_EQ(host.logLines, std::vector<std::string>{
                                 "The plugin folder path is too long (247 characters) to look for Qualmira.ini; using "
                                 "default parameters!"});
}

}  // namespace
