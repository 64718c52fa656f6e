// Laying a file's values into voxel series: from a mapping or read, any block size and worker count, each block told once.
#include "nifti/series_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "nifti/nifti_reader.h"
#include "nifti/tests/nifti_fixture.h"
#include "nifti/tests/vtc_fixture.h"
#include "nifti/vtc_loader.h"

namespace {

// 1311 voxels (five whole tiles of the reorder and a part) and 37 volumes, a prime number.
constexpr int kNx = 23, kNy = 19, kNz = 3, kNt = 37;
constexpr std::size_t kVoxels = std::size_t(kNx) * kNy * kNz;

// The stored value of the file's n-th value: small enough that twice it is an int16 as well.
std::int16_t storedValue(std::size_t n) {
    return static_cast<std::int16_t>(static_cast<std::int32_t>((n * 2654435761u) >> 7 & 0x3FFF) - 8192);
}

struct SourceCase {
    const char* name;
    const char* file;  // the name the loader is given
    std::int16_t datatype;
    bool bigEndian;
    double voxOffset;  // -1: right after the header
    double slope;      // 0: none
    bool mapped;       // whether the values can be taken from a mapping
};

std::string writeSource(const SourceCase& c) {
    NiftiFixture f;
    const std::int64_t dims[8] = {4, kNx, kNy, kNz, kNt, 1, 1, 1};
    std::copy(dims, dims + 8, f.dim);
    f.datatype = c.datatype;
    f.bigEndian = c.bigEndian;
    f.voxOffset = c.voxOffset;
    f.sclSlope = c.slope;
    const std::size_t count = kVoxels * kNt;
    if (c.datatype == 16) {
        f.bitpix = 32;
        std::vector<float> values(count);
        for (std::size_t i = 0; i < count; ++i) values[i] = storedValue(i);
        f.setValues(values);
    } else {
        std::vector<std::int16_t> values(count);
        for (std::size_t i = 0; i < count; ++i) values[i] = storedValue(i);
        f.setValues(values);
    }
    const std::string path = pathFor(std::string("series_") + c.name + "_" + c.file);
    const std::string name = c.file;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".hdr") == 0) {
        f.pair = true;
        writeFileBytes(path, f.bytes());
        writeFileBytes(path.substr(0, path.size() - 4) + ".img", f.imageBytes());
    } else if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0) {
        writeGzipBytes(path, f.bytes());
    } else {
        writeFileBytes(path, f.bytes());
    }
    return path;
}

// The mapping calls of a test: the system's, counted, or refusing every mapping; the file
// `shrinking` (when named) is cut short first.
struct MapCount {
    int maps = 0, mapped = 0, unmaps = 0, done = 0;
} counted;
bool refuseMaps = false;
std::string shrinking;
const void* countedMap(int descriptor, std::size_t bytes) {
    ++counted.maps;
    if (!shrinking.empty()) std::filesystem::resize_file(shrinking, bytes - 1000);
    if (refuseMaps) return nullptr;
    const void* at = systemFileMapCalls().map(descriptor, bytes);
    counted.mapped += at != nullptr;
    return at;
}
// The file `cutWhileMapped` (when named) loses its second half at the first advice on what is read soon.
std::string cutWhileMapped;
void countedSoon(const void* at, std::size_t bytes) {
    if (!cutWhileMapped.empty()) {
        std::filesystem::resize_file(cutWhileMapped, std::filesystem::file_size(cutWhileMapped) / 2);
        cutWhileMapped.clear();
    }
    systemFileMapCalls().willNeed(at, bytes);
}
void countedDone(const void* at, std::size_t bytes) {
    ++counted.done;
    systemFileMapCalls().done(at, bytes);
}
void countedUnmap(const void* at, std::size_t bytes) {
    ++counted.unmaps;
    systemFileMapCalls().unmap(at, bytes);
}
const FileMapCalls kCountedCalls{&countedMap, &countedSoon, &countedDone, &countedUnmap};

// Every block as the hook was told of it, checked against the series as they were then.
struct LaidRecord {
    int worker;
    std::size_t firstVolume, volumes, begin, end;
};
struct LaidLog {
    std::mutex lock;
    std::vector<LaidRecord> records;
    const std::int16_t* series = nullptr;
    int setSize = 1;
    std::size_t mismatches = 0;
    int starts = 0;
    bool started = false;
};
bool startLaid(void* context, std::size_t voxels, std::size_t volumes, int workers) {
    auto& log = *static_cast<LaidLog*>(context);
    ++log.starts;
    log.started = voxels == kVoxels && volumes == std::size_t(kNt) && workers == log.setSize;
    return true;
}
void recordLaid(void* context, int worker, const SeriesBlock& laid) {
    auto& log = *static_cast<LaidLog*>(context);
    std::size_t mismatches = 0;
    for (std::size_t v = laid.begin; v < laid.end; ++v)
        for (std::size_t b = 0; b < laid.volumes; ++b)
            mismatches += log.series[v * kNt + laid.firstVolume + b] != laid.block[b * laid.voxels + v];
    std::lock_guard<std::mutex> hold(log.lock);
    log.mismatches += mismatches;
    log.records.push_back({worker, laid.firstVolume, laid.volumes, laid.begin, laid.end});
}

