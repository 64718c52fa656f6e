// The rows of an 8-bit RGB picture filtered for a PNG file, each with the filter that suits it best.
#pragma once

#include <cstddef>
#include <cstdint>

// The code that filters: the fastest this build has (vector instructions where the target has them),
// or the straightforward code alone, which the tests hold the fast one against.
enum class PngFilterKernel { kFastest, kPortable };

// Writes each of the `height` rows of `width` pixels as its filter type byte and its filtered bytes:
// (3 * width + 1) * height bytes into `out`. A row's filter is the one whose filtered bytes have the
// smallest sum of magnitudes (as signed bytes), the lowest type among equals.
void filterPngRows(int width, int height, const std::uint8_t* rgb, std::uint8_t* out,
                   PngFilterKernel kernel = PngFilterKernel::kFastest);
// The same for rows [begin, end) of a picture `width` pixels wide whose rows start at `rgb`: row
// `begin` is filtered against the row above it, and written to the start of `out`.
void filterPngRowRange(int width, int begin, int end, const std::uint8_t* rgb, std::uint8_t* out,
                       PngFilterKernel kernel = PngFilterKernel::kFastest);
