// Voxel series of the kinds that test the sweep's arithmetic at its edges.
#include "tests/support/voxel_kinds.h"

#include <cmath>
#include <cstddef>

namespace {

// Values whose widening to float goes wrong first when a sign or a byte is mishandled.
const std::int16_t kEdgeValues[] = {-32768, -32767, -32766, -257, -256, -255, -129, -128, -1,
                                    0,      1,      127,    128,  255,  256,  32765, 32766, 32767};

}  // namespace

// Writes `volumes` values to x and advances `noise`, so a series depends on the draws made before
// it. A kind outside the cases, such as kKindCount, leaves x untouched.
void fillVoxel(VoxelKind kind, Noise& noise, std::int32_t volumes, std::int16_t* x) {
    switch (kind) {
        case kDim: {
            int level = noise.between(-50, 100);
            // From level 80 up the noise is multiplied by 0 and the series is constant; level 79
            // gives 59 to 99. No value passes 100, so neither does the mean.
            for (std::int32_t t = 0; t < volumes; ++t)
                x[t] = std::int16_t(level + noise.between(-20, 20) * (level < 80 ? 1 : 0));
            break;
        }
        case kConstant: {
            static const std::int16_t kLevels[] = {0, 100, 101, 500, -32768, 32767};
            std::int16_t c = kLevels[noise.below(6)];
            for (std::int32_t t = 0; t < volumes; ++t) x[t] = c;
            break;
        }
        case kNearHundred: {
            int spread = noise.between(0, 3);
            // With spread 3 the values run from 97 to 104; the extra 0 or 1 centres them on 100.5.
            for (std::int32_t t = 0; t < volumes; ++t)
                x[t] = std::int16_t(100 + noise.between(-spread, spread) + noise.between(0, 1));
            break;
        }
        case kSignal: {
            double level = noise.between(150, 3000), sd = level * (0.005 + 0.05 * noise.unit());
            for (std::int32_t t = 0; t < volumes; ++t) {
                // Three uniforms have a summed variance of 3/12, so a deviation of 0.5; doubling
                // it makes the noise's deviation `sd`, within 3 sd of the level.
                double value = level + sd * (noise.unit() + noise.unit() + noise.unit() - 1.5) * 2.0;
                bool edge = t == 0 || t == volumes - 1;
                // A spike of 3 to 12 sd, up or down, hits one volume in 4 at the ends and one in
                // 40 elsewhere, on average.
                if (noise.below(edge ? 4 : 40) == 0) value += (noise.below(2) ? 1 : -1) * sd * noise.between(3, 12);
                x[t] = clampToInt16(value);
            }
            break;
        }
        case kInt16Limits: {
            // Drawn once per voxel, while r is drawn anew for each volume. In variant 1, seven
            // volumes hold six 32767 and one -32768, a mean of about 23405.
            int variant = noise.below(3);
            for (std::int32_t t = 0; t < volumes; ++t) {
                int r = noise.below(4);
                if (variant == 0)  // mean near 0: not assessed
                    x[t] = r == 0   ? -32768
                           : r == 1 ? 32767
                           : r == 2 ? std::int16_t(32767 - noise.below(3))
                                    : std::int16_t(-32768 + noise.below(3));
                else if (variant == 1)  // the two extremes in a fixed pattern, mean far above 100
                    x[t] = t % 7 == 3 ? -32768 : 32767;
                else  // near the top, with the edge values now and then
                    x[t] = r == 0 ? kEdgeValues[noise.below(18)] : std::int16_t(32767 - noise.below(3));
            }
            break;
        }
        case kAlternating: {
            int level = noise.between(101, 2000), step = noise.between(1, 50), period = noise.between(1, 3);
            // Integer division holds each side for `period` volumes: with period 2, volumes 0 and
            // 1 are low, 2 and 3 high.
            for (std::int32_t t = 0; t < volumes; ++t) x[t] = std::int16_t(level + ((t / period) % 2 ? step : -step));
            break;
        }
        case kOneStep: {
            static const std::int16_t kLevels[] = {101, 500, 4097, 32766};
            // The highest level is 32766 so that c + 1 still fits an int16.
            std::int16_t c = kLevels[noise.below(4)];
            for (std::int32_t t = 0; t < volumes; ++t) x[t] = c;
            // Without the guard, zero volumes would make below() take a remainder by zero.
            if (volumes > 0) x[noise.below(volumes)] = std::int16_t(c + 1);
            break;
        }
        case kWideValues: {
            for (std::int32_t t = 0; t < volumes; ++t) {
                // The magnitude stays under 30000, so adding 100 still fits an int16.
                double magnitude = std::pow(10.0, noise.between(0, 4)) * (1.0 + 2.0 * noise.unit());
                x[t] = clampToInt16(noise.below(5) == 0 ? -magnitude : magnitude + 100.0);
            }
            break;
        }
        default:
            break;
    }
}

void fillVoxelRuns(int kind, std::uint64_t seed, std::size_t voxels, std::int32_t volumes, std::int16_t* values) {
    Noise noise(seed);
    VoxelKind current = kind >= 0 ? VoxelKind(kind) : kDim;
    for (std::size_t v = 0; v < voxels; ++v) {
        // The kind is redrawn with a chance of one in 5 per voxel and may come out the same. A
        // fixed kind skips this draw altogether.
        if (kind < 0 && noise.below(5) == 0) current = VoxelKind(noise.below(kKindCount));
        fillVoxel(current, noise, volumes, values + v * std::size_t(volumes));
    }
}
