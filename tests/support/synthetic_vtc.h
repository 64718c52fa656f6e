// Synthetic VTC values for the sweep's tests and benchmarks: a small deterministic generator, the
// same on every platform, and a head-like volume.
#pragma once

#include <cstdint>

class Noise {
public:
    explicit Noise(std::uint64_t seed) : state_(seed * 2862933555777941757ull + 3037000493ull) {}
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // Uniform in [0, 1), from the 53 upper bits.
    double unit() { return double(next() >> 11) / 9007199254740992.0; }
    // Uniform in 0 .. n - 1 (n >= 1), and in low .. high.
    int below(int n) { return int(std::uint32_t(next() >> 32) % std::uint32_t(n)); }
    int between(int low, int high) { return low + below(high - low + 1); }

private:
    std::uint64_t state_;
};

// The nearest int16, halves upwards, clamped to the int16 range.
std::int16_t clampToInt16(double x);

// Values of a head, voxel-major (volumes per voxel, x fastest) into `values`: a bright ellipsoid
// with slow drift, correlated noise and volumes of motion that reach many voxels at once, in a
// dim background (or bright everywhere), from the generator seeded with `seed`.
void fillSyntheticHead(std::int32_t dimX, std::int32_t dimY, std::int32_t dimZ, std::int32_t volumes,
                       bool brightEverywhere, std::uint64_t seed, std::int16_t* values);
