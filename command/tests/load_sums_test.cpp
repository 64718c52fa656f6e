// Tests of the sums a load makes: block by block on any number of workers exactly the sums of the values, and the global signal from them.
#include "command/measures/load_sums.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "command/tests/laid_blocks.h"
#include "nifti/tests/nifti_fixture.h"
#include "nifti/vtc_loader.h"

namespace {

// Builds the same sums in different ways and compares them. The reference comes from plainSums,
// which works them out value by value; the sums under test come from sumsAsLoaded block by block,
// from sumVtcValues in one go, or from loadNiftiVtc through its hooks. All of them read a series
// as consecutive values, so voxel v at volume t is values[v * nt + t]. A load's sums must be
// closed with finishLoadSums before expectSameSums, which requires them to be complete. Where a
// test starts its own worker set, it ends it before asserting, because a failed ASSERT_TRUE
// returns from the test at once.
VtcVolume volumeOf(int nx, int ny, int nz, int nt, std::uint32_t seed) {
    VtcVolume v;
    v.nx = nx, v.ny = ny, v.nz = nz, v.nt = nt;
    v.values.resize(std::size_t(nx) * ny * nz * std::size_t(nt));
    std::mt19937 generator(seed);
    // The distribution's exact output may differ between standard libraries. That does no harm,
    // because the expected sums are worked out from the same generated values.
    std::uniform_int_distribution<int> any(-32768, 32767);
    // The extremes often, so that squared steps of 65535 and magnitudes of 32768 occur.
    for (std::int16_t& x : v.values) {
        // The test for 5 comes first: a pick of 10 or 35 becomes -32768, 14 becomes 32767 and 11
        // stays 11.
        const int pick = any(generator);
        x = std::int16_t(pick % 5 == 0 ? -32768 : pick % 7 == 0 ? 32767 : pick);
    }
    return v;
}

// The sums by their definitions, voxel by voxel.
LoadSums plainSums(const VtcVolume& volume) {
    // The complete flag is not set here; expectSameSums looks at it only in the sums under test.
    LoadSums s;
    s.voxels = std::size_t(volume.nx) * volume.ny * volume.nz;
    s.volumes = std::size_t(volume.nt);
    s.voxelSums.assign(s.voxels, 0);
    s.voxelLargest.assign(s.voxels, 0);
    s.volumeSums.assign(s.volumes, 0);
    s.volumeSteps.assign(s.volumes, 0);
    for (std::size_t v = 0; v < s.voxels; ++v) {
        for (std::size_t t = 0; t < s.volumes; ++t) {
            // Widened to 64 bits before any arithmetic: a step from -32768 to 32767 squares to
            // 4294836225, which a 32-bit int cannot hold.
            const std::int64_t x = volume.values[v * s.volumes + t];
            s.voxelSums[v] += x;
            // Unsigned because the magnitude of -32768 is 32768, one more than an int16 can hold.
            s.voxelLargest[v] = std::max<std::uint16_t>(s.voxelLargest[v], std::uint16_t(x < 0 ? -x : x));
            s.volumeSums[t] += x;
            // The first volume has no volume before it, so its step stays 0. For the series 1, 2,
            // 3 and 3, 6, 9 the steps are 0, 1 + 9 = 10 and 10 again.
            if (t > 0) {
                const std::int64_t d = x - volume.values[v * s.volumes + t - 1];
                s.volumeSteps[t] += d * d;
            }
        }
    }
    return s;
}

void expectSameSums(const LoadSums& got, const LoadSums& want) {
    EXPECT_TRUE(got.complete);
    EXPECT_EQ(got.voxelSums, want.voxelSums);
    EXPECT_EQ(got.voxelLargest, want.voxelLargest);
    EXPECT_EQ(got.volumeSums, want.volumeSums);
    EXPECT_EQ(got.volumeSteps, want.volumeSteps);
}

// The name becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores.
struct GridCase {
    const char* name;
    int nx, ny, nz, nt;
};

class LoadSumsTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(LoadSumsTest, AreTheSumsOfTheValuesForAnyBlockSizeAndNumberOfWorkers) {
    const GridCase& c = GetParam();
    const VtcVolume volume = volumeOf(c.nx, c.ny, c.nz, c.nt, 11);
    const LoadSums want = plainSums(volume);
    const std::size_t nt = std::size_t(c.nt);
    // With 37 volumes, blocks of 5 make seven full blocks and a last one of 2, while nt + 3 makes
    // a single block cut to 37. Without volumes the third size falls back to 1 and no block is
    // laid.
    for (std::size_t blockVolumes : {std::size_t(1), std::size_t(5), nt > 0 ? nt : 1, nt + 3}) {
        // 0 leaves the set unstarted, so the caller does the work alone. On the grid of one voxel
        // every share but the last is empty, so the sums must also bear workers that are given
        // nothing.
        for (int workers : {0, 1, 2, 3, 8}) {
            SCOPED_TRACE(std::to_string(blockVolumes) + " volumes a block, " + std::to_string(workers) + " workers");
            LoadSums streamed;
            ASSERT_TRUE(sumsAsLoaded(volume, workers, blockVolumes, streamed));
            expectSameSums(streamed, want);
            EXPECT_TRUE(sumsFitVolume(streamed, volume));
        }
    }
    for (int workers : {0, 1, 2, 3, 8}) {
        SCOPED_TRACE(std::to_string(workers) + " workers, from the values");
        WorkerSet set{};
        if (workers > 0) startWorkerSet(set, workers);
        LoadSums made;
        const bool ok = sumVtcValues(volume, set, made);
        // Ended before the assertion below, which would otherwise leave the test with the workers
        // still running.
        endWorkerSet(set);
        ASSERT_TRUE(ok);
        expectSameSums(made, want);
    }
}

INSTANTIATE_TEST_SUITE_P(Grids, LoadSumsTest,
                         ::testing::Values(GridCase{"tiles_and_a_part", 23, 19, 3, 37}, GridCase{"one_voxel", 1, 1, 1, 9},
                                           GridCase{"one_volume", 7, 5, 2, 1}, GridCase{"no_volumes", 3, 2, 1, 0}),
                         [](const ::testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

// The load itself, a stored file mapped or a compressed one read, tells the sums every block once.
TEST(LoadSums, AreTheSumsOfTheValuesALoadOfAFileGives) {
    const VtcVolume volume = volumeOf(61, 17, 5, 23, 5);
    NiftiFixture f;
    const std::int64_t dims[8] = {4, 61, 17, 5, 23, 1, 1, 1};
    std::copy(dims, dims + 8, f.dim);
    std::vector<std::int16_t> fileOrder(volume.values.size());
    const std::size_t voxels = 61 * 17 * 5;
    // The file holds whole volumes one after another, the loaded volume whole series. Voxel 2 at
    // volume 1 therefore goes from index 2 * 23 + 1 = 47 to 1 * 5185 + 2 = 5187.
    for (std::size_t v = 0; v < voxels; ++v)
        for (std::size_t t = 0; t < 23; ++t) fileOrder[t * voxels + v] = volume.values[v * 23 + t];
    f.setValues(fileOrder);
    const std::string stored = fixtureFolder() + "sums.nii", packed = fixtureFolder() + "sums.nii.gz";
    writeFileBytes(stored, f.bytes());
    writeGzipBytes(packed, f.bytes());
    const LoadSums want = plainSums(volume);
    for (const std::string& path : {stored, packed}) {
        for (int workers : {0, 1, 2, 3, 8}) {
            SCOPED_TRACE(path + ", " + std::to_string(workers) + " workers");
            WorkerSet set{};
            if (workers > 0) startWorkerSet(set, workers);
            LoadSums sums;
            VtcLoadOptions options;
            options.workers = workers > 0 ? &set : nullptr;
            options.hooks = loadSumsHooks(sums);
            VtcVolume loaded;
            std::string error;
            const bool ok = loadNiftiVtc(path, loaded, error, nullptr, options);
            endWorkerSet(set);
            ASSERT_TRUE(ok) << error;
            // Called only after a load that succeeded.
            finishLoadSums(sums);
            expectSameSums(sums, want);
            EXPECT_TRUE(sumsFitVolume(sums, loaded));
        }
    }
}

TEST(LoadSums, GiveTheGlobalSignalAsTheMeanOverEveryVoxelOfTheFirstVolumes) {
    VtcVolume v;
    v.nx = 2, v.ny = 1, v.nz = 1, v.nt = 3;
    v.values = {1, 2, 3, 3, 6, 9};  // two voxels' series
    LoadSums sums;
    // Blocks of 2 split the three volumes into 2 and 1. The means are (1 + 3) / 2 = 2, (2 + 6) / 2
    // = 4 and (3 + 9) / 2 = 6; asking for 50 volumes gives the three there are.
    ASSERT_TRUE(sumsAsLoaded(v, 2, 2, sums));
    EXPECT_EQ(globalSignal(sums, 2), (std::vector<double>{2.0, 4.0}));
    EXPECT_EQ(globalSignal(sums, 50), (std::vector<double>{2.0, 4.0, 6.0}));
    EXPECT_TRUE(globalSignal(sums, 0).empty());
    // By hand: (-32768 * 2 + 32767) / 3 = -10923, exactly.
    v.nx = 3, v.nt = 1;
    v.values = {-32768, -32768, 32767};
    LoadSums extremes;
    ASSERT_TRUE(sumsAsLoaded(v, 3, 1, extremes));
    EXPECT_EQ(globalSignal(extremes, 50), (std::vector<double>{-10923.0}));
    EXPECT_TRUE(globalSignal(LoadSums(), 50).empty()) << "no sums, no signal";
}

TEST(LoadSums, AreStaleOnceTheVolumeChangesSizeAndUnmadeWhenTooLargeToShare) {
    VtcVolume v = volumeOf(4, 3, 2, 6, 3);
    LoadSums sums;
    ASSERT_TRUE(sumsAsLoaded(v, 3, 4, sums));
    EXPECT_TRUE(sumsFitVolume(sums, v));
    v.nt = 5;  // a volume dropped
    v.values.resize(4 * 3 * 2 * 5);
    EXPECT_FALSE(sumsFitVolume(sums, v));
    LoadSums started;
    // The same 24 voxels and 6 volumes, but no block is laid and finishLoadSums is not called.
    ASSERT_TRUE(prepareLoadSums(started, 24, 6, 2));
    EXPECT_FALSE(started.complete) << "not complete before the load has ended";
    // Eight workers' per-volume sums of 2^21 volumes: more than the sums may take, one worker's not.
    LoadSums huge;
    // Eight times 2^21 is 2^24 per-volume sums. The refusal does not spoil the object: the same
    // one is prepared for a single worker below.
    EXPECT_FALSE(prepareLoadSums(huge, 10, std::size_t(1) << 21, 8));
    EXPECT_FALSE(huge.complete);
    EXPECT_TRUE(prepareLoadSums(huge, 10, std::size_t(1) << 21, 1));
}

}  // namespace
