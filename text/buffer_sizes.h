// The fixed text buffers of a run: every log line, message and map name fits 255 characters and
// the terminator; every path the host hands over fits its 260-character path buffer.
#pragma once

#include <cstddef>

constexpr std::size_t kLineBufferSize = 256;
constexpr std::size_t kPathBufferSize = 260;
