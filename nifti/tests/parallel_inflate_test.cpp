// The parallel inflater: every compressor's members, of every size, on any number of threads, give back the bytes compressed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "nifti/gzip_stream.h"
#include "nifti/parallel_inflate.h"
#include "nifti/tests/nifti_fixture.h"

namespace {

void noAdvice(const void*, std::size_t) {}
const FileMapCalls kHeld{nullptr, &noAdvice, &noAdvice, nullptr};

MappedFile heldIn(const std::vector<unsigned char>& bytes) {
    MappedFile m;
    m.bytes = bytes.data();
    m.size = bytes.size();
    m.calls = &kHeld;
    return m;
}

std::uint32_t next(std::uint32_t& seed) { return seed = seed * 1664525u + 1013904223u; }

// Bytes no compressor shrinks (zlib stores them).
std::vector<unsigned char> noise(std::size_t n) {
    std::uint32_t seed = 5;
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes) b = static_cast<unsigned char>(next(seed) >> 24);
    return bytes;
}

// int16 volumes as a scanner writes them: a smooth field, a little noise, the same each volume
// but for the noise, so that references reach far back into what came before.
std::vector<unsigned char> volumes(std::size_t n) {
    std::uint32_t seed = 9;
    std::vector<unsigned char> bytes(n);
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        const std::size_t voxel = (i / 2) % 5000;
        const int value = static_cast<int>(600 + (voxel % 70) * 3 + (voxel / 70) % 50 + (next(seed) >> 29));
        bytes[i] = static_cast<unsigned char>(value & 0xff);
        bytes[i + 1] = static_cast<unsigned char>(value >> 8);
    }
    return bytes;
}

// Words in a varying order: long matches, short distances.
std::vector<unsigned char> text(std::size_t n) {
    static const char* const kWords[] = {"voxel ", "series ", "volume ", "slice ", "mean ", "drift ", "\n"};
    std::uint32_t seed = 3;
    std::vector<unsigned char> bytes;
    bytes.reserve(n);
    while (bytes.size() < n) {
        const char* w = kWords[(next(seed) >> 16) % 7];
        for (; *w != 0 && bytes.size() < n; ++w) bytes.push_back(static_cast<unsigned char>(*w));
    }
    return bytes;
}

bool keep(void* context, const unsigned char* bytes, std::size_t size) {
    auto& out = *static_cast<std::vector<unsigned char>*>(context);
    out.insert(out.end(), bytes, bytes + size);
    return true;
}

std::vector<unsigned char> isalGzipped(const std::vector<unsigned char>& bytes) {
    std::vector<unsigned char> out;
    std::string reason;
    const ByteRun run{bytes.data(), bytes.size()};
    if (!writeGzipStream(&run, 1, &keep, &out, reason)) ADD_FAILURE() << reason;
    return out;
}

struct Compressor {
    const char* name;
    std::vector<unsigned char> (*gzip)(const std::vector<unsigned char>&);
};

std::vector<unsigned char> zlib1(const std::vector<unsigned char>& b) { return gzipped(b, 1, 1); }
std::vector<unsigned char> zlib6(const std::vector<unsigned char>& b) { return gzipped(b, 1, 6); }
std::vector<unsigned char> zlib9(const std::vector<unsigned char>& b) { return gzipped(b, 1, 9); }

// The gzip program, which also stores the file's name in the header.
std::vector<unsigned char> gzipProgram(const std::vector<unsigned char>& b) {
    const std::string path = fixtureFolder() + "named.bin";
    writeFileBytes(path, b);
    if (std::system(("gzip -f -9 '" + path + "'").c_str()) != 0) ADD_FAILURE() << "gzip failed";
    return readFileBytes(path + ".gz");
}

const Compressor kCompressors[] = {
    {"zlib 1", &zlib1}, {"zlib 6", &zlib6}, {"zlib 9", &zlib9}, {"ISA-L 1", &isalGzipped}, {"gzip", &gzipProgram}};

// Everything the inflater hands out, in reads of `piece` bytes; `sure` false when it stopped in doubt.
// `leastRate`: rounds slower than this hand the rest to ISA-L (the default: none is that slow).
std::vector<unsigned char> inflateAll(const std::vector<unsigned char>& file, int workers, std::size_t piece,
                                      bool& sure, double leastRate = 0) {
    std::vector<unsigned char> all;
    const MappedFile mapped = heldIn(file);
    ParallelInflate* inflate = startParallelInflate(mapped, workers, leastRate);
    sure = inflate != nullptr;
    if (!sure) return all;
    std::vector<unsigned char> chunk(piece);
    for (;;) {
        std::size_t got = 0;
        sure = takeParallelInflated(inflate, chunk.data(), piece, got);
        all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
        if (!sure || got < piece) break;
    }
    endParallelInflate(inflate);
    return all;
}

struct DataCase {
    const char* name;
    std::vector<unsigned char> (*make)(std::size_t);
    std::size_t size;
};

