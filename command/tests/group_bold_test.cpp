// Tests of group_bold.tsv: every metric of the runs' files in alphabetical order, numbers as the
// files write them, n/a where there is none, and a file that cannot be read kept as a row with why.
#include "command/products/group_bold.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(GroupBoldTest, RowsFromTheMetricsFilesAndWhyOneHasNone) {
    const fs::path root = fs::path(::testing::TempDir()) / ("group_bold_test_" + std::to_string(::getpid()));
    fs::create_directories(root);
    // The unnamed stream closes at the end of the statement, so the file is complete before it is
    // read. The null becomes n/a, while the list and the object get no column.
    std::ofstream(root / "a_bold.json") << "{\"tsnr\": 12.5, \"aor\": null, \"size_t\": 20, \"qualmira_warnings\": [],"
                                           " \"qualmira_result\": \"completed\", \"provenance\": {\"x\": 1}}";
    std::ofstream(root / "b_bold.json") << "{\"tsnr\": 1e-07, \"gcor\": 0.25, \"qualmira_result\": \"failed: no VMR\"}";
    // Cut off after 9 bytes, the place that the expected message gives.
    std::ofstream(root / "c_bold.json") << "{\"tsnr\": ";
    // The third value shows only where there is no file, as for d_bold. A file that is read gives
    // its own result, and one that cannot be read gives the error. The tab in b's name must come
    // out as a space, or it would add a column.
    const std::vector<GroupBoldRow> rows = {{(root / "a_bold.json").string(), "a_bold", "ignored"},
                                            {(root / "b_bold.json").string(), "b\tbold", "ignored"},
                                            {(root / "c_bold.json").string(), "c_bold", "completed"},
                                            {"", "d_bold", "error: d.nii is not 4-D"}};
    const std::string text = groupBoldText(rows);
    const std::string broken =
        "error: the metrics file " + (root / "c_bold.json").string() + " is not taken: it is not JSON: a missing value at byte 9";
    EXPECT_EQ(text, "bids_name\taor\tgcor\tsize_t\ttsnr\tqualmira_result\n"
                    "a_bold\tn/a\tn/a\t20\t12.5\tcompleted\n"
                    "b bold\tn/a\t0.25\tn/a\t1e-07\tfailed: no VMR\n"
                    "c_bold\tn/a\tn/a\tn/a\tn/a\t" + broken + "\n"
                    "d_bold\tn/a\tn/a\tn/a\tn/a\terror: d.nii is not 4-D\n");
    const GroupBoldTable table = readGroupBold(rows);
    EXPECT_EQ(table.metrics, (std::vector<std::string>{"aor", "gcor", "size_t", "tsnr"}));
    // The table keeps a missing metric and a null one both as an empty string; n/a stands only in
    // the text.
    EXPECT_EQ(table.values[0], (std::vector<std::string>{"", "", "20", "12.5"}));
    fs::remove_all(root);
}

}  // namespace
