// The data dictionaries of the tables the command writes: beside each TSV file a JSON file of the
// same name that gives every column its LongName, Description and Units, as BIDS does for tabular
// files. One table holds every column the command writes.
#pragma once

#include <string>
#include <vector>

struct ColumnEntry {
    const char* table;  // the table the entry is for when a column means something else there; null: any
    const char* name;
    const char* longName;
    const char* description;
    const char* units;
};

// The slices' table, whose counts are per slice and volume, and the phantom scans' history.
constexpr const char kSlicesTable[] = "slices";
constexpr const char kPhantomTable[] = "phantom";

// The entry of a column in `table` (empty: the other tables), or null for a column the table does not know.
const ColumnEntry* columnEntry(const std::string& name, const std::string& table = "");

// The dictionary of a table with these columns, in their order, as JSON text; a column the table
// does not know is described by its name alone.
std::string dataDictionaryText(const std::vector<std::string>& columns, const std::string& table = "");

// `table.tsv` -> `table.json`.
std::string dictionaryNameOf(const std::string& tsvName);

// The columns of a TSV text: the cells of its first line.
std::vector<std::string> tsvColumns(const std::string& tsv);