// Loads the file's values (`valueSize` bytes each) into `series` through the counted mapping calls,
// `blockVolumes` volumes to a block, on `workers` workers (0: the caller alone); the hooks record
// into `log` when it is given.
bool loadThrough(const std::string& path, std::size_t valueSize, std::size_t blockVolumes, int workers, LaidLog* log,
                 std::vector<std::int16_t>& series, SeriesLoadResult& result) {
    NiftiInput* input = nullptr;
    NiftiHeader header;
    std::string error;
    ValueScaling scaling;
    if (!openNiftiInput(path, input, header, error) || !startNiftiValues(input, kVoxels * kNt * valueSize, error) ||
        !scalingOf(header.storedSlope, header.storedInter, true, scaling, error)) {
        closeNiftiInput(input);
        result.error = error;
        return false;
    }
    WorkerSet set{};
    if (workers > 0) startWorkerSet(set, workers);
    counted = MapCount();
    SeriesHooks hooks;
    if (log != nullptr) {
        hooks.start = &startLaid;
        hooks.laid = &recordLaid;
        hooks.context = log;
    }
    SeriesLoad load{input,   &header, &scaling, false, workers > 0 ? &set : nullptr, &kCountedCalls,
                    nullptr, hooks,   blockVolumes * kVoxels * valueSize};
    const bool loaded = loadSeries(load, kVoxels, kNt, series.data(), result);
    endWorkerSet(set);
    closeNiftiInput(input);
    return loaded;
}

class SeriesLoadTest : public ::testing::TestWithParam<SourceCase> {};

