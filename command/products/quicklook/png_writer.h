// PNG files of 8-bit RGB pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/worker_set.h"

// The PNG file's bytes for width x height pixels (rows top down, red, green, blue). Each row's filter
// is the one whose filtered bytes have the smallest sum of magnitudes. The rows are filtered and
// deflated in bands of a fixed size, on `workers` when given: the bytes are the same on any number
// of them. Empty when the compression fails.
std::string encodeRgbPng(int width, int height, const std::vector<std::uint8_t>& rgb, WorkerSet* workers = nullptr);
