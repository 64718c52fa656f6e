// Laying a NIfTI file's values into voxel series: from a mapping by every worker, or read by one while the others lay.
#include "nifti/series_load.h"

#include <algorithm>
#include <atomic>

#include "common/no_throw_vector.h"
#include "nifti/volume_transpose.h"
#include "nifti/vtc_volume.h"

namespace {

// Raw bytes per block: whole volumes, enough of them that each voxel's run of output values is
// long, few enough that the two blocks held stay a small fraction of the values (they and the
// parallel inflater's rounds are most of what a load holds beside them; larger blocks make the load
// no faster, and 16 MiB put a run's peak above 1.15 times its values).
constexpr std::size_t kDefaultBlockBytes = std::size_t(12) << 20;

// Memory that is written in full later, whose pages are faulted in ahead (one write per page),
// each worker a share of every region, so that the one who reads does not wait for them.
struct FaultIn {
    std::int16_t* values[3];
    std::size_t counts[3];
};

void faultInShare(const FaultIn& regions, std::size_t share, std::size_t sharers) {
    constexpr std::size_t kPageValues = 4096 / sizeof(std::int16_t);
    for (int r = 0; r < 3; ++r) {
        const std::size_t count = regions.counts[r];
        for (std::size_t i = count * share / sharers, end = count * (share + 1) / sharers; i < end; i += kPageValues)
            regions.values[r][i] = 0;
    }
}

struct FaultInJob {
    const FaultIn* regions;
    int sharers;
};

void faultInOnAll(void* context, int worker) {
    const FaultInJob& job = *static_cast<const FaultInJob*>(context);
    if (worker < job.sharers) faultInShare(*job.regions, std::size_t(worker), std::size_t(job.sharers));
}

// Tiles of the reorder a worker takes at a time.
constexpr std::size_t kTilesPerRun = 8;

// One step of the load: worker 0 may read (or take from the mapping) the next block and convert
// it, apart from the others, who meanwhile lay the current block into the series, run of tiles
// after run of tiles. In the first step of a load that reads there is no current block yet: the
// others fault in pages of the series and of the second block meanwhile. Without a reader every
// worker lays.
struct LoadStep {
    const SeriesLoad* load;
    int workers;
    bool readerApart;
    // The next block: read into `raw` unless `mapped` holds it, converted into `converted` when
    // that is not null.
    void* raw;
    const void* mapped;
    std::size_t count;  // values; 0: nothing to read
    std::int16_t* converted;
    bool readOk;
    bool convertedOk;
    ConversionFault fault;
    std::string error;
    std::uint64_t* roundedValues;
    // The current block (null: none).
    const std::int16_t* block;
    std::size_t voxels, volumes, firstVolume, volumeCount;
    std::int16_t* series;
    SeriesBlockHook laid;
    const FaultIn* faultIn;  // the first step's
    std::atomic<std::size_t> nextTile{0};
};

bool convertBlock(const SeriesLoad& load, const void* raw, std::size_t count, std::int16_t* converted,
                  std::uint64_t& rounded, ConversionFault& fault) {
    const std::int16_t datatype = load.header->datatype;
    return load.scaling->applied
               ? convertScaledValuesToInt16(datatype, raw, count, *load.scaling, load.round, converted, rounded, fault)
               : convertValuesToInt16(datatype, raw, count, load.round, converted, rounded, fault);
}

void loadStep(void* context, int worker) {
    LoadStep& s = *static_cast<LoadStep*>(context);
    if (worker == 0 && s.count > 0) {
        const void* next = s.mapped;
        if (next == nullptr) {
            s.readOk = readNiftiValues(s.load->input, s.raw, s.count, s.error);
            next = s.raw;
        }
        if (s.readOk && s.converted != nullptr)
            s.convertedOk = convertBlock(*s.load, next, s.count, s.converted, *s.roundedValues, s.fault);
    }
    const bool apart = s.readerApart && s.workers > 1;
    if (worker == 0 && apart) return;
    if (s.block == nullptr) {
        if (apart) faultInShare(*s.faultIn, std::size_t(worker - 1), std::size_t(s.workers - 1));
        return;
    }
    // Runs of tiles taken in turn, so that a worker the system runs late holds up no one.
    const std::size_t tiles = (s.voxels + kScatterTileVoxels - 1) / kScatterTileVoxels;
    for (;;) {
        const std::size_t first = s.nextTile.fetch_add(kTilesPerRun, std::memory_order_relaxed);
        if (first >= tiles) break;
        const std::size_t begin = first * kScatterTileVoxels;
        const std::size_t end = std::min(s.voxels, (first + kTilesPerRun) * kScatterTileVoxels);
        scatterVolumesToSeries(s.block, s.voxels, begin, end, s.volumes, s.firstVolume, s.volumeCount, s.series);
        if (s.laid != nullptr)
            s.laid(s.load->hooks.context, worker,
                   SeriesBlock{s.block, s.voxels, begin, end, s.firstVolume, s.volumes, s.series, s.volumeCount});
    }
}

struct Unmapper {
    MappedFile& mapped;
    ~Unmapper() { unmapInputFile(mapped); }
};

}  // namespace

