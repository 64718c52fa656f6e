"""Inputs for the host as each build takes them: a NIfTI file natively; on Win32, which reads no NIfTI,
the same data converted here (with nibabel) into the plain VTC form of testhost/plain_vtc.h."""

import os
import struct

import harness

HEADER = struct.Struct("<8sI4i3ff2i3f3ff12f")  # 128 bytes, as plain_vtc.h lays them out
assert HEADER.size == 128

UNITS_PER_SECOND = {"sec": 1.0, "msec": 1000.0, "usec": 1000000.0}


def source_name(path):
    """The name the host gives a VTC read from `path`: the file name without .nii[.gz]/.hdr/.img[.gz]."""
    name = os.path.basename(path)
    if name.lower().endswith(".gz"):
        name = name[:-3]
    for ending in (".nii", ".hdr", ".img"):
        if name.lower().endswith(ending):
            return name[:-4]
    return name


def write_plain(path, values, dims, voxel=(1.0, 1.0, 1.0), repetition=0.0, qform=0, sform=0,
                quatern=(0.0, 0.0, 0.0), qoffset=(0.0, 0.0, 0.0), qfac=1.0, matrix=None):
    """Writes int16 `values` in the host's order (each voxel's series in turn, x fastest) as a plain VTC."""
    if matrix is None:
        matrix = [[voxel[0], 0, 0, 0], [0, voxel[1], 0, 0], [0, 0, voxel[2], 0]]
    header = HEADER.pack(b"PLAINVTC", 1, *dims, *voxel, repetition, qform, sform, *quatern, *qoffset, qfac,
                         *[float(v) for row in matrix[:3] for v in row[:4]])
    with open(path, "wb") as f:
        f.write(header)
        f.write(struct.pack("<%dh" % len(values), *values))


def write_plain_from_nifti(nifti_path, plain_path, scaling=True):
    """Converts a 4-D int16 NIfTI file (its physical values, or the stored ones with `scaling` off, as the
    native reader takes them)."""
    import nibabel
    import numpy
    import reference_stats
    values, dims = reference_stats.vtc_values_from_nifti(nifti_path, scaling)
    image = nibabel.load(nifti_path)
    header = image.header
    pixdim = [float(v) for v in header["pixdim"]]
    time_unit = header.get_xyzt_units()[1]
    repetition = pixdim[4] / UNITS_PER_SECOND.get(time_unit, 1.0)
    qform_code, sform_code = int(header["qform_code"]), int(header["sform_code"])
    if sform_code > 0:
        matrix = numpy.asarray(header.get_sform(), dtype=numpy.float32)
    elif qform_code > 0:
        matrix = numpy.asarray(header.get_qform(), dtype=numpy.float32)
    else:
        matrix = numpy.diag([pixdim[1], pixdim[2], pixdim[3], 1.0]).astype(numpy.float32)
    write_plain(plain_path, values, dims, voxel=pixdim[1:4], repetition=repetition, qform=qform_code,
                sform=sform_code, quatern=[float(header[k]) for k in ("quatern_b", "quatern_c", "quatern_d")],
                qoffset=[float(header[k]) for k in ("qoffset_x", "qoffset_y", "qoffset_z")],
                qfac=-1.0 if pixdim[0] < 0 else 1.0, matrix=matrix.tolist())


def input_args(workspace, nifti_path, scaling=True):
    """The host arguments that hand it `nifti_path`: --nifti natively, --plain with a converted copy on Win32;
    with `scaling` off, its stored values."""
    if not harness.WIN32:
        return ["--nifti", harness.host_path(nifti_path)] + ([] if scaling else ["--no-scaling"])
    folder = workspace.path("plain" if scaling else "plain-stored")
    os.makedirs(folder, exist_ok=True)
    plain = os.path.join(folder, source_name(nifti_path) + ".pvtc")
    if not os.path.exists(plain):
        write_plain_from_nifti(nifti_path, plain, scaling)
    return ["--plain", harness.host_path(plain)]
