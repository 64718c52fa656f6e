// Values of given ranks among many floats, found from counts of their bits made in pieces on a set
// of workers instead of by reordering them all on one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/worker_set.h"

// How the finite values fall into bins of their leading bits, piece by piece.
struct FiniteBins {
    std::size_t finite = 0;              // how many values are finite
    float smallest = 0, largest = 0;     // of them (when there are any)
    std::vector<std::uint32_t> counts;   // pieces x bins
};

// Counts the finite values of `values` into `bins` on `workers` (null: the caller alone). Throws
// std::bad_alloc when there is no memory for the counts.
void countFiniteBins(const std::vector<float>& values, WorkerSet* workers, FiniteBins& bins);

// The finite value of `rank` (from 0, below bins.finite) in ascending order, as the selection of
// that rank among the finite values gives it, with -0 taken as 0. Throws std::bad_alloc when there is
// no memory for the counts.
float finiteValueAtRank(const std::vector<float>& values, const FiniteBins& bins, std::size_t rank,
                        WorkerSet* workers);
