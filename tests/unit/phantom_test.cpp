// The synthetic phantom: its signal model, its noise bound, determinism, and spikes the plug-in will count.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

#include "hostlib/phantom.h"

namespace {

// The phantom's model without noise: ellipsoid of semi-axes 0.4 of the grid, 900 at its surface
// rising to 1100 at its centre, background 20, a linear 2% drift, spikes adding 40%.
struct Model {
    // Squared distance from the grid's centre in units of the semi-axes: 0 at the centre, 1 on the
    // surface, above 1 in the background.
    double r2;
    double signal;
    // Spread of the noise expected around the signal; the noise test also uses it to tell tissue
    // from background.
    double sigma;
};

// Computes the noise-free value from the grid size alone. With nx = 24 the centre lies at 11.5 and
// the semi-axis is 9.6, so x = 11 gives dx of about -0.05.
Model modelAt(const VtcVolume& v, int x, int y, int z, int t, bool spike) {
    const double dx = (x - (v.nx - 1) / 2.0) / (0.4 * v.nx);
    const double dy = (y - (v.ny - 1) / 2.0) / (0.4 * v.ny);
    const double dz = (z - (v.nz - 1) / 2.0) / (0.4 * v.nz);
    const double r2 = dx * dx + dy * dy + dz * dz;
    const bool tissue = r2 <= 1.0;
    double signal = tissue ? 900.0 + 200.0 * (1.0 - r2) : 20.0;
    // The drift reaches its full 2% at the last volume. A single volume has no drift, and the
    // check avoids dividing by zero.
    if (v.nt > 1) signal *= 1.0 + 0.02 * t / (v.nt - 1);
    // The spike scales the signal after the drift: at the exact centre in the last volume, 1100 *
    // 1.02 * 1.4 = 1570.8.
    if (spike) signal *= 1.4;
    return {r2, signal, tissue ? 10.0 : 4.0};
}

// The plug-in's statistics and spike test, written out plainly: float running sums, double terms.
float meanOf(const std::vector<float>& x) {
    float s = 0;
    for (float v : x) s = static_cast<float>(static_cast<double>(s) + v);
    return static_cast<float>(static_cast<double>(s) / x.size());
}

// Sample deviation, dividing by n - 1, so it needs at least two values; a single one gives 0/0,
// which is NaN.
float sdOf(const std::vector<float>& x) {
    const float m = meanOf(x);
    float s = 0;
    for (float v : x) {
        const double d = static_cast<double>(v) - m;
        s = static_cast<float>(s + d * d);
    }
    const float var = static_cast<float>(static_cast<double>(s) / (x.size() - 1));
    return static_cast<float>(std::sqrt(static_cast<double>(var)));
}

using Hit = std::tuple<int, int, int, int>;

// Standardizes each voxel's time course, then records a time point when its deviation exceeds
// maxDeviation and its jump from the neighbouring volumes exceeds spikeDefinition. Both
// comparisons are strict.
std::set<Hit> spikesByThePluginRules(const VtcVolume& v, float maxDeviation, float spikeDefinition) {
    std::set<Hit> hits;
    const int T = v.nt;
    std::vector<float> u(T);
    for (int z = 0; z < v.nz; ++z)
        for (int y = 0; y < v.ny; ++y)
            for (int x = 0; x < v.nx; ++x) {
                // Time runs fastest, then x, y and z. In a 16x16x8 grid with 32 volumes, voxel
                // (1,0,0) starts at 32 and voxel (0,1,0) at 512.
                const std::size_t base = ((static_cast<std::size_t>(z) * v.ny + y) * v.nx + x) * T;
                for (int t = 0; t < T; ++t) u[t] = v.values[base + t];
                const float sd = sdOf(u);
                const float mean = meanOf(u);
                // Background voxels, with values near 20, drop out here. Writing the test negated
                // also skips a NaN mean.
                if (!(mean > 100.0)) continue;
                // A nearly constant series is only centred, since dividing by a tiny sd would blow
                // rounding noise up into outliers.
                for (int t = 0; t < T; ++t)
                    u[t] = sd > 0.01 ? static_cast<float>((static_cast<double>(u[t]) - mean) / sd)
                                     : static_cast<float>(static_cast<double>(u[t]) - mean);
                for (int t = 0; t < T; ++t) {
                    if (!(std::fabs(u[t]) > maxDeviation)) continue;
                    float diff;
                    // The first and last volumes have one neighbour and are compared with it
                    // alone; others are compared with the mean of both. Standardized values 0, 6,
                    // 1 give 6 - 0.5 = 5.5 for the middle one.
                    if (t == 0) diff = static_cast<float>(static_cast<double>(u[0]) - u[1]);
                    else if (t == T - 1) diff = static_cast<float>(static_cast<double>(u[T - 1]) - u[T - 2]);
                    else diff = static_cast<float>(u[t] - 0.5 * (static_cast<double>(u[t - 1]) + u[t + 1]));
                    if (std::fabs(diff) > spikeDefinition) hits.insert({x, y, z, t});
                }
            }
    return hits;
}

struct PhantomCase {
    int nx, ny, nz, nt;
    std::uint32_t seed;
};

class PhantomSpikes : public ::testing::TestWithParam<PhantomCase> {};

TEST_P(PhantomSpikes, AreExactlyTheSpikesThePluginCounts) {
    const PhantomCase& c = GetParam();
    VtcVolume v;
    std::vector<PhantomSpike> spikes;
    makePhantom(c.nx, c.ny, c.nz, c.nt, c.seed, v, spikes);
    ASSERT_EQ(spikes.size(), 4u);
    std::set<Hit> listed;
    std::set<std::tuple<int, int, int>> voxels;
    for (const PhantomSpike& s : spikes) {
        listed.insert({s.x, s.y, s.z, s.t});
        voxels.insert({s.x, s.y, s.z});
        // r2 up to 0.25 means within half of each semi-axis. The spike flag passed here affects
        // the signal only, not r2.
        EXPECT_LE(modelAt(v, s.x, s.y, s.z, s.t, true).r2, 0.25) << "spike well inside the ellipsoid";
    }
    EXPECT_EQ(voxels.size(), 4u) << "one spike per voxel";
    // Spikes in the first and last volumes make the check below pass through both one-neighbour
    // cases.
    EXPECT_EQ(spikes.front().t, 0);
    EXPECT_EQ(spikes.back().t, c.nt - 1);
    for (std::size_t i = 1; i < spikes.size(); ++i) EXPECT_LT(spikes[i - 1].t, spikes[i].t);
    // Comparing whole sets catches both a listed spike that the rules miss and noise that they
    // would count as a spike.
    EXPECT_EQ(spikesByThePluginRules(v, 4.0f, 3.0f), listed);
}

INSTANTIATE_TEST_SUITE_P(SizesAndSeeds, PhantomSpikes,
                         ::testing::Values(PhantomCase{16, 16, 8, 32, 3}, PhantomCase{32, 32, 12, 64, 1},
                                           PhantomCase{40, 48, 20, 100, 7}, PhantomCase{48, 48, 24, 150, 2024},
                                           PhantomCase{9, 30, 5, 250, 0xFFFFFFFFu}));

TEST(Phantom, FollowsItsModelWithBoundedNoise) {
    VtcVolume v;
    std::vector<PhantomSpike> spikes;
    makePhantom(24, 20, 10, 50, 11, v, spikes);
    ASSERT_EQ(v.values.size(), 24u * 20 * 10 * 50);
    std::set<Hit> spikeAt;
    for (const PhantomSpike& s : spikes) spikeAt.insert({s.x, s.y, s.z, s.t});
    double sum[2] = {0, 0}, squares[2] = {0, 0};
    long count[2] = {0, 0};
    // Walks the values in storage order, which works only while the loops nest as z, y, x, t with
    // time innermost.
    std::size_t i = 0;
    for (int z = 0; z < v.nz; ++z)
        for (int y = 0; y < v.ny; ++y)
            for (int x = 0; x < v.nx; ++x)
                for (int t = 0; t < v.nt; ++t, ++i) {
                    const Model m = modelAt(v, x, y, z, t, spikeAt.count({x, y, z, t}) > 0);
                    const double residual = v.values[i] - m.signal;
                    // Noise within three standard deviations, plus the rounding to whole numbers.
                    ASSERT_LE(std::fabs(residual), 3.0 * m.sigma + 0.5) << x << " " << y << " " << z << " " << t;
                    // Index 1 collects tissue and 0 background. The exact comparison holds because
                    // modelAt returns the literal 10.0 or 4.0.
                    const int kind = m.sigma == 10.0 ? 1 : 0;
                    sum[kind] += residual;
                    squares[kind] += residual * residual;
                    ++count[kind];
                }
    // With over 10000 values the standard error of a mean is below 1% of sigma, so the 5% limit
    // below leaves ample room.
    ASSERT_GT(count[0], 10000);
    ASSERT_GT(count[1], 10000);
    for (int kind = 0; kind < 2; ++kind) {
        const double sigma = kind == 1 ? 10.0 : 4.0;
        const double mean = sum[kind] / count[kind];
        const double sd = std::sqrt(squares[kind] / count[kind] - mean * mean);
        EXPECT_LT(std::fabs(mean), 0.05 * sigma) << "kind " << kind;
        // A normal cut at three standard deviations keeps 0.987 of its spread; rounding adds 1/12.
        const double expected = std::sqrt(0.9734 * sigma * sigma + 1.0 / 12.0);
        // The expected spread is about 9.87 for tissue and 3.96 for background, each with a
        // tolerance of 2%.
        EXPECT_NEAR(sd, expected, 0.02 * expected) << "kind " << kind;
    }
    EXPECT_EQ(v.sourceName, "phantom");
    EXPECT_FALSE(v.fromFile);
    EXPECT_EQ(v.sformCode, 0);
    EXPECT_EQ(v.voxelSize[0], 3.0f);
}

TEST(Phantom, IsTheSameForTheSameSizeAndSeedOnly) {
    VtcVolume a, b, c;
    std::vector<PhantomSpike> sa, sb, sc;
    makePhantom(20, 18, 6, 40, 5, a, sa);
    makePhantom(20, 18, 6, 40, 5, b, sb);
    makePhantom(20, 18, 6, 40, 6, c, sc);
    EXPECT_EQ(a.values, b.values);
    ASSERT_EQ(sa.size(), sb.size());
    for (std::size_t i = 0; i < sa.size(); ++i)
        EXPECT_EQ(std::tie(sa[i].x, sa[i].y, sa[i].z, sa[i].t), std::tie(sb[i].x, sb[i].y, sb[i].z, sb[i].t));
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.values.size(); ++i) differing += a.values[i] != c.values[i];
    // Different seeds can still round to the same whole number at some places, so more than half
    // must differ, not all.
    EXPECT_GT(differing, a.values.size() / 2);
}

