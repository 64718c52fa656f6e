// Inflating a real-size .nii.gz: zlib, libdeflate and ISA-L side by side, and the reader's whole load.
// Prints one table. The input (the phantom at 96 x 96 x 60 x 400, int16, gzip level 6 as most tools
// write it) is made once and kept beside the program, since compressing it takes a minute.
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#if defined(QUALMIRA_BENCH_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "nifti/vtc_volume.h"
#include "nifti/vtc_loader.h"
#include "hostlib/phantom.h"

namespace {

constexpr int kNx = 96, kNy = 96, kNz = 60, kNt = 400;

// Calls the operation runs times and keeps the shortest time, since other load on the machine can
// lengthen a run but not shorten it. The clock is steady, so a change of the system time does not
// bend a result. With runs at 0 nothing is called and 0.0 comes back.
template <class Operation>
double fastestRun(Operation operation, int runs) {
    double best = 0.0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        operation();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (run == 0 || seconds < best) best = seconds;
    }
    return best;
}

// Copies raw bytes to a byte offset, so a field lands in the host's byte order and whatever its
// alignment. The caller keeps at + size within out, which is not grown here.
void put(std::vector<unsigned char>& out, std::size_t at, const void* value, std::size_t size) {
    std::memcpy(out.data() + at, value, size);
}

// The phantom as a stored NIfTI-1 file: a 352-byte header, then the volumes one after another.
std::vector<unsigned char> phantomFile() {
    VtcVolume v;
    std::vector<PhantomSpike> spikes;
    makePhantom(kNx, kNy, kNz, kNt, 1, v, spikes);
    const std::size_t voxels = std::size_t(kNx) * kNy * kNz;
    // 552,960 voxels of 2 bytes over 400 volumes, plus the header, come to 442,368,352 bytes. The
    // zero fill is what header fields not set below are left with.
    std::vector<unsigned char> out(352 + 2 * voxels * kNt, 0);
    const std::int32_t sizeofHdr = 348;
    const std::int16_t dims[8] = {4, kNx, kNy, kNz, kNt, 1, 1, 1};
    const std::int16_t datatype = 4, bitpix = 16;
    const float pixdim[8] = {1, 3, 3, 3, 2, 0, 0, 0};
    const float voxOffset = 352;
    put(out, 0, &sizeofHdr, 4);
    put(out, 40, dims, 16);
    put(out, 70, &datatype, 2);
    put(out, 72, &bitpix, 2);
    put(out, 76, pixdim, 32);
    put(out, 108, &voxOffset, 4);
    // NIfTI packs two units into this byte: 2 is millimetres and 8 is seconds. They apply to
    // pixdim, here 3 mm voxels and 2 s between volumes.
    out[123] = 2 | 8;
    put(out, 344, "n+1", 4);
    auto* values = reinterpret_cast<std::int16_t*>(out.data() + 352);
    // The phantom keeps one voxel's time points together and the file one volume's voxels, so the
    // indices swap: voxel 1 at t = 2 is read from v.values[402] and written to values[1105921].
    for (std::size_t voxel = 0; voxel < voxels; ++voxel)
        for (std::size_t t = 0; t < std::size_t(kNt); ++t) values[t * voxels + voxel] = v.values[voxel * kNt + t];
    return out;
}

