// The runs of a dataset, chosen and sharded.
#include "command/datasets/dataset_plan.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>

#include "command/inputs/dataset_inputs.h"
#include "command/inputs/user_paths.h"

namespace {

// The label of `entity` ("sub", "ses", "task") among the file name's parts key-value parts.
std::string entityOf(const std::string& fileName, const std::string& entity) {
    // The dash is part of the key, so "ses" does not match a part such as "session1".
    const std::string key = entity + "-";
    std::size_t start = 0;
    while (start < fileName.size()) {
        std::size_t end = fileName.find('_', start);
        if (end == std::string::npos) end = fileName.size();
        // For "task" in "sub-01_task-rest_bold.nii.gz" the part starts at 7 and ends at 16, and
        // the key takes 5, so 4 characters from 12 are returned: "rest". The key has no
        // underscore, so a match lies within one part and the length cannot fall below 0.
        if (fileName.compare(start, key.size(), key) == 0) return fileName.substr(start + key.size(), end - start - key.size());
        start = end + 1;
    }
    return {};
}

bool chosen(const std::vector<std::string>& labels, const std::string& label) {
    // An empty list means no restriction. Otherwise the label must match exactly, case included,
    // and a run without the label is left out.
    return labels.empty() || std::find(labels.begin(), labels.end(), label) != labels.end();
}

std::string joined(const std::vector<std::string>& labels) {
    std::string out;
    for (const std::string& label : labels) out += (out.empty() ? "" : " ") + label;
    return out;
}

}  // namespace

bool parseShard(const std::string& text, Shard& shard, std::string& error) {
    const std::size_t slash = text.find('/');
    // from_chars() skips no spaces and takes no plus sign, and it reports overflow. Asking that it
    // stop at the very end refuses "2x", and also "2/4/8", where the part after the first slash is
    // "4/8".
    auto whole = [](const std::string& part, int& out) {
        const char* first = part.data();
        const char* last = first + part.size();
        auto result = std::from_chars(first, last, out);
        return !part.empty() && result.ec == std::errc() && result.ptr == last;
    };
    int k = 0, n = 0;
    if (slash == std::string::npos || !whole(text.substr(0, slash), k) || !whole(text.substr(slash + 1), n) || n < 1 ||
        k < 1 || k > n) {
        error = "--shard takes K/N with 1 <= K <= N, not '" + text + "'";
        return false;
    }
    // Written only after both numbers passed, so a refused text leaves the caller's shard as it
    // was.
    shard.index = k;
    shard.count = n;
    return true;
}

int shardOf(const std::string& relative, int count) {
    // The number depends on the path and the count alone, so separate processes agree on it
    // without talking to each other, and a run added to the dataset moves no other. A checksum of
    // 10 over 4 shards gives 1 + 2 = 3. `count` must be at least 1, and another count spreads the
    // runs anew.
    const uLong crc = ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(relative.data()),
                              uInt(relative.size()));
    return 1 + int(std::uint32_t(crc) % std::uint32_t(count));
}

bool planDataset(const std::string& dataset, const RunChoice& choice, int shards, std::vector<DatasetRun>& runs,
                 std::string& error) {
    runs.clear();
    std::vector<DatasetInput> found;
    if (!findDatasetInputs(dataset, found, error)) return false;
    std::string root = absolutePath(dataset);
    const bool subjectFolder = fileNameOf(root).rfind("sub-", 0) == 0;
    // A subject's own folder: paths below the dataset keep the subject in front.
    const std::string base = subjectFolder ? root.substr(0, root.find_last_of('/')) : root;
    for (const DatasetInput& input : found) {
        DatasetRun run;
        run.path = absolutePath(input.path);
        // The slash belongs to the comparison: without it the base "/data/ds" would also match
        // "/data/ds2/x.nii". A path that is not below the base falls back to its file name.
        run.relative = run.path.compare(0, base.size() + 1, base + "/") == 0 ? run.path.substr(base.size() + 1)
                                                                              : fileNameOf(run.path);
        run.folder = input.subfolder + "/" + inputName(input.path);
        const std::string name = fileNameOf(run.path);
        const std::size_t slash = input.subfolder.find('/');
        // Relies on the subfolder starting with "sub-". For "sub-01/ses-1" the slash is at 6, so
        // the subject is 2 characters from 4, "01", and the session starts at 11, "1". Without a
        // session folder the session is looked for in the file name.
        run.subject = input.subfolder.substr(4, slash == std::string::npos ? std::string::npos : slash - 4);
        run.session = slash == std::string::npos ? entityOf(name, "ses") : input.subfolder.substr(slash + 5);
        run.task = entityOf(name, "task");
        if (!chosen(choice.subjects, run.subject) || !chosen(choice.sessions, run.session) ||
            !chosen(choice.tasks, run.task))
            continue;
        // The checksum takes the path below the dataset, so the same dataset mounted elsewhere
        // gives the same shards, and choosing by label does not renumber the runs that remain.
        run.shard = shardOf(run.relative, shards);
        runs.push_back(run);
    }
    if (!runs.empty()) return true;
    // Names just the lists that were given, so the user sees which choice left nothing.
    error = "no run of " + dataset + " matches";
    if (!choice.subjects.empty()) error += " --participant-label " + joined(choice.subjects);
    if (!choice.sessions.empty()) error += " --session-label " + joined(choice.sessions);
    if (!choice.tasks.empty()) error += " --task-label " + joined(choice.tasks);
    return false;
}