TEST(Phantom, HasNoSpikesWhenTooFewVolumesCouldShowThem) {
    VtcVolume v;
    // The list starts with a stale entry, so finding it empty shows that makePhantom clears it
    // rather than appending.
    std::vector<PhantomSpike> spikes = {{1, 1, 1, 1}};
    makePhantom(16, 16, 8, 31, 3, v, spikes);
    EXPECT_TRUE(spikes.empty());
    EXPECT_TRUE(spikesByThePluginRules(v, 4.0f, 3.0f).empty());
    // One volume more than the call above crosses the threshold: 31 volumes get no spikes, 32 get
    // all four.
    makePhantom(16, 16, 8, 32, 3, v, spikes);
    EXPECT_EQ(spikes.size(), 4u);
}

TEST(Phantom, PutsAsManySpikesAsItsCoreHasVoxels) {
    VtcVolume v;
    std::vector<PhantomSpike> spikes;
    // The only voxel is its own centre, with r2 = 0, so it counts as tissue. It can take one
    // spike, although 40 volumes would be enough for four.
    makePhantom(1, 1, 1, 40, 9, v, spikes);
    ASSERT_EQ(spikes.size(), 1u);
    EXPECT_EQ(spikes[0].t, 0);
    EXPECT_EQ(std::tie(spikes[0].x, spikes[0].y, spikes[0].z), std::make_tuple(0, 0, 0));
    EXPECT_EQ(spikesByThePluginRules(v, 4.0f, 3.0f), (std::set<Hit>{{0, 0, 0, 0}}));
}

