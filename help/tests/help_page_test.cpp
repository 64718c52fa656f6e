// The help page's generator: the message and settings tables as the page lists them, and the
// template's and the example's faults it refuses.
#include "help/help_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "help/message_help.h"
#include "help/setting_rows.h"
#include "text/message_texts.h"

namespace {

// Renders small templates with exampleInputs, a made-up run held in strings, and compares the
// HTML. The message rows come from the real tables, the last two tests cover the real settings
// table through settingRows, and one test reads the template from the source tree. render is for
// pages that must succeed, while the refusal test calls renderHelpPage itself to see the error.
std::string sourceFile(const std::string& relative) {
    // Without the variable the path starts at the working directory. A file that cannot be opened
    // gives an empty string, which the caller has to test for.
    const char* root = std::getenv("QUALMIRA_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/" + relative, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Five volumes, one more than the page shows, so that the cut after the fourth is tested, with CR
// LF line ends that must not reach the page.
const char kCsv[] = "Volume, Outliers (stddev>4), Spikes (stddev:3)\r\n1,1,1\r\n2,0,0\r\n3,0,0\r\n4,2,1\r\n5,0,0\r\n";
// The line above the heading is there to show that the listing starts at its heading and not at
// the top of the log.
const char kLog[] =
    "Starting calculations\nNumber of deviating voxels (std>4) per volume\nVolume   1:     1, of which     1 spikes\n"
    "Volume   2:     0, of which     0 spikes\nVolume   3:     0, of which     0 spikes\n"
    "Volume   4:     2, of which     1 spikes\nVolume   5:     0, of which     0 spikes\n";

HelpPageInputs exampleInputs() {
    HelpPageInputs inputs;
    // The angle brackets show whether the meaning gets escaped.
    inputs.settings = {{"MAX_DEVIATION", "number", "4.0", "z above <this>"}};
    inputs.csvText = kCsv;
    inputs.logText = kLog;
    inputs.pictureFile = "phantom quicklook.png";
    return inputs;
}

std::string render(const std::string& pageTemplate, const HelpPageInputs& inputs = exampleInputs()) {
    std::string page, error;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // has to return a string. After a failure the caller goes on with whatever page holds.
    EXPECT_TRUE(renderHelpPage(pageTemplate, inputs, page, error)) << error;
    return page;
}

TEST(HelpPage, ListsEveryMessageOfTheTableInItsOrderWithItsExplanation) {
    std::string page = render("{{MESSAGE_ROWS}}");
    std::size_t at = 0;
    for (const MessageText& m : kMessageTexts) {
        const MessageHelp* help = messageHelp(m.name);
        ASSERT_NE(help, nullptr) << m.name;
        std::string row = std::string("<tr id=\"message-") + m.name + "\"><td class=\"text\">" +
                          messageTextHtml(m.text) + "</td>";
        // Searching on from the end of the previous row makes a row out of order fail too, not
        // just a missing one.
        std::size_t found = page.find(row, at);
        ASSERT_NE(found, std::string::npos) << m.name;
        EXPECT_NE(page.find(help->whatToDo, found), std::string::npos) << m.name;
        at = found + row.size();
    }
    // Rows are joined by line feeds with none after the last, so there is one row more than line
    // feeds. This needs the line feeds within message texts to have become breaks.
    EXPECT_EQ(std::count(page.begin(), page.end(), '\n') + 1, std::ptrdiff_t(kMessageTextCount));
}

TEST(HelpPage, ShowsAMessagesConversionsAsVariablesAndItsLineFeedsAsBreaks) {
    const std::pair<const char*, const char*> cases[] = {
        {"Failed to add VMPs", "Failed to add VMPs"},
        {"Not enough memory for the %s.\nThe plugin has been stopped.",
         "Not enough memory for the <var>%s</var>.<br>The plugin has been stopped."},
        {"more than %i values (x:%i)", "more than <var>%i</var> values (x:<var>%i</var>)"},
        {"VTC and VMP don't match", "VTC and VMP don&#39;t match"},
        {"a <b> & 100%", "a &lt;b&gt; &amp; 100%"},
    };
    // The last case ends in a % with no letter after it, which must come out unchanged.
    for (const auto& c : cases) EXPECT_EQ(messageTextHtml(c.first), c.second) << c.first;
}

TEST(HelpPage, NamesBoxesAndLogLinesAndTheRunsThatGoOn) {
    std::string page = render("{{MESSAGE_ROWS}}");
    EXPECT_NE(page.find("Failed to add VMPs</td><td>message box</td>"), std::string::npos);
    EXPECT_NE(page.find("Opening CSV file failed!</td><td>log</td>"), std::string::npos);
    EXPECT_NE(page.find("File not found, using default parameters!</td><td>log; the run goes on</td>"),
              std::string::npos);
}

TEST(HelpPage, FillsTheSettingsTheExamplesAndThePicture) {
    std::string page = render("<title>{{PLUGIN_NAME}}</title>\n{{SETTINGS_ROWS}}\n<pre>{{CSV_EXAMPLE}}</pre>\n"
                              "<pre>{{LISTING_EXAMPLE}}</pre>\n<img src=\"{{PICTURE}}\">");
    // The whole page is compared, so a stray CR, a fifth volume or the line above the listing's
    // heading would show up.
    EXPECT_EQ(page,
              "<title>Qualmira 1.0 beta</title>\n"
              "<tr><td><code>MAX_DEVIATION</code></td><td>number</td><td>4.0</td><td>z above &lt;this&gt;</td></tr>\n"
              "<pre>Volume, Outliers (stddev&gt;4), Spikes (stddev:3)\n1,1,1\n2,0,0\n3,0,0\n4,2,1</pre>\n"
              "<pre>Number of deviating voxels (std&gt;4) per volume\nVolume   1:     1, of which     1 spikes\n"
              "Volume   2:     0, of which     0 spikes\nVolume   3:     0, of which     0 spikes\n"
              "Volume   4:     2, of which     1 spikes</pre>\n"
              "<img src=\"phantom%20quicklook.png\">");
}

TEST(HelpPage, RefusesTemplatesAndExamplesItCannotFill) {
    HelpPageInputs shortCsv = exampleInputs();
    // A heading and one volume make two lines, where the page needs 1 + 4 = 5.
    shortCsv.csvText = "Volume, Outliers (stddev>4), Spikes (stddev:3)\r\n1,1,1\r\n";
    HelpPageInputs noListing = exampleInputs();
    noListing.logText = "Starting calculations\nPlugin Successfully completed\n";
    // Each case has one fault. The example's texts are tested before the template is scanned, so
    // the two placeholder cases need a complete example to reach their own error.
    const struct {
        const char* name;
        std::string pageTemplate;
        HelpPageInputs inputs;
        std::string error;
    } cases[] = {
        {"unknown placeholder", "<p>{{AUTHOR}}</p>", exampleInputs(),
         "the template names an unknown placeholder {{AUTHOR}}"},
        {"unclosed placeholder", "<p>{{PLUGIN_NAME</p>", exampleInputs(),
         "the template opens a placeholder it does not close"},
        {"short CSV file", "{{CSV_EXAMPLE}}", shortCsv,
         "the example's CSV file is shorter than the lines the page shows"},
        {"log without listing", "{{LISTING_EXAMPLE}}", noListing,
         "the example's log holds no per-volume listing of the lines the page shows"},
    };
    for (const auto& c : cases) {
        std::string page, error;
        EXPECT_FALSE(renderHelpPage(c.pageTemplate, c.inputs, page, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST(HelpPage, TheCommittedTemplateHasAPlaceForEveryTable) {
    std::string pageTemplate = sourceFile("help/index.html.in");
    // Ends the test when the template was not found, before the checks below fail for a less
    // obvious reason.
    ASSERT_FALSE(pageTemplate.empty());
    std::string page = render(pageTemplate);
    EXPECT_EQ(page.find("{{"), std::string::npos);
    for (const MessageText& m : kMessageTexts)
        EXPECT_NE(page.find(std::string("id=\"message-") + m.name + "\""), std::string::npos) << m.name;
    EXPECT_NE(page.find("<code>MAX_DEVIATION</code></td><td>number</td><td>4.0</td>"), std::string::npos);
}

TEST(SettingRows, ListTheNineKeysWithTheirKindsDefaultsAndMeanings) {
    std::vector<SettingRow> rows = settingRows();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"MAX_DEVIATION", "4.0"},
        {"SPIKE_DEFINITION", "3.0"},
        {"DELETE_PRESENT_VMPS", "Yes"},
        {"ADD_VTC_NAME_TO_VMP_NAMES", "Yes"},
        {"CREATE_TSNR_MAP", "Yes"},
        {"CREATE_OUTLIER_MAP", "Yes"},
        {"CREATE_LAGGED_AUTOCORR_MAP", "No"},
        {"WRITE_TEMPORAL_OUTLIERS_TO_LOGTAB", "No"},
        {"WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE", "Yes"},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].key, expected[i].first);
        EXPECT_EQ(rows[i].defaultText, expected[i].second);
        // The two number settings come first in the table, so the index tells the kind.
        EXPECT_EQ(rows[i].kind, i < 2 ? "number" : "switch");
        EXPECT_FALSE(rows[i].meaning.empty()) << rows[i].key;
    }
    EXPECT_EQ(rows[8].meaning,
              "Write the outlier and spike counts of every volume to a CSV file beside the VTC (the key is spelled "
              "CVSFILE).");
}

TEST(SettingRows, AreThePagesSettingsTable) {
    std::string page = render("{{SETTINGS_ROWS}}", [] {
        HelpPageInputs inputs = exampleInputs();
        inputs.settings = settingRows();
        return inputs;
    }());
    // Nine rows are joined by eight line feeds.
    EXPECT_EQ(std::count(page.begin(), page.end(), '\n') + 1, 9);
    // rfind from position 0 can match only at the start, so a result of 0 means the page begins
    // with this text.
    EXPECT_EQ(page.rfind("<tr><td><code>MAX_DEVIATION</code></td><td>number</td><td>4.0</td><td>Z-score", 0), 0u);
}

}  // namespace
