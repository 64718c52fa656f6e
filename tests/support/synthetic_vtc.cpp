// Synthetic VTC values for the sweep's tests and benchmarks.
#include "tests/support/synthetic_vtc.h"

#include <cmath>
#include <cstddef>
#include <vector>

// Makes repeatable test volumes: fillSyntheticHead takes its random numbers from one seeded Noise,
// the motion first and then voxel by voxel, and clampToInt16 turns each result into a stored
// value. An added or dropped draw therefore changes the values that follow it for the same seed.
// The clamp comes before the conversion, which is undefined for a double outside the range; halves
// go up, so 2.5 gives 3 and -2.5 gives -2.
std::int16_t clampToInt16(double x) {
    if (x < -32768.0) return -32768;
    if (x > 32767.0) return 32767;
    return std::int16_t(std::floor(x + 0.5));
}

void fillSyntheticHead(std::int32_t dimX, std::int32_t dimY, std::int32_t dimZ, std::int32_t volumes,
                       bool brightEverywhere, std::uint64_t seed, std::int16_t* values) {
    const std::size_t T = volumes > 0 ? std::size_t(volumes) : 0;
    Noise noise(seed);
    std::vector<double> motion(T, 0.0);
    for (std::size_t t = 0; t < T; ++t)
        if (noise.unit() < 0.03) motion[t] = (noise.unit() < 0.5 ? -1.0 : 1.0) * (4.0 + 10.0 * noise.unit());
    std::size_t v = 0;
    for (std::int32_t z = 0; z < dimZ; ++z)
        for (std::int32_t y = 0; y < dimY; ++y)
            for (std::int32_t x = 0; x < dimX; ++x, ++v) {
                double dx = (x - dimX / 2.0) / (dimX * 0.42), dy = (y - dimY / 2.0) / (dimY * 0.47);
                double dz = (z - dimZ / 2.0) / (dimZ * 0.52);
                double r = dx * dx + dy * dy + dz * dz;
                bool inside = brightEverywhere || r < 1.0;
                // Brightness falls from 1100 at the centre to 600 at the ellipsoid's edge, and
                // stays 600 beyond it if brightEverywhere is set; otherwise the background lies
                // between 10 and 90.
                double level = inside ? 600.0 + 500.0 * (r < 1.0 ? 1.0 - r : 0.0) : 10.0 + 80.0 * noise.unit();
                double sd = level * 0.02, previous = 0.0;
                for (std::size_t t = 0; t < T; ++t) {
                    // Each volume keeps 0.4 of the last deviation, which correlates neighbours in
                    // time. At level 1000, sd is 20 and the fresh part lies within 30 either way.
                    previous = 0.4 * previous + sd * (noise.unit() - 0.5) * 3.0;
                    double value = level * (1.0 + 0.0001 * double(t)) + previous;
                    if (inside && r < 1.0) value += motion[t] * sd * (1.0 - r);
                    values[v * T + t] = clampToInt16(value);
                }
            }
}
