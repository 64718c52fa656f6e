// Where the stand-in host's VTC comes from, and map files written back.
#include "standin/vtc_source.h"

#include <utility>
#include <vector>

#include "standin/options.h"

#if !defined(SULCORA_HAVE_DATA)
#include <cmath>
#endif

namespace {

#if !defined(SULCORA_HAVE_DATA)
// Without the data library: a plain deterministic phantom (bright ellipsoid, dim background,
// uniform noise), enough for runs that do not look at the statistics.
void makeFallbackPhantom(std::int32_t nx, std::int32_t ny, std::int32_t nz, std::int32_t nt, std::uint32_t seed,
                         VtcVolume& out) {
    out = VtcVolume{};
    out.nx = nx, out.ny = ny, out.nz = nz, out.nt = nt;
    out.sourceName = "phantom";
    // The first factor is widened, so the whole product is computed in std::size_t and not in 32
    // bits.
    out.values.assign(std::size_t(nx) * ny * nz * nt, 0);
    std::uint32_t state = seed * 2654435761u + 12345u;
    auto noise = [&]() {
        state = state * 1664525u + 1013904223u;
        // Uses the upper 16 bits of the state, giving whole numbers from -10 to 10: 65535 % 21 is
        // 15, which gives 5.
        return int((state >> 16) % 21) - 10;
    };
    // Runs straight through the array: time is innermost, so each voxel's series lies in one
    // piece, and x is the fastest of the voxel axes.
    std::size_t i = 0;
    for (std::int32_t z = 0; z < nz; ++z)
        for (std::int32_t y = 0; y < ny; ++y)
            for (std::int32_t x = 0; x < nx; ++x) {
                // Voxel centres, scaled to -0.5..0.5 on each axis. With nx = 4, x = 0 gives
                // -0.375. The limit 0.16 is a radius of 0.4 squared.
                double dx = (x + 0.5) / nx - 0.5, dy = (y + 0.5) / ny - 0.5, dz = (z + 0.5) / nz - 0.5;
                bool inside = dx * dx + dy * dy + dz * dz < 0.16;
                int base = inside ? 1000 : 20;
                // Values stay within 990..1010 inside and 10..30 outside, so the cast loses
                // nothing.
                for (std::int32_t t = 0; t < nt; ++t) out.values[i++] = std::int16_t(base + noise());
            }
}
#endif

}  // namespace

bool loadHostVtc(const HostOptions& options, VtcVolume& out, std::string& error,
                 std::vector<PhantomSpike>* spikes, void (*progress)(double fraction)) {
    // Cleared before any branch, so a file or a failure leaves no spikes from an earlier load.
    if (spikes != nullptr) spikes->clear();
#if defined(SULCORA_HAVE_DATA)
    // The plain form shares niftiPath and counts only together with fromNifti.
    if (options.fromNifti && options.plainInput) return loadPlainVtc(options.niftiPath, out, error);
    if (options.fromNifti) {
        VtcLoadOptions how;
        how.round = options.round;
        return loadNiftiVtc(options.niftiPath, out, error, progress, how);
    }
    // A local list, because makePhantom needs one even when the caller passes null.
    std::vector<PhantomSpike> placed;
    makePhantom(options.phantom[0], options.phantom[1], options.phantom[2], options.phantom[3], options.seed, out,
                placed);
    if (spikes != nullptr) *spikes = std::move(placed);
    return true;
#else
    (void)progress;
    if (options.fromNifti) {
        error = "this build of Sulcora reads no NIfTI files (the data library is missing)";
        return false;
    }
    makeFallbackPhantom(options.phantom[0], options.phantom[1], options.phantom[2], options.phantom[3], options.seed,
                        out);
    return true;
#endif
}

// Depends on the same macro as writeMapFile, so callers can ask before they try.
bool canWriteMapFiles() {
#if defined(SULCORA_HAVE_DATA)
    return true;
#else
    return false;
#endif
}

bool writeMapFile(const std::string& path, const VtcVolume& like, std::int32_t nx, std::int32_t ny, std::int32_t nz,
                  const float* values, std::string& error) {
#if defined(SULCORA_HAVE_DATA)
    // A copy keeps the header of `like`; the sizes are then the map's own, with a single volume.
    VtcVolume geometry = like;
    geometry.values.clear();
    geometry.nx = nx, geometry.ny = ny, geometry.nz = nz, geometry.nt = 1;
    return writeNiftiFloatVolume(path, geometry, values, error);
#else
    (void)path, (void)like, (void)nx, (void)ny, (void)nz, (void)values;
    error = "this build of Sulcora writes no map files (the data library is missing)";
    return false;
#endif
}
