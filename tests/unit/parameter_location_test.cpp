// Where the parameter file lies, and a plug-in folder path that leaves no room for its name.
#include "run/parameter_location.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "run/run_sequence.h"
#include "tests/support/fake_host.h"

namespace {

std::string folder;

std::int32_t QUALMIRA_HOST_CALL pluginsPath(char* buffer) {
    // The host writes at most its 260-character buffer.
    std::size_t n = folder.size() < 259 ? folder.size() : 259;
    std::memcpy(buffer, folder.data(), n);
    buffer[n] = '\0';
    return 1;
}

class ParameterLocation : public ::testing::Test {
protected:
    void SetUp() override {
        hostFunctions.scGetPluginsPath = &pluginsPath;
        initAnalysisRun(run);
    }
    FakeHostLog host;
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
    EXPECT_EQ(host.logLines[0], ("Looking for parameters in " + folder).substr(0, 255));
}

TEST_F(ParameterLocation, NeverOpensACutPathWhenTheFolderIsTooLong) {
    folder = std::string(259 - 12, 'p');
    EXPECT_FALSE(locateParameterFile(run));
    EXPECT_STREQ(run.parameterFilePath, "");
    EXPECT_EQ(host.logLines, std::vector<std::string>{
                                 "The plugin folder path is too long (247 characters) to look for Qualmira.ini; using "
                                 "default parameters!"});
}

}  // namespace
