// The synthetic phantom: a bright ellipsoid in a dim background with noise, drift and known spikes.
//
// Every value must come out the same on every platform and compiler, so the phantom uses only
// integer arithmetic and the IEEE basic operations (+, -, *, /), which are correctly rounded in
// double precision everywhere this builds (SSE2 on i686, no contraction into fused multiply-adds),
// and floor, which is exact.
// Library functions such as log, cos or exp are not correctly rounded and differ between C
// libraries in the last bit; one such bit can move a value across a rounding boundary, so none
// is used. The noise is therefore the sum of twelve uniform integers (mean and variance of a
// standard normal, Gaussian to a close approximation) and is computed exactly in integers.
#include "hostlib/phantom.h"

#include <algorithm>
#include <cmath>

#include "hostlib/host_model.h"
#include "common/no_throw_vector.h"

namespace {

constexpr double kTissueEdge = 900.0;     // tissue at the ellipsoid's surface ...
constexpr double kTissueCentre = 1100.0;  // ... brightening towards its centre
constexpr double kBackground = 20.0;
constexpr double kTissueNoise = 10.0;     // standard deviations
constexpr double kBackgroundNoise = 4.0;
constexpr double kDrift = 0.02;           // linear rise over the run, as a fraction of the signal
constexpr double kSpikeGain = 1.4;        // a spike adds 40% of the signal
constexpr double kSemiAxis = 0.4;         // ellipsoid semi-axes as fractions of the grid
constexpr double kSpikeZone = 0.25;       // spikes lie where the squared ellipsoid radius is below this
constexpr int kSpikeCount = 4;
// Below this many volumes a single spike cannot be relied on to stand four standard deviations
// out of its own series (one value in n can reach at most (n-1)/sqrt(n) of them).
constexpr std::int32_t kSpikeMinVolumes = 32;

constexpr double kQuietLimit = 3.5;      // no other value beyond this many standard deviations
constexpr double kSpikeLimit = 4.5;      // a spike at least this many above its series' mean
constexpr double kSpikeStepLimit = 3.5;  // and this far above its neighbours
constexpr int kMaxDraws = 1000;          // a bound only; a handful of draws is the most ever seen

// splitmix64: small, fast and fully specified, so every platform draws the same numbers.
struct Random {
    std::uint64_t state;

    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, bound) for bound >= 1; the tiny modulo bias does not matter for placement.
    std::uint64_t below(std::uint64_t bound) { return next() % bound; }

    // A standard normal deviate in units of 1/131072: twelve 16-bit uniforms summed and centred
    // (twice the sum minus its mean keeps the result symmetric and integral). Deviates beyond
    // three standard deviations are drawn again: noise alone should not look like a spike.
    std::int64_t normal() {
        for (;;) {
            std::int64_t sum = 0;
            for (int word = 0; word < 3; ++word) {
                const std::uint64_t bits = next();
                for (int part = 0; part < 4; ++part) sum += static_cast<std::int64_t>((bits >> (16 * part)) & 0xFFFF);
            }
            const std::int64_t twice = 2 * sum - 12 * 65535;  // in units of 1/131072
            if (twice >= -3 * 131072 && twice <= 3 * 131072) return twice;
        }
    }
};

double squaredRadius(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t nx, std::int32_t ny,
                     std::int32_t nz) {
    const double dx = (x - (nx - 1) / 2.0) / (kSemiAxis * nx);
    const double dy = (y - (ny - 1) / 2.0) / (kSemiAxis * ny);
    const double dz = (z - (nz - 1) / 2.0) / (kSemiAxis * nz);
    return dx * dx + dy * dy + dz * dz;
}

std::int16_t clampToInt16(double value) {
    // floor is exact on every platform; adding one half rounds halves upwards.
    const double rounded = std::floor(value + 0.5);
    if (rounded < -32768.0) return -32768;
    if (rounded > 32767.0) return 32767;
    return static_cast<std::int16_t>(rounded);
}

// The series' own mean and spread decide what is an outlier, so chance alone can make one: a
// value three noise deviations out at the low end of the drift, in a series whose sample spread
// came out small. Such a series is drawn again; so is a spike series whose spike would not stand
// out clearly. Margins (3.5 and 4.5 against the plug-in's default 4, 3.5 against 3) keep the
// outcome away from the thresholds, so that the listed spikes are what a run counts.
bool seriesStandsOutOnlyAt(const std::int16_t* series, std::int32_t nt, std::int32_t spikeVolume) {
    if (nt < 2) return true;
    double sum = 0.0;
    for (std::int32_t t = 0; t < nt; ++t) sum += series[t];
    const double mean = sum / nt;
    double squares = 0.0;
    for (std::int32_t t = 0; t < nt; ++t) squares += (series[t] - mean) * (series[t] - mean);
    const double variance = squares / (nt - 1);
    // Deviations are compared squared against limit^2 * variance: no square root needed.
    for (std::int32_t t = 0; t < nt; ++t) {
        const double d = series[t] - mean;
        if (t != spikeVolume) {
            if (d * d > kQuietLimit * kQuietLimit * variance) return false;
            continue;
        }
        const double before = t > 0 ? series[t - 1] - mean : 0.0;
        const double after = t + 1 < nt ? series[t + 1] - mean : 0.0;
        const double step = d - (t == 0 ? after : t == nt - 1 ? before : 0.5 * (before + after));
        if (!(d > 0.0 && d * d > kSpikeLimit * kSpikeLimit * variance)) return false;
        if (!(step > 0.0 && step * step > kSpikeStepLimit * kSpikeStepLimit * variance)) return false;
    }
    return true;
}