// Compresses in a single deflate call. The output has the size deflateBound gives for this stream,
// so Z_FINISH has room to reach the end without a loop; the vector is then cut to what was
// written.
std::vector<unsigned char> gzipLevel6(const std::vector<unsigned char>& bytes) {
    z_stream s{};
    // Adding 16 to the 15 window bits selects a gzip header and trailer. deflateBound depends on
    // these settings, so it has to come after this call.
    deflateInit2(&s, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> out(deflateBound(&s, bytes.size()));
    s.next_in = const_cast<unsigned char*>(bytes.data());
    s.avail_in = static_cast<unsigned>(bytes.size());
    s.next_out = out.data();
    s.avail_out = static_cast<unsigned>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// A file that cannot be opened gives an empty vector, which main takes as the sign that the input
// has yet to be made.
std::vector<unsigned char> readWhole(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        unsigned char chunk[1 << 16];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
        std::fclose(f);
    }
    return bytes;
}

void writeWhole(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// zlib as a gzip reader uses it: the stream inflated into the output in steps of 1 MiB.
bool inflateWithZlib(const std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
    z_stream s{};
    inflateInit2(&s, 15 + 16);
    s.next_in = const_cast<unsigned char*>(in.data());
    s.avail_in = static_cast<unsigned>(in.size());
    int result = Z_OK;
    // Z_STREAM_END, reached once the gzip trailer's checksum and length agree, ends the loop with
    // success. An error ends it too, as does Z_BUF_ERROR when input or room has run out and no
    // progress is possible.
    while (result == Z_OK) {
        s.next_out = out.data() + s.total_out;
        const std::size_t left = out.size() - s.total_out;
        // total_out is the write position, so the last step is offered just what is left: after
        // 421 full steps of this file, 917,856 bytes.
        s.avail_out = static_cast<unsigned>(left < (1u << 20) ? left : (1u << 20));
        result = inflate(&s, Z_NO_FLUSH);
    }
    inflateEnd(&s);
    return result == Z_STREAM_END;
}

// ISA-L as the reader uses it: streaming, the checksum checked.
bool inflateWithIsal(const std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
    // The state is large, and static keeps it off the stack. Successive calls share it, hence the
    // init first; the checksum flag follows because init resets it.
    static inflate_state state;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_GZIP;
    state.next_in = const_cast<unsigned char*>(in.data());
    state.avail_in = static_cast<std::uint32_t>(in.size());
    std::size_t done = 0;
    while (state.block_state != ISAL_BLOCK_FINISH) {
        state.next_out = out.data() + done;
        const std::size_t left = out.size() - done;
        state.avail_out = static_cast<std::uint32_t>(left < (32u << 20) ? left : (32u << 20));
        const std::uint32_t before = state.avail_out;
        if (isal_inflate(&state) != ISAL_DECOMP_OK) return false;
        done += before - state.avail_out;
        // No output and no input left means the stream is cut short; without this exit the loop
        // would not end.
        if (before == state.avail_out && state.avail_in == 0) return false;
    }
    return done == out.size();
}

#if defined(QUALMIRA_BENCH_HAVE_LIBDEFLATE)
// libdeflate inflates in one call only: the whole stream into an output of known size.
bool inflateWithLibdeflate(const std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::size_t got = 0;
    const auto result = libdeflate_gzip_decompress(d, in.data(), in.size(), out.data(), out.size(), &got);
    libdeflate_free_decompressor(d);
    // As the count is asked for through got, a success may still have filled less than out, so
    // both are checked.
    return result == LIBDEFLATE_SUCCESS && got == out.size();
}
#endif

// mib is the inflated size in each row, which makes the speeds comparable. With zlib at 3.0 s, a
// row of 1.5 s over 421.9 MiB shows 1500 ms, 281 MiB/s and 2.00.
void row(const char* what, double seconds, double zlibSeconds, double mib) {
    std::printf("| %-52s | %8.0f | %8.0f | %9.2f |\n", what, seconds * 1000.0, mib / seconds, zlibSeconds / seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder =
        std::filesystem::absolute(argc > 0 ? std::filesystem::path(argv[0]).parent_path() : ".").lexically_normal();
    const std::string packedPath = (folder / "phantom_96x96x60x400.nii.gz").string();
    const std::string storedPath = (folder / "phantom_96x96x60x400.nii").string();
    const std::vector<unsigned char> stored = phantomFile();
    std::vector<unsigned char> packed = readWhole(packedPath);
    if (packed.empty() || std::filesystem::file_size(storedPath) != stored.size()) {
        std::fprintf(stderr, "inflate_table: compressing the input once (about a minute)\n");
        packed = gzipLevel6(stored);
        writeWhole(packedPath, packed);
        writeWhole(storedPath, stored);
    }
    const double mib = static_cast<double>(stored.size()) / (1 << 20);
    // Allocated and filled before the timing starts, so no inflater pays for the memory.
    std::vector<unsigned char> out(stored.size());
    bool same = true;
    auto timed = [&](bool (*inflater)(const std::vector<unsigned char>&, std::vector<unsigned char>&)) {
        // The call stands before && same so that it still runs after an earlier failure; the other
        // way round it would be skipped and the time would be that of nothing.
        const double seconds = fastestRun([&] { same = inflater(packed, out) && same; }, 3);
        same = same && out == stored;
        // Wiped between inflaters, outside the timing, so bytes left by one cannot pass as the
        // output of the next.
        std::fill(out.begin(), out.end(), 0);
        return seconds;
    };
    const double zlibSeconds = timed(inflateWithZlib);
    const double isalSeconds = timed(inflateWithIsal);
#if defined(QUALMIRA_BENCH_HAVE_LIBDEFLATE)
    const double libdeflateSeconds = timed(inflateWithLibdeflate);
#endif
    VtcVolume loaded;
    std::string error;
    // Unlike the rows above, these times include reading the file. A load counts in same through
    // its return value.
    const double loadPacked = fastestRun([&] { same = loadNiftiVtc(packedPath, loaded, error) && same; }, 3);
    const double loadStored = fastestRun([&] { same = loadNiftiVtc(storedPath, loaded, error) && same; }, 3);

    std::printf("Inflating %s: %.1f MiB stored, %.1f MiB compressed (zlib level 6), in memory unless said\n\n",
                packedPath.c_str(), mib, static_cast<double>(packed.size()) / (1 << 20));
    std::printf("| %-52s | %8s | %8s | %9s |\n", "measurement", "ms", "MiB/s", "zlib/this");
    std::printf("|------------------------------------------------------|----------|----------|-----------|\n");
    row("zlib inflate, 1 MiB steps (as gzread)", zlibSeconds, zlibSeconds, mib);
#if defined(QUALMIRA_BENCH_HAVE_LIBDEFLATE)
    row("libdeflate gzip decompress, one call (whole buffer)", libdeflateSeconds, zlibSeconds, mib);
#else
    std::printf("| %-52s | %8s | %8s | %9s |\n", "libdeflate: libdeflate-dev is not installed", "-", "-", "-");
#endif
    row("ISA-L inflate, streaming (as the reader)", isalSeconds, zlibSeconds, mib);
    row("reader: .nii.gz loaded as a VTC (from the file)", loadPacked, zlibSeconds, mib);
    row("reader: stored .nii loaded as a VTC (from the file)", loadStored, zlibSeconds, mib);
    std::printf("\nEvery inflated byte and the loads as expected: %s\n", same ? "yes" : "NO");
    if (!error.empty()) std::printf("load error: %s\n", error.c_str());
    return same ? 0 : 1;
}