TEST_P(SeriesLoadTest, LaysEveryValueForEveryBlockSizeAndWorkerCountMappedOrNot) {
    const SourceCase& c = GetParam();
    const std::string path = writeSource(c);
    const std::size_t valueSize = c.datatype == 16 ? 4 : 2;
    const double factor = c.slope != 0 ? c.slope : 1.0;
    for (bool refuse : {false, true}) {
        // One volume a block, five (not dividing 37), all in one, and more than there are.
        for (std::size_t blockVolumes : {1, 5, 37, 100}) {
            for (int workers : {0, 1, 2, 3, 8}) {
                SCOPED_TRACE(std::string(refuse ? "mapping refused, " : "") + std::to_string(blockVolumes) +
                             " volumes a block, " + std::to_string(workers) + " workers");
                std::vector<std::int16_t> series(kVoxels * kNt, 12345);
                LaidLog log;
                log.series = series.data();
                log.setSize = std::max(workers, 1);
                refuseMaps = refuse;
                SeriesLoadResult result;
                ASSERT_TRUE(loadThrough(path, valueSize, blockVolumes, workers, &log, series, result)) << result.error;
                std::size_t wrong = 0;
                for (std::size_t n = 0; n < kVoxels * kNt; ++n)
                    wrong += series[(n % kVoxels) * kNt + n / kVoxels] != storedValue(n) * factor;
                EXPECT_EQ(wrong, 0u);
                EXPECT_EQ(counted.maps, c.mapped ? 1 : 0);
                EXPECT_EQ(counted.mapped, c.mapped && !refuse ? 1 : 0);
                EXPECT_EQ(counted.unmaps, counted.mapped);
                const std::size_t blocks = (kNt + std::min<std::size_t>(blockVolumes, kNt) - 1) /
                                           std::min<std::size_t>(blockVolumes, kNt);
                // Each block's pages are let go once it is used.
                EXPECT_EQ(std::size_t(counted.done), counted.mapped ? blocks : 0);

                // Told the size first, then each block once, in file order, its voxels shared without overlap.
                EXPECT_EQ(log.starts, 1);
                EXPECT_TRUE(log.started);
                EXPECT_EQ(log.mismatches, 0u);
                std::vector<std::size_t> coverage(kVoxels * kNt, 0);
                std::size_t lastFirst = 0;
                for (const LaidRecord& r : log.records) {
                    EXPECT_LT(r.worker, log.setSize);
                    EXPECT_GE(r.firstVolume, lastFirst);
                    lastFirst = r.firstVolume;
                    for (std::size_t v = r.begin; v < r.end; ++v)
                        for (std::size_t b = 0; b < r.volumes; ++b) ++coverage[v * kNt + r.firstVolume + b];
                }
                EXPECT_EQ(std::count(coverage.begin(), coverage.end(), std::size_t(1)), std::ptrdiff_t(coverage.size()));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SeriesLoadTest,
    ::testing::Values(SourceCase{"int16", "a.nii", 4, false, -1, 0, true},
                      SourceCase{"int16_odd_offset", "a.nii", 4, false, 353, 0, false},
                      SourceCase{"int16_big_endian", "a.nii", 4, true, -1, 0, false},
                      SourceCase{"int16_scaled", "a.nii", 4, false, -1, 2, true},
                      SourceCase{"float32", "a.nii", 16, false, -1, 0, true},
                      SourceCase{"float32_offset_of_two", "a.nii", 16, false, 354, 0, false},
                      SourceCase{"int16_pair", "a.hdr", 4, false, -1, 0, true},
                      SourceCase{"int16_compressed", "a.nii.gz", 4, false, -1, 0, false}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

// Loads `path` through the counted mapping calls (refusing every mapping when asked): the error,
// empty when it loaded.
std::string refusalOf(const std::string& path, bool refuse) {
    counted = MapCount();
    refuseMaps = refuse;
    VtcLoadOptions options;
    options.mapping = &kCountedCalls;
    VtcVolume v;
    std::string error;
    if (loadNiftiVtc(path, v, error, nullptr, options)) error.clear();
    shrinking.clear();
    return error;
}

// The loader's own texts do not depend on whether the file could be mapped.
TEST(SeriesLoadTest, ReportsAConversionFaultAtItsPlaceMappedOrNot) {
    NiftiFixture f;
    const std::int64_t dims[8] = {4, kNx, kNy, kNz, kNt, 1, 1, 1};
    std::copy(dims, dims + 8, f.dim);
    f.datatype = 16;
    f.bitpix = 32;
    std::vector<float> values(kVoxels * kNt, 7.0f);
    values[kVoxels * 36 + kNx * kNy * 2 + kNx * 4 + 3] = 40000.0f;  // x 3, y 4, z 2, t 36
    f.setValues(values);
    const std::string path = pathFor("series_fault.nii");
    writeFileBytes(path, f.bytes());
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "mapping refused" : "mapped");
        EXPECT_EQ(refusalOf(path, refuse), path + ": float32 value 40000 at (x 3, y 4, z 2, t 36) is outside the int16 range "
                                "-32768..32767; the plug-in takes whole numbers in the int16 range");
        EXPECT_EQ(counted.maps, 1);
        EXPECT_EQ(counted.unmaps, counted.mapped);
    }
}

// A file cut short after it was opened and sized: not read through a mapping (whose bytes beyond
// the end could not be read at all), but read, and refused as any short file is.
TEST(SeriesLoadTest, ReadsAFileThatShrankBeforeItWasMappedAndRefusesItsShortData) {
    NiftiFixture f;
    const std::int64_t dims[8] = {4, 64, 64, 10, 20, 1, 1, 1};  // beyond what opening the file reads of it
    std::copy(dims, dims + 8, f.dim);
    f.setValues(std::vector<std::int16_t>(64 * 64 * 10 * 20, 5));
    const std::string path = pathFor("series_shrinking.nii");
    writeFileBytes(path, f.bytes());
    shrinking = path;
    EXPECT_EQ(refusalOf(path, false), path + " ends before its data do");
    EXPECT_EQ(counted.maps, 1);
    EXPECT_EQ(counted.unmaps, counted.mapped) << "the mapping was given back";
    EXPECT_EQ(counted.done, 0) << "nothing was read through it";
}

// A file cut short while it is mapped: the pages it lost read as zeros instead of ending the
// process, and the load says the file is short, whether the values are laid straight from the
// mapping or converted from it first.
TEST(SeriesLoadTest, RefusesAFileCutShortWhileItIsMapped) {
    for (std::int16_t datatype : {std::int16_t(4), std::int16_t(16)}) {
        for (int workers : {0, 3, 8}) {
            SCOPED_TRACE(std::to_string(datatype) + ", " + std::to_string(workers) + " workers");
            const std::string path =
                writeSource(SourceCase{datatype == 4 ? "cut_int16" : "cut_float32", "a.nii", datatype, false, -1, 0, true});
            cutWhileMapped = path;
            refuseMaps = false;
            std::vector<std::int16_t> series(kVoxels * kNt, 0);
            SeriesLoadResult result;
            EXPECT_FALSE(loadThrough(path, datatype == 16 ? 4 : 2, 5, workers, nullptr, series, result));
            EXPECT_EQ(result.fault, SeriesLoadFault::read);
            EXPECT_EQ(result.error, path + " ends before its data do");
            EXPECT_EQ(counted.mapped, 1);
            EXPECT_EQ(counted.unmaps, 1);
            EXPECT_TRUE(cutWhileMapped.empty()) << "the file was cut";
        }
    }
}

}  // namespace
