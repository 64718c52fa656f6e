// Fixed-layout records exchanged with the host: the current VTC, the map collection and one map.
#pragma once

#include <cstddef>
#include <cstdint>

// Natively (64-bit) only the name pointer is wider; every field after it moves by this much.
constexpr std::size_t kPointerSlack = sizeof(void*) - 4;

// Holds no pointer, so its offsets are the same in 32-bit and 64-bit builds. The number in a
// reserved field's name is its byte offset.
struct VTCHeader {
    std::uint8_t reserved0[4];
    std::int32_t volumeCount;
    std::int32_t dataLoaded;
    std::uint8_t reserved12[8];
    // Start, end and resolution together give an axis its extent; fileName follows them at byte 48
    // and fills the record up to 832.
    std::int32_t xStart;
    std::int32_t xEnd;
    std::int32_t yStart;
    std::int32_t yEnd;
    std::int32_t zStart;
    std::int32_t zEnd;
    std::int32_t resolution;
    char fileName[784];
};

// The host fills this through a bare pointer with no size passed along, so the struct must be as
// large as the host's own record.
struct NRVMPsHeader {
    // A newly appended map is reached at mapCount - 1; a count below 1 after an append is treated
    // as a failure.
    std::int32_t mapCount;
    std::uint8_t reserved4[340];
    std::int32_t xStart;
    std::int32_t xEnd;
    std::int32_t yStart;
    std::int32_t yEnd;
    std::int32_t zStart;
    std::int32_t zEnd;
    // Voxels along an axis are (end - start) / resolution, so 57 to 231 in steps of 3 gives 58.
    // The grid check rejects a resolution below 1 before it divides.
    std::int32_t resolution;
    std::uint8_t reserved372[4];
};

// Fetched from the host, changed in a few fields and handed back whole, so the reserved bytes must
// travel unchanged. Offsets in the reserved names are those of the 32-bit layout.
struct NRVMPHeader {
    // Set to null before each fetch; the map's name is copied through it only if the host has set
    // it.
    char* nameBuffer;
    std::uint8_t reserved4[4];
    float lowerThreshold;
    float upperThreshold;
    std::uint8_t reserved16[24];
    // optionA, optionB and optionC are overwritten only for a map kind that asks for it, while
    // optionD is written for every kind.
    std::int32_t optionA;
    std::uint8_t reserved44[32];
    std::uint32_t optionB;
    float optionC;
    std::uint8_t reserved84[8];
    std::int32_t optionD;
};

static_assert(sizeof(VTCHeader) == 832, "VTCHeader is 832 bytes");
// The size alone would not catch two swapped fields of equal width, such as xStart and xEnd, so
// the named fields are pinned one by one.
static_assert(offsetof(VTCHeader, volumeCount) == 4, "VTCHeader.volumeCount");
static_assert(offsetof(VTCHeader, dataLoaded) == 8, "VTCHeader.dataLoaded");
static_assert(offsetof(VTCHeader, xStart) == 20, "VTCHeader.xStart");
static_assert(offsetof(VTCHeader, xEnd) == 24, "VTCHeader.xEnd");
static_assert(offsetof(VTCHeader, yStart) == 28, "VTCHeader.yStart");
static_assert(offsetof(VTCHeader, yEnd) == 32, "VTCHeader.yEnd");
static_assert(offsetof(VTCHeader, zStart) == 36, "VTCHeader.zStart");
static_assert(offsetof(VTCHeader, zEnd) == 40, "VTCHeader.zEnd");
static_assert(offsetof(VTCHeader, resolution) == 44, "VTCHeader.resolution");
static_assert(offsetof(VTCHeader, fileName) == 48, "VTCHeader.fileName");

static_assert(sizeof(NRVMPsHeader) == 376, "NRVMPsHeader is 376 bytes");
static_assert(offsetof(NRVMPsHeader, mapCount) == 0, "NRVMPsHeader.mapCount");
static_assert(offsetof(NRVMPsHeader, xStart) == 344, "NRVMPsHeader.xStart");
static_assert(offsetof(NRVMPsHeader, xEnd) == 348, "NRVMPsHeader.xEnd");
static_assert(offsetof(NRVMPsHeader, yStart) == 352, "NRVMPsHeader.yStart");
static_assert(offsetof(NRVMPsHeader, yEnd) == 356, "NRVMPsHeader.yEnd");
static_assert(offsetof(NRVMPsHeader, zStart) == 360, "NRVMPsHeader.zStart");
static_assert(offsetof(NRVMPsHeader, zEnd) == 364, "NRVMPsHeader.zEnd");
static_assert(offsetof(NRVMPsHeader, resolution) == 368, "NRVMPsHeader.resolution");

// With 8-byte pointers optionD moves from 92 to 96 and ends at 100; alignment to 8 then pads the
// record to 104, which is 96 + 4 + 4.
static_assert(sizeof(NRVMPHeader) == 96 + kPointerSlack + (sizeof(void*) == 8 ? 4 : 0),
              "NRVMPHeader is 96 bytes in the 32-bit process");
static_assert(offsetof(NRVMPHeader, nameBuffer) == 0, "NRVMPHeader.nameBuffer");
static_assert(offsetof(NRVMPHeader, lowerThreshold) == 8 + kPointerSlack, "NRVMPHeader.lowerThreshold");
static_assert(offsetof(NRVMPHeader, upperThreshold) == 12 + kPointerSlack, "NRVMPHeader.upperThreshold");
static_assert(offsetof(NRVMPHeader, optionA) == 40 + kPointerSlack, "NRVMPHeader.optionA");
static_assert(offsetof(NRVMPHeader, optionB) == 76 + kPointerSlack, "NRVMPHeader.optionB");
static_assert(offsetof(NRVMPHeader, optionC) == 80 + kPointerSlack, "NRVMPHeader.optionC");
static_assert(offsetof(NRVMPHeader, optionD) == 92 + kPointerSlack, "NRVMPHeader.optionD");
#if defined(_WIN32) && !defined(_WIN64)
// Fixes the plain number where the real host is called, independent of the pointer-size arithmetic
// above.
static_assert(sizeof(NRVMPHeader) == 96, "NRVMPHeader is exactly 96 bytes on Win32");
static_assert(sizeof(void*) == 4, "the product is a 32-bit module");
#endif
