// Inflating one gzip member held whole in memory on several threads at once, round after round.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nifti/file_mapping.h"

struct ParallelInflate;

// About what ISA-L inflates on one core while a load lays the values out beside it: slower rounds
// are not worth their threads.
constexpr double kLeastParallelRate = 0.8e9;

// Null when the mapped bytes do not start with a gzip header it reads (the serial inflater then
// says what is wrong), or memory is short. The mapping must outlive the inflater; the pages of
// what it has read are let go as it goes. Once rounds on the threads inflate fewer than
// `leastRate` bytes a second (time after time), the rest is inflated by ISA-L on the caller alone.
ParallelInflate* startParallelInflate(const MappedFile& mapped, int workers, double leastRate = kLeastParallelRate);

// Hands out up to `bytes` inflated bytes; `got` is less only at the member's end, once its
// checksum and length agree with what was inflated and the file ends with the member. False when
// in doubt (data that are not valid deflate, a trailer that disagrees, more after the member):
// the caller inflates serially instead, and `got` bytes were handed out all the same.
bool takeParallelInflated(ParallelInflate* inflate, unsigned char* out, std::size_t bytes, std::size_t& got);

void endParallelInflate(ParallelInflate* inflate);
