// Tests of the output folders' names below --out: unique, never a folder that holds others, never
// a file --out keeps.
#include "command/folders/folder_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FolderNames, EachInputGetsAFreeNameInTheOrderGiven) {
    const struct {
        std::vector<std::string> wished;
        std::vector<std::string> given;
    } cases[] = {
        {{"run1", "run2"}, {"run1", "run2"}},
        {{"run1", "run1", "run1"}, {"run1", "run1-2", "run1-3"}},
        {{"run1", "run1-2", "run1"}, {"run1", "run1-2", "run1-3"}},
        // The files --out keeps.
        {{"group.tsv", "index.html"}, {"group.tsv-2", "index.html-2"}},
        {{"group_bold.tsv", "dataset_description.json"}, {"group_bold.tsv-2", "dataset_description.json-2"}},
        // A plain input named like a dataset's subject or session folder, before or after it.
        {{"sub-01", "sub-01/sub-01_task-rest_bold"}, {"sub-01-2", "sub-01/sub-01_task-rest_bold"}},
        {{"sub-01/ses-1/sub-01_ses-1_bold", "sub-01"}, {"sub-01/ses-1/sub-01_ses-1_bold", "sub-01-2"}},
        {{"sub-01/ses-1/a", "sub-01/ses-1"}, {"sub-01/ses-1/a", "sub-01/ses-1-2"}},
        // The same run of two datasets.
        {{"sub-01/sub-01_bold", "sub-01/sub-01_bold"}, {"sub-01/sub-01_bold", "sub-01/sub-01_bold-2"}},
        // A tab (or another control character) cannot stand in group.tsv's folder column.
        {{"a\tb", "a_b", "c\x01" "d"}, {"a_b", "a_b-2", "c_d"}},
        // Only whole names count.
        {{"sub-0", "sub-01/x", "group.ts"}, {"sub-0", "sub-01/x", "group.ts"}},
    };
    for (const auto& c : cases) EXPECT_EQ(uniqueFolderNames(c.wished), c.given) << c.wished.front();
}

}  // namespace
