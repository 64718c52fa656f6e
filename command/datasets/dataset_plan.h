// The runs of a dataset that one `qualmira bids ... participant` takes on: found by walking the
// dataset's folders (nothing is cached between runs), chosen by subject, session and task labels,
// and spread over shards by a checksum of each run's path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DatasetRun {
    std::string path;      // absolute
    std::string relative;  // below the dataset folder, e.g. "sub-01/ses-1/func/sub-01_ses-1_task-rest_bold.nii.gz"
    std::string folder;    // its output folder below OUTPUT_DIR, e.g. "sub-01/ses-1/sub-01_ses-1_task-rest_bold"
    std::string subject, session, task;  // labels without their prefixes; empty when not named
    int shard = 1;         // from 1 to the shard count
};

// Labels to choose by: a run is taken when each non-empty list holds its label.
struct RunChoice {
    std::vector<std::string> subjects, sessions, tasks;
};

struct Shard {
    int index = 1;  // K, from 1
    int count = 1;  // N
};

// "K/N" with 1 <= K <= N; false with `error` set otherwise.
bool parseShard(const std::string& text, Shard& shard, std::string& error);

// 1 + (CRC-32 of `relative`) mod `count`.
int shardOf(const std::string& relative, int count);

// The dataset's runs in path order, chosen by `choice`, each given its shard of `shards`. False
// with `error` set when the folder holds none, or none is chosen.
bool planDataset(const std::string& dataset, const RunChoice& choice, int shards, std::vector<DatasetRun>& runs,
                 std::string& error);
