// Reading a NIfTI file's values in file order: .nii, .nii.gz and .hdr/.img pairs, each file opened once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "nifti/file_mapping.h"
#include "nifti/nifti_header.h"

struct NiftiInput;

// Whether a name is one the reader takes: a single file (.nii, .nii.gz) or either file of a pair
// (.hdr or .img, each perhaps .gz); endings in any case.
bool hasNiftiName(const std::string& path);

// The other file of a pair (.hdr and .img swapped, in the case each letter had); empty for a
// name that is not one of a pair.
std::string niftiPairPartner(const std::string& path);

// Opens the file `path` names (for a pair, its header and then its data file), reads and checks
// the header. On failure `input` stays null and `error` says why, in one line. `inflaters`: the
// threads that inflate a compressed file (0: as many as the machine has, for a large one).
bool openNiftiInput(const std::string& path, NiftiInput*& input, NiftiHeader& header, std::string& error,
                    int inflaters = 0);

// Checks, before anything is allocated, that the data file can hold `bytes` bytes of values
// from the data offset: a stored file by its size, a compressed one by the most its size can
// inflate to. Then moves to the first value.
bool startNiftiValues(NiftiInput* input, std::uint64_t bytes, std::string& error);

// Reads the next `count` values into `buffer`, in host byte order.
bool readNiftiValues(NiftiInput* input, void* buffer, std::size_t count, std::string& error);

// After startNiftiValues, instead of reading: a stored data file mapped through `calls` up to where
// the values end, `first` the byte of the first value in it. False (nothing mapped) for compressed
// data and when the system refuses; the values are then read.
bool mapNiftiValues(NiftiInput* input, const FileMapCalls& calls, MappedFile& mapped, std::size_t& first);

// "<data file> ends before its data do": what is said of values that were not all there.
std::string niftiShortValuesError(const NiftiInput* input);

// After the last value: compressed data are inflated to the end of their member, so that a
// damaged stream is found by its checksum.
bool finishNiftiValues(NiftiInput* input, std::string& error);

void closeNiftiInput(NiftiInput* input);
