// group.tsv and index.html in --out.
#include "command/products/group_files.h"

#include <cstdio>

#include "command/folders/out_files.h"
#include "command/inputs/user_paths.h"
#include "command/products/data_dictionary.h"
#include "command/products/dataset_description.h"
#include "command/products/group_bold.h"
#include "command/products/group_table.h"
#include "command/products/out_index.h"
#include "command/products/pages/index_page.h"
#include "command/runs/interruption.h"
#include "command/terminal/command_name.h"

namespace {

// Writes `name` into --out whole; false when a signal came meanwhile (the earlier file is then as
// it was). `written` is false when it could not be written (said in a line).
bool writeOutPage(const std::string& out, const char* name, const std::string& text, bool& written,
                  const FileCalls& calls) {
    ChangingOutputs changing;
    if (interruptedBy() != 0) return false;
    std::string error;
    written = writeOutFile(out, shownPath(out), name, text, error, calls);
    if (!written) errorLine(error);
    return true;
}

}  // namespace

const std::vector<const char*>& groupFileNames() {
    static const std::vector<const char*> names = {kGroupTableName,  "group.json", kGroupBoldName, "group_bold.json",
                                                   kDatasetDescriptionName, kIndexName};
    return names;
}

bool writeOutPages(const std::vector<InputResult>& results, const std::vector<std::string>& inputPaths,
                   const std::string& out, bool& written, const FileCalls& calls) {
    // All of them always, so that they agree with each other and with this run, even when no input ran.
    bool table = true, index = true;
    {
        std::vector<GroupBoldRow> rows;
        for (const InputResult& r : results) rows.push_back(groupBoldRowOf(r));
        const std::string group = groupTableText(results), bold = groupBoldText(rows);
        const std::pair<std::string, std::string> files[] = {
            {kGroupTableName, group},
            {dictionaryNameOf(kGroupTableName), dataDictionaryText(tsvColumns(group))},
            {kGroupBoldName, bold},
            {dictionaryNameOf(kGroupBoldName), dataDictionaryText(tsvColumns(bold))},
            {kDatasetDescriptionName, datasetDescriptionText(inputPaths)},
        };
        for (const auto& file : files) {
            bool done = true;
            if (!writeOutPage(out, file.first.c_str(), file.second, done, calls)) return false;
            table = table && done;
        }
    }
    if (!writeOutPage(out, kIndexName, outIndexHtml(results), index, calls)) return false;
    if (table)
        std::printf("Output folders under %s/ (the table above also in %s)\n", shownPath(out).c_str(),
                    shownPath(out + "/" + kGroupTableName).c_str());
    else
        std::printf("Output folders under %s/\n", shownPath(out).c_str());
    if (index) std::printf("Their index: %s\n", shownPath(out + "/" + kIndexName).c_str());
    written = table && index;
    return true;
}

