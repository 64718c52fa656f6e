// Small VTC test files: a 3 x 2 x 2 x 4 grid whose every value tells its position, and where it must land.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "nifti/tests/nifti_fixture.h"
#include "nifti/vtc_volume.h"

// Where voxel (x, y, z) at volume t must be in a VTC, computed from scratch.
inline std::size_t vtcIndex(const VtcVolume& v, int x, int y, int z, int t) {
    return ((static_cast<std::size_t>(z) * v.ny + y) * v.nx + x) * v.nt + t;
}

// A value that tells every position of a small 4-D grid apart, in file order.
inline int positionCode(int x, int y, int z, int t) { return x + 3 * y + 6 * z + 12 * t; }

inline NiftiFixture smallFixture(std::int16_t datatype, std::int16_t bitpix) {
    NiftiFixture f;
    const std::int16_t dims[8] = {4, 3, 2, 2, 4, 1, 1, 1};
    std::copy(dims, dims + 8, f.dim);
    f.datatype = datatype;
    f.bitpix = bitpix;
    return f;
}

template <typename T>
std::vector<T> positionValues(int offset) {
    std::vector<T> v;
    for (int t = 0; t < 4; ++t)
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x) v.push_back(static_cast<T>(positionCode(x, y, z, t) + offset));
    return v;
}

inline std::string pathFor(const std::string& name) { return fixtureFolder() + name; }