TEST(Phantom, TurnsNegativeSizesIntoEmptyOnesAndRefusesSizesTheHostCannotHold) {
    VtcVolume v;
    std::vector<PhantomSpike> spikes;
    makePhantom(4, -3, 2, 10, 1, v, spikes);
    EXPECT_EQ(std::tie(v.nx, v.ny, v.nz, v.nt), std::make_tuple(4, 0, 2, 10));
    EXPECT_TRUE(v.values.empty());
    makePhantom(5, 5, 5, 0, 1, v, spikes);
    EXPECT_EQ(std::tie(v.nx, v.ny, v.nz, v.nt), std::make_tuple(5, 5, 5, 0));
    EXPECT_TRUE(v.values.empty());
    EXPECT_TRUE(spikes.empty());
    // Twice what the host holds (2^30 values): refused, and what was there stays.
    v.nx = 7;
    EXPECT_FALSE(makePhantom(1 << 15, 1 << 15, 1, 2, 1, v, spikes));
    // The product is exactly 2^64, which wraps to 0 in 64 bits and would pass for an empty volume
    // if multiplied unchecked.
    EXPECT_FALSE(makePhantom(65536, 65536, 65536, 65536, 1, v, spikes));  // beyond 64 bits as well
    // The marker value survives, so a refusal leaves the volume's size as it was.
    EXPECT_EQ(v.nx, 7);
}

TEST(Phantom, SizeCheckNamesTheSizeAndTheHostsLimit) {
    struct Case {
        PhantomSize size;
        bool accepted;
        const char* message;
    };
    // The cases sit on the edges of the check: exactly at the limit, twice the limit, 2^32 (which
    // is 0 in 32 bits), a zero side that makes any other sides acceptable, and a product too large
    // for 64 bits, reported without a number.
    const Case cases[] = {
        {{32768, 32768, 1, 1}, true, ""},  // 2^30 values, the host's limit
        {{32768, 32768, 1, 2}, false, "--phantom X would have 2147483648 values; the host holds at most 1073741824"},
        {{65536, 65536, 1, 1}, false, "--phantom X would have 4294967296 values; the host holds at most 1073741824"},
        {{0, 65536, 65536, 65536}, true, ""},
        {{2147483647, 2147483647, 2147483647, 2}, false,
         "--phantom X would have more than 2^64 values; the host holds at most 1073741824"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(checkPhantomSize(c.size, "--phantom X", error), c.accepted) << phantomSizeText(c.size);
        EXPECT_EQ(error, c.message);
    }
    EXPECT_EQ(phantomSizeText(kDefaultPhantomSize), "64x64x30x150");
}

}  // namespace
