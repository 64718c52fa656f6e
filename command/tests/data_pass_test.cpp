// Tests of the one pass over the data: every figure bit for bit as a straightforward loop over
// each voxel gives it, for every number of workers.
#include "command/measures/data_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "command/tests/laid_blocks.h"
#include "stats/time_course_stats.h"

namespace {

// Compares bits because some expected figures are NaN, and NaN never equals itself: one volume
// gives an sd of 0/0. It also tells -0.0 from 0.0.
std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

using Series = std::function<std::int16_t(std::size_t voxel, std::size_t t)>;

// Lays the values voxel after voxel, each voxel's whole series together: with 40 volumes, voxel 2
// at t 5 is value 2 * 40 + 5 = 85. The pass and the straightforward loop both get this order.
VtcVolume volumeOf(int nx, int ny, int nz, int nt, const Series& value) {
    VtcVolume v;
    v.nx = nx, v.ny = ny, v.nz = nz, v.nt = nt;
    const std::size_t voxels = std::size_t(nx) * ny * nz;
    v.values.resize(voxels * std::size_t(nt));
    for (std::size_t voxel = 0; voxel < voxels; ++voxel)
        for (std::size_t t = 0; t < std::size_t(nt); ++t) v.values[voxel * nt + t] = value(voxel, t);
    return v;
}

// 1990 values of 201 added to a float sum of 2e7 each add 200 (halves go to the even float), so
// the plug-in's mean of this series is 99.75 although the exact mean is 100.25: not assessed.
std::int16_t lossySum(std::size_t voxel, std::size_t t) {
    // These 1000 values bring the sum to 2e7, past 2^24, where neighbouring floats are 2 apart.
    // The last 1000 values take the 2e7 away again, so the rounding lost in between decides the
    // mean. Voxel 1 adds the even 202, which loses nothing: its mean is about 100.75.
    if (t < 1000) return 20000;
    if (t < 2990) return voxel == 0 ? 201 : 202;
    return -20000;
}

std::int16_t mixed(std::size_t voxel, std::size_t t) {
    // Filled once from a fixed seed. It holds 60 voxels of 40 volumes, just what the 5 x 4 x 3 x
    // 40 case needs; a larger grid or a longer series would read past its end.
    static std::vector<std::int16_t> noise = [] {
        std::mt19937 generator(7);
        std::uniform_int_distribution<int> d(-300, 3000);
        std::vector<std::int16_t> n(60 * 40);
        for (auto& x : n) x = std::int16_t(d(generator));
        return n;
    }();
    switch (voxel % 6) {
        case 0: return 100;  // mean exactly 100: not assessed
        case 1: return 101;  // constant, assessed
        // Mean 100.5 over an even number of volumes, and a squared step of 9 from each volume to
        // the next.
        case 2: return std::int16_t(t % 2 == 0 ? 99 : 102);
        default: return noise[voxel * 40 + t];
    }
}

struct PassCase {
    const char* name;
    int nx, ny, nz, nt;
    Series value;
};

// The small cases sit around the threshold too: "one volume" has means from 95 to 112, and voxel 0
// of "two volumes" has (150 + 50) / 2 = 100. In "extremes" a step of 65535 squares to 4294836225,
// more than a signed 32-bit integer holds.
const PassCase kCases[] = {
    {"mixed values and means at the threshold", 5, 4, 3, 40, &mixed},
    {"one volume", 3, 3, 2, 1, [](std::size_t v, std::size_t) { return std::int16_t(95 + v); }},
    {"two volumes", 4, 2, 1, 2, [](std::size_t v, std::size_t t) { return std::int16_t(t == 0 ? 150 : 50 + 20 * v); }},
    {"no volumes", 2, 2, 2, 0, [](std::size_t, std::size_t) { return std::int16_t(0); }},
    {"a float sum that is not exact", 2, 1, 1, 3990, &lossySum},
    {"extremes", 3, 1, 1, 512,
     [](std::size_t v, std::size_t t) { return std::int16_t(v == 0 ? 32767 : t % 3 == 0 ? -32768 : 32767); }},
    // Fewer voxels assessed than not: their per-volume sums are added up rather than the others' taken away.
    {"mostly background", 9, 7, 2, 23,
     [](std::size_t v, std::size_t t) { return std::int16_t(v % 7 == 3 ? 400 + 37 * (t % 5) : 60 + (v + t) % 11); }},
};

// The first three vectors have one entry per voxel, the last two one per volume, summed over the
// assessed voxels alone.
struct Expected {
    std::vector<float> mean, sd;
    std::vector<std::uint8_t> assessed;
    std::int64_t assessedVoxels = 0;
    std::vector<std::int64_t> signal, squares;
};

// Voxel by voxel as the host and the plug-in each compute their figures.
Expected straightforward(const VtcVolume& volume) {
    Expected e;
    const std::size_t voxels = std::size_t(volume.nx) * volume.ny * volume.nz, nt = std::size_t(volume.nt);
    // Sized here and not in the loop, so that they have one entry per volume even when no voxel is
    // assessed.
    e.signal.assign(nt, 0);
    e.squares.assign(nt, 0);
    for (std::size_t v = 0; v < voxels; ++v) {
        const std::int16_t* x = volume.values.data() + v * nt;
        double sum = 0.0;
        for (std::size_t t = 0; t < nt; ++t) sum += x[t];
        const double mean = sum / double(nt);
        double squares = 0.0;
        for (std::size_t t = 0; t < nt; ++t) squares += (x[t] - mean) * (x[t] - mean);
        e.mean.push_back(float(mean));
        // Divides by nt - 1: one volume gives 0/0, a NaN, and no volumes give 0/-1, whose root is
        // -0.0. The pass must give the same bits.
        e.sd.push_back(float(std::sqrt(squares / (double(nt) - 1.0))));
        // The choice is made from the mean of a float copy, not from the double mean above: the
        // two can fall on different sides of the threshold, as lossySum shows.
        std::vector<float> series(x, x + nt);
        const bool assessed = isAssessedMean(timeCourseMean(std::int32_t(nt), series.data()));
        e.assessed.push_back(assessed ? 1 : 0);
        if (!assessed) continue;
        ++e.assessedVoxels;
        for (std::size_t t = 0; t < nt; ++t) {
            e.signal[t] += x[t];
            // The first volume has no earlier one, so its entry stays 0. Widening before the
            // subtraction keeps the product in 64 bits.
            if (t > 0) e.squares[t] += (std::int64_t(x[t]) - x[t - 1]) * (std::int64_t(x[t]) - x[t - 1]);
        }
    }
    return e;
}

// The pass on a worker set of its own with `workers` workers, given `sums` (may be null).
bool passOn(const VtcVolume& volume, bool withSd, int workers, DataPass& pass, const LoadSums* sums = nullptr) {
    WorkerSet set{};
    startWorkerSet(set, workers);
    // The result is held until the workers have ended, so a refused volume ends its worker set as
    // well.
    const bool ok = passOverData(volume, withSd, set, pass, sums);
    endWorkerSet(set);
    return ok;
}

class DataPassCases : public ::testing::TestWithParam<PassCase> {};

TEST_P(DataPassCases, GivesTheStraightforwardFiguresBitForBitOnAnyNumberOfWorkers) {
    const PassCase& c = GetParam();
    const VtcVolume volume = volumeOf(c.nx, c.ny, c.nz, c.nt, c.value);
    const Expected e = straightforward(volume);
    // Without sums, and with the sums a load made on 3 workers in blocks of 4 volumes.
    LoadSums loaded;
    ASSERT_TRUE(sumsAsLoaded(volume, 3, 4, loaded));
    for (const LoadSums* sums : {static_cast<const LoadSums*>(nullptr), static_cast<const LoadSums*>(&loaded)}) {
        // 16 and 64 workers are more than the voxels of several cases, so some workers can have no
        // voxel of their own.
        for (int workers : {1, 2, 3, 7, 16, 64}) {
            for (bool withSd : {false, true}) {
                SCOPED_TRACE(std::to_string(workers) + " workers" + (withSd ? ", with sd" : "") +
                             (sums != nullptr ? ", the load's sums" : ""));
                DataPass pass;
                ASSERT_TRUE(passOn(volume, withSd, workers, pass, sums));
                // Fatal on a mismatch, since the loop below indexes the pass's vectors by the
                // expected size.
                ASSERT_EQ(pass.mean.size(), e.mean.size());
                for (std::size_t v = 0; v < e.mean.size(); ++v) {
                    EXPECT_EQ(bitsOf(pass.mean[v]), bitsOf(e.mean[v])) << "voxel " << v;
                    if (withSd) {
                        EXPECT_EQ(bitsOf(pass.sd[v]), bitsOf(e.sd[v])) << "voxel " << v;
                    }
                }
                // Without sd the vector must be empty, not filled with zeros.
                EXPECT_EQ(pass.sd.size(), withSd ? e.sd.size() : 0u);
                EXPECT_EQ(pass.assessed, e.assessed);
                EXPECT_EQ(pass.assessedVoxels, e.assessedVoxels);
                EXPECT_EQ(pass.signalSums, e.signal);
                EXPECT_EQ(pass.differenceSquares, e.squares);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, DataPassCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PassCase>& info) {
                             // GoogleTest takes only letters, digits and underscores here, so "one
                             // volume" becomes "one_volume". Two names that differ only in other
                             // characters would collide.
                             std::string name;
                             for (const char* at = info.param.name; *at != '\0'; ++at)
                                 name += std::isalnum(static_cast<unsigned char>(*at)) ? *at : '_';
                             return name;
                         });

TEST(DataPass, FollowsThePluginsFloatSumWhereItIsNotTheExactSum) {
    const VtcVolume volume = volumeOf(2, 1, 1, 3990, &lossySum);
    DataPass pass;
    ASSERT_TRUE(passOn(volume, false, 2, pass));
    // By hand: 201 * 1990 / 3990 = 100.25 exactly, but 200 * 1990 / 3990 = 99.75 from the float sum.
    EXPECT_EQ(pass.assessed, (std::vector<std::uint8_t>{0, 1}));
    // Volume 1000 is the first after the drop from 20000. Voxel 0 is left out, so the sum is 202
    // and not 201 + 202 = 403.
    EXPECT_EQ(pass.signalSums[1000], 202);
    EXPECT_EQ(pass.differenceSquares[1000], (20000 - 202) * (20000 - 202));
}

// The load's sums cover six volumes and the data has four. Voxels 2 to 5 are assessed, so the
// first volume's sum must be 438; the load's first entry would give 430.
TEST(DataPass, SumsAgainWhenTheLoadsSumsAreOfOtherValues) {
    VtcVolume volume = volumeOf(3, 2, 1, 6, [](std::size_t v, std::size_t t) { return std::int16_t(90 + 5 * v + t); });
    LoadSums loaded;
    ASSERT_TRUE(sumsAsLoaded(volume, 2, 4, loaded));
    // The first two volumes dropped after the load, as --drop-volumes does.
    VtcVolume dropped = volumeOf(3, 2, 1, 4, [](std::size_t v, std::size_t t) { return std::int16_t(92 + 5 * v + t); });
    const Expected e = straightforward(dropped);
    DataPass pass;
    ASSERT_TRUE(passOn(dropped, false, 2, pass, &loaded));
    EXPECT_EQ(pass.assessed, e.assessed);
    EXPECT_EQ(pass.signalSums, e.signal);
    EXPECT_EQ(pass.differenceSquares, e.squares);
}

TEST(DataPass, RefusesValuesThatDoNotMatchTheGrid) {
    VtcVolume volume = volumeOf(2, 2, 1, 3, [](std::size_t, std::size_t) { return std::int16_t(500); });
    // Leaves 11 values for a grid that needs 2 * 2 * 1 * 3 = 12.
    volume.values.pop_back();
    DataPass pass;
    EXPECT_FALSE(passOn(volume, true, 4, pass));
}

}  // namespace