bool loadSeries(const SeriesLoad& load, std::size_t voxels, std::size_t volumes, std::int16_t* series,
                SeriesLoadResult& result) {
    result = SeriesLoadResult();
    const NiftiHeader& header = *load.header;
    const std::size_t valueSize = static_cast<std::size_t>(header.bytesPerValue);
    std::size_t blockVolumes = (load.blockBytes > 0 ? load.blockBytes : kDefaultBlockBytes) / (voxels * valueSize);
    if (blockVolumes < 1) blockVolumes = 1;
    if (blockVolumes > volumes) blockVolumes = volumes;
    const bool converting = header.datatype != nifti_dt::kInt16 || load.scaling->applied;

    // Values that are used as the file stores them (no swapping, each on its own alignment) are
    // taken from a mapping of it; where it cannot be mapped they are read.
    MappedFile mapped;
    Unmapper unmapper{mapped};
    std::size_t firstByte = 0;
    if (header.swapSize == 0 && header.dataOffset % valueSize == 0)
        mapNiftiValues(load.input, load.mapping != nullptr ? *load.mapping : systemFileMapCalls(), mapped, firstByte);
    const bool fromMapping = mapped.bytes != nullptr;
    // Plain int16 from a mapping: every worker lays the volumes in straight from it.
    const bool direct = fromMapping && !converting;

    // Two blocks: the next is read (and inflated) and converted while the last is laid into the
    // series. Held as int16 storage; other datatypes and scaled values are converted into a block
    // of their own. Unwritten until read into.
    const std::size_t blockValues = blockVolumes * voxels;
    const std::size_t rawUnits = fromMapping ? 0 : (blockValues * valueSize + 1) / 2;
    const std::size_t convertedUnits = converting ? blockValues : 0;
    const bool twoBlocks = volumes > blockVolumes;
    VtcValues raw[2], converted[2];
    if (!resizeUnwrittenNoThrow(raw[0], rawUnits) || !resizeUnwrittenNoThrow(raw[1], twoBlocks ? rawUnits : 0) ||
        !resizeUnwrittenNoThrow(converted[0], convertedUnits) ||
        !resizeUnwrittenNoThrow(converted[1], twoBlocks ? convertedUnits : 0)) {
        result.fault = SeriesLoadFault::memory;
        return false;
    }
    auto valuesIn = [&](std::size_t first) {
        return (volumes - first < blockVolumes ? volumes - first : blockVolumes) * voxels;
    };
    auto bytesOf = [&](std::size_t block) { return firstByte + block * blockValues * valueSize; };
    if (load.progress) load.progress(0.0);
    const int workers = load.workers != nullptr ? workerSetSize(*load.workers) : 1;
    const std::size_t blocks = (volumes + blockVolumes - 1) / blockVolumes;
    const SeriesHooks& hooks = load.hooks;
    const SeriesBlockHook laid =
        hooks.start == nullptr || hooks.start(hooks.context, voxels, volumes, workers) ? hooks.laid : nullptr;
    // The first block's memory on every worker before it is read into; the second block's and the
    // series' while it is read.
    const FaultIn firstBlock{{raw[0].data(), converted[0].data(), nullptr}, {raw[0].size(), converted[0].size(), 0}};
    // Half the series' pages: laying the first block faults in the rest, so that this step takes no
    // longer than the read beside it.
    const FaultIn firstStep{{raw[1].data(), converted[1].data(), series},
                            {raw[1].size(), converted[1].size(), voxels * volumes / 2}};
    if (!direct && workers > 1) {
        FaultInJob job{&firstBlock, workers};
        runOnWorkerSet(*load.workers, &faultInOnAll, &job);
    }
    // Step b reads block b while block b - 1 is laid into the series (from the mapping directly:
    // only the laying).
    for (std::size_t b = direct ? 1 : 0; b <= blocks; ++b) {
        const std::size_t next = b & 1, current = next ^ 1;
        const std::size_t nextFirst = b * blockVolumes;
        LoadStep step;
        step.load = &load;
        step.workers = workers;
        step.readerApart = !direct;
        step.raw = raw[next].data();
        step.count = !direct && b < blocks ? valuesIn(nextFirst) : 0;
        step.mapped = fromMapping && step.count > 0 ? mapped.bytes + bytesOf(b) : nullptr;
        step.converted = converting ? converted[next].data() : nullptr;
        step.readOk = true;
        step.convertedOk = true;
        step.roundedValues = &result.roundedValues;
        step.firstVolume = b == 0 ? 0 : nextFirst - blockVolumes;
        step.volumes = b == 0 ? 0 : valuesIn(step.firstVolume) / voxels;
        step.block = b == 0 ? nullptr
                     : direct ? reinterpret_cast<const std::int16_t*>(mapped.bytes + bytesOf(b - 1))
                     : converting ? converted[current].data()
                                  : raw[current].data();
        step.voxels = voxels;
        step.volumeCount = volumes;
        step.series = series;
        step.laid = laid;
        step.faultIn = &firstStep;
        // The mapping's next block is asked for while this one is used.
        const std::size_t soon = direct ? b : b + 1;
        if (fromMapping && soon < blocks)
            adviseMappedSoon(mapped, bytesOf(soon), bytesOf(soon) + valuesIn(soon * blockVolumes) * valueSize);
        if (load.workers != nullptr)
            runOnWorkerSet(*load.workers, &loadStep, &step);
        else
            loadStep(&step, 0);
        if (fromMapping && mappedFileCut(mapped)) {
            step.readOk = false;
            step.error = niftiShortValuesError(load.input);
        }
        if (!step.readOk) {
            result.fault = SeriesLoadFault::read;
            result.error = step.error;
            return false;
        }
        if (!step.convertedOk) {
            result.fault = SeriesLoadFault::conversion;
            result.faultIndex = nextFirst * voxels + step.fault.index;
            result.conversion = step.fault;
            return false;
        }
        // The mapping's pages of what was used leave the process: no more of the file stays
        // resident than a block or two.
        const std::size_t used = direct ? b - 1 : b;
        if (fromMapping && (direct || b < blocks))
            adviseMappedDone(mapped, bytesOf(used), bytesOf(used) + valuesIn(used * blockVolumes) * valueSize);
        if (load.progress && b > 0)
            load.progress(static_cast<double>(step.firstVolume + step.volumes) / static_cast<double>(volumes));
    }
    return true;
}
