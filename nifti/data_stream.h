// The bytes of an input file as stored, or inflated when the file holds gzip-compressed data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "nifti/input_file.h"

struct DataStream;

// The most bytes a deflate stream can give per compressed byte; a compressed file of n bytes
// holds at most n times this much.
constexpr std::uint64_t kMostInflatedPerByte = 1032;

// Takes `file` over (it is closed with the stream). The stream inflates when the file starts with
// gzip's signature; one member after the other, as gzip itself reads them. `inflaters`: threads
// that inflate (0: as many as the machine has for a file of a mebibyte or more, else one).
bool openDataStream(InputFile& file, DataStream*& stream, std::string& error, int inflaters = 0);

bool dataStreamIsCompressed(const DataStream* stream);
// The file the stream reads.
const InputFile& dataStreamFile(const DataStream* stream);
// Bytes of the file as it lies on disk.
std::uint64_t dataStreamStoredSize(const DataStream* stream);
// Bytes handed out (read or skipped) so far.
std::uint64_t dataStreamPosition(const DataStream* stream);

// Reads up to `bytes` bytes; `got` is less only where the data end. False with `error` set
// ("<path>: the compressed data are damaged (...)") for damaged compressed data or a read error.
bool readDataStream(DataStream* stream, void* buffer, std::size_t bytes, std::size_t& got, std::string& error);

// Skips up to `bytes` bytes; `skipped` is less only where the data end.
bool skipDataStream(DataStream* stream, std::uint64_t bytes, std::uint64_t& skipped, std::string& error);

// Compressed data: inflates the rest of the current member, so that its checksum is checked.
// Nothing to do for stored data.
bool finishDataStream(DataStream* stream, std::string& error);

void closeDataStream(DataStream* stream);
