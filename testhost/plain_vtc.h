// The plain VTC form: how the tests hand the Win32 test host its data, which reads no NIfTI.
//
// A file of a fixed 128-byte header and the values, every field little-endian:
//
//   offset  size  field
//        0     8  the signature "PLAINVTC"
//        8     4  uint32 version, 1
//       12    16  int32 nx, ny, nz, nt (each at least 1, nx*ny*nz*nt at most 2147483647)
//       28    12  float32 voxel size along x, y, z (mm)
//       40     4  float32 repetition time in seconds (no finite number above 0: unknown, 2 s)
//       44     8  int32 qform code, int32 sform code (NIfTI xform codes)
//       52    12  float32 quatern b, c, d
//       64    12  float32 qoffset x, y, z
//       76     4  float32 qfac (1 or -1)
//       80    48  float32 voxel-to-world matrix, rows 1 to 3 of 4 values each
//      128        int16 values, each voxel's series in turn (voxel v at volume t is value
//                 v * nt + t), voxels x fastest, then y, then z
//
// The file holds exactly 128 + 2 * nx * ny * nz * nt bytes. The VTC is named after the file
// without its last extension. The layout of the values is that of the host's --save-vtc.
#pragma once

#include <cstddef>
#include <string>

#include "nifti/vtc_volume.h"

constexpr std::size_t kPlainVtcHeaderSize = 128;
constexpr char kPlainVtcSignature[9] = "PLAINVTC";

// Reads a VTC in the plain form the tests prepare for the Win32 test host (plain_vtc.h).
bool loadPlainVtc(const std::string& path, VtcVolume& out, std::string& error);