const DataCase kData[] = {
    {"nothing", &noise, 0},          {"one byte", &noise, 1},           {"a little text", &text, 1000},
    {"noise", &noise, 300000},       {"text", &text, 5u << 20},         {"volumes", &volumes, 200000},
    {"many volumes", &volumes, 24u << 20}, {"noise beyond the window", &noise, 3u << 20},
};

class InflatesInParallel : public ::testing::TestWithParam<DataCase> {};

TEST_P(InflatesInParallel, ToTheBytesCompressedByEveryCompressorOnAnyNumberOfThreads) {
    const DataCase& d = GetParam();
    const std::vector<unsigned char> data = d.make(d.size);
    for (const Compressor& c : kCompressors) {
        const std::vector<unsigned char> file = c.gzip(data);
        for (const int workers : {1, 2, 3, 8, 15}) {
            for (const std::size_t piece : {std::size_t(16) << 20, std::size_t(348)}) {
                if (piece == 348 && workers != 3) continue;
                // Every round too slow: after two, ISA-L takes over where they ended.
                const double leastRate = piece == 348 || workers == 2 ? 0 : 1e30;
                bool sure = false;
                const std::vector<unsigned char> out = inflateAll(file, workers, piece, sure, leastRate);
                SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(workers) + " threads, reads of " +
                             std::to_string(piece) + (leastRate > 0 ? ", ISA-L after slow rounds" : ""));
                EXPECT_TRUE(sure);
                ASSERT_EQ(out.size(), data.size());
                EXPECT_TRUE(out == data);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Data, InflatesInParallel, ::testing::ValuesIn(kData),
                         [](const ::testing::TestParamInfo<DataCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

struct DoubtCase {
    const char* name;
    void (*spoil)(std::vector<unsigned char>& file);
    bool onlyData;  // what is handed out is the data's start (damage that still inflates may not be)
};

void flipMiddleBit(std::vector<unsigned char>& f) { f[f.size() * 2 / 5] ^= 0x10; }
void cutTail(std::vector<unsigned char>& f) { f.resize(f.size() - 1000); }
void wrongChecksum(std::vector<unsigned char>& f) { f[f.size() - 8] ^= 1; }
void wrongLength(std::vector<unsigned char>& f) { f[f.size() - 4] ^= 1; }
void secondMember(std::vector<unsigned char>& f) {
    const std::vector<unsigned char> more = gzipped(text(5000));
    f.insert(f.end(), more.begin(), more.end());
}
void junkAfter(std::vector<unsigned char>& f) { f.push_back('x'); }
void unknownFlags(std::vector<unsigned char>& f) { f[3] = 0x80; }
void headerChecksum(std::vector<unsigned char>& f) {
    f[3] = 2;
    f.insert(f.begin() + 10, 2, 0);
}

const DoubtCase kDoubts[] = {{"a flipped bit", &flipMiddleBit, false},   {"a cut tail", &cutTail, true},
                             {"a wrong checksum", &wrongChecksum, true}, {"a wrong length", &wrongLength, true},
                             {"a second member", &secondMember, true},   {"bytes after the member", &junkAfter, true},
                             {"reserved header flags", &unknownFlags, true},
                             {"a header checksum", &headerChecksum, true}};

class StopsInDoubt : public ::testing::TestWithParam<DoubtCase> {};

TEST_P(StopsInDoubt, AfterHandingOutOnlyBytesOfTheData) {
    const std::vector<unsigned char> data = volumes(6u << 20);
    for (const Compressor& c : kCompressors) {
        std::vector<unsigned char> file = c.gzip(data);
        GetParam().spoil(file);
        bool sure = true;
        const std::vector<unsigned char> out = inflateAll(file, 8, std::size_t(1) << 20, sure);
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(sure);
        if (!GetParam().onlyData) continue;
        ASSERT_LE(out.size(), data.size());
        EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
    }
}

// Stored blocks whose bytes are themselves deflate data: a block start that is not one is found
// in them, and the piece before runs past it.
TEST(InflatesInParallel, StoredBytesThatLookLikeABlockToTheRightBytes) {
    std::vector<unsigned char> payload;
    const std::vector<unsigned char> inner = syncFlushedDeflate(volumes(60000), 6);
    while (payload.size() < (std::size_t(4) << 20)) payload.insert(payload.end(), inner.begin(), inner.end());
    const std::vector<unsigned char> file = storedGzip(payload);
    for (const int workers : {2, 8, 15}) {
        bool sure = false;
        const std::vector<unsigned char> out = inflateAll(file, workers, std::size_t(1) << 20, sure);
        EXPECT_TRUE(sure) << workers;
        EXPECT_TRUE(out == payload) << workers;
    }
}

INSTANTIATE_TEST_SUITE_P(Damage, StopsInDoubt, ::testing::ValuesIn(kDoubts),
                         [](const ::testing::TestParamInfo<DoubtCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

}  // namespace
