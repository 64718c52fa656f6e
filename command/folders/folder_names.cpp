// The names of a run's output folders below --out.
#include "command/folders/folder_names.h"

#include <set>

#include "command/products/group_files.h"

namespace {

// Every folder that holds an output folder: "sub-01" and "sub-01/ses-1" of "sub-01/ses-1/run".
void addHolders(const std::string& name, std::set<std::string>& holders) {
    for (std::size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 1))
        holders.insert(name.substr(0, at));
}

}  // namespace

std::vector<std::string> uniqueFolderNames(const std::vector<std::string>& names) {
    std::set<std::string> holders, taken;
    for (const std::string& name : names) addHolders(name, holders);
    // The files the command writes into --out itself (its hidden ones cannot be an input's name).
    for (const char* file : groupFileNames()) taken.insert(file);
    std::vector<std::string> unique;
    for (std::string wished : names) {
        // A tab or another control character in a folder's name could not stand in group.tsv's
        // folder column as it is: the folder is named without it.
        for (char& c : wished)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '/') || c == 0x7f) c = '_';
        std::string name = wished;
        for (int n = 2; taken.count(name) != 0 || holders.count(name) != 0; ++n) name = wished + "-" + std::to_string(n);
        taken.insert(name);
        unique.push_back(name);
    }
    return unique;
}