std::vector<PhantomSpike> placeSpikes(std::int32_t nx, std::int32_t ny, std::int32_t nz, std::int32_t nt,
                                      std::uint32_t seed) {
    std::vector<PhantomSpike> spikes;
    if (nt < kSpikeMinVolumes) return spikes;
    std::vector<std::int32_t> zone;  // voxel indices deep inside the ellipsoid
    for (std::int32_t z = 0; z < nz; ++z) {
        for (std::int32_t y = 0; y < ny; ++y) {
            for (std::int32_t x = 0; x < nx; ++x) {
                if (squaredRadius(x, y, z, nx, ny, nz) <= kSpikeZone) zone.push_back((z * ny + y) * nx + x);
            }
        }
    }
    Random random{0xC0FFEE0000000000ull ^ seed};
    // The first and the last volume are always among the spike volumes: they have their own rules.
    std::vector<std::int32_t> volumes = {0, nt - 1};
    while (static_cast<int>(volumes.size()) < kSpikeCount) {
        const auto t = static_cast<std::int32_t>(1 + random.below(static_cast<std::uint64_t>(nt - 2)));
        if (std::find(volumes.begin(), volumes.end(), t) == volumes.end()) volumes.push_back(t);
    }
    std::sort(volumes.begin(), volumes.end());
    for (std::int32_t t : volumes) {
        if (zone.empty()) break;
        const std::size_t pick = static_cast<std::size_t>(random.below(zone.size()));
        const std::int32_t v = zone[pick];
        zone[pick] = zone.back();
        zone.pop_back();
        spikes.push_back({v % nx, v / nx % ny, v / (nx * ny), t});
    }
    return spikes;
}

// Values of a phantom of this size (sizes below 0 count as 0); UINT64_MAX past the product's range.
std::uint64_t valueCount(const PhantomSize& size) {
    std::uint64_t count = 1;
    for (std::int32_t n : {size.nx, size.ny, size.nz, size.nt}) {
        const std::uint64_t factor = static_cast<std::uint64_t>(std::max(n, 0));
        if (factor != 0 && count > UINT64_MAX / factor) return UINT64_MAX;
        count *= factor;
    }
    return count;
}

}  // namespace

std::string phantomSizeText(const PhantomSize& s) {
    return std::to_string(s.nx) + "x" + std::to_string(s.ny) + "x" + std::to_string(s.nz) + "x" + std::to_string(s.nt);
}

bool checkPhantomSize(const PhantomSize& size, const std::string& option, std::string& error) {
    const std::uint64_t count = valueCount(size);
    if (count <= static_cast<std::uint64_t>(kHostMaxValues)) return true;
    error = option + " would have " + (count == UINT64_MAX ? std::string("more than 2^64") : std::to_string(count)) +
            " values; the host holds at most " + std::to_string(kHostMaxValues);
    return false;
}

bool makePhantom(std::int32_t nx, std::int32_t ny, std::int32_t nz, std::int32_t nt, std::uint32_t seed,
                 VtcVolume& out, std::vector<PhantomSpike>& spikes) {
    nx = std::max(nx, 0);
    ny = std::max(ny, 0);
    nz = std::max(nz, 0);
    nt = std::max(nt, 0);
    if (valueCount(PhantomSize{nx, ny, nz, nt}) > static_cast<std::uint64_t>(kHostMaxValues)) return false;
    VtcVolume phantom;
    phantom.nx = nx;
    phantom.ny = ny;
    phantom.nz = nz;
    phantom.nt = nt;
    phantom.sourceName = "phantom";
    if (!resizeUnwrittenNoThrow(phantom.values, static_cast<std::size_t>(nx) * ny * nz * nt)) return false;  // each written below
    std::vector<PhantomSpike> placed = placeSpikes(nx, ny, nz, nt, seed);

    Random random{(static_cast<std::uint64_t>(seed) << 32) ^ 0x5EED5EED5EEDull};
    std::vector<double> drift(static_cast<std::size_t>(nt), 1.0);
    for (std::int32_t t = 1; nt > 1 && t < nt; ++t) drift[t] = 1.0 + kDrift * t / (nt - 1);
    std::int16_t* value = phantom.values.data();
    std::int32_t voxel = 0;
    for (std::int32_t z = 0; z < nz; ++z) {
        for (std::int32_t y = 0; y < ny; ++y) {
            for (std::int32_t x = 0; x < nx; ++x, ++voxel, value += nt) {
                const double r2 = squaredRadius(x, y, z, nx, ny, nz);
                const bool tissue = r2 <= 1.0;
                const double base = tissue ? kTissueEdge + (kTissueCentre - kTissueEdge) * (1.0 - r2) : kBackground;
                const double sigma = tissue ? kTissueNoise : kBackgroundNoise;
                std::int32_t spikeVolume = -1;
                for (const PhantomSpike& s : placed) {
                    if ((s.z * ny + s.y) * nx + s.x == voxel) spikeVolume = s.t;
                }
                for (int attempt = 0;; ++attempt) {
                    for (std::int32_t t = 0; t < nt; ++t) {
                        const double signal = base * drift[t] * (t == spikeVolume ? kSpikeGain : 1.0);
                        // The deviate is a whole number of 1/131072 units: exact in double.
                        const double noise = sigma * (static_cast<double>(random.normal()) / 131072.0);
                        value[t] = clampToInt16(signal + noise);
                    }
                    // Background is never assessed (its mean is far below 100): no need to check it.
                    if (!tissue || attempt == kMaxDraws - 1 || seriesStandsOutOnlyAt(value, nt, spikeVolume)) break;
                }
            }
        }
    }
    out = std::move(phantom);
    spikes = std::move(placed);
    return true;
}
