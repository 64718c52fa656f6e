"""Synthetic inputs whose faults are known by construction: the slice-spike case, and uniform
cylinder phantoms with white noise, spatially smoothed noise or a linear drift."""

import numpy

# The slice-spike case: 200 volumes of 16 x 16 x 32 voxels.
SPIKE_VOLUME = 120           # index from 0; volume 121 as the files number it
SPIKE_SLICES = (0, 8, 16, 24)
DROP_SLICE = 13
DROP_VOLUMES = (60, 61, 62)  # indexes from 0


def slice_spike_case(seed=27):
    """int16 x, y, z, t: a bright block with white noise; every voxel of the spike slices jumps by half
    its signal in one volume; the drop slice falls to 10 % of its signal for three volumes. Returns
    (values, the (volume from 1, slice) pairs the flags must find)."""
    rng = numpy.random.default_rng(seed)
    shape = (16, 16, 32, 200)
    values = rng.normal(1000.0, 10.0, size=shape)
    values[:2] = rng.normal(20.0, 3.0, size=(2,) + shape[1:])  # a dim edge, never assessed
    for z in SPIKE_SLICES:
        values[:, :, z, SPIKE_VOLUME] *= 1.5
    for t in DROP_VOLUMES:
        values[:, :, DROP_SLICE, t] *= 0.1
    expected = sorted([(SPIKE_VOLUME + 1, z) for z in SPIKE_SLICES] + [(t + 1, DROP_SLICE) for t in DROP_VOLUMES])
    return numpy.rint(values).astype(numpy.int16), expected


def quadratic_drift_case(seed=5, shape=(10, 9, 4, 160)):
    """int16 x, y, z, t: voxels of about 2000 with a quadratic drift of their own plus white noise of
    sd 8, some voxels dim (not assessed), one constant."""
    rng = numpy.random.default_rng(seed)
    t = numpy.arange(shape[3], dtype=numpy.float64)
    a = rng.uniform(-0.5, 0.5, size=shape[:3] + (1,))
    b = rng.uniform(-0.004, 0.004, size=shape[:3] + (1,))
    values = 2000.0 + a * t + b * (t - 80.0) ** 2 + rng.normal(0.0, 8.0, size=shape)
    values[0, :, :, :] = rng.normal(40.0, 4.0, size=(shape[1], shape[2], shape[3]))
    values[1, 1, 1, :] = 1500.0
    return numpy.rint(values).astype(numpy.int16)


def cylinder_phantom(shape=(48, 48, 9, 200), radius=18.0, signal=2000.0, sigma=10.0, smooth=0, drift=0.0,
                     seed=0):
    """float64 x, y, z, t: a uniform cylinder along z (nothing outside) with Gaussian noise of sd `sigma`
    in every voxel and volume. `smooth` > 0 averages the noise over a (2 smooth + 1)^2 box in each slice
    (rescaled to keep sd `sigma`), which correlates neighbours; `drift` is the signal's linear change
    over the run, as a fraction of it."""
    rng = numpy.random.default_rng(seed)
    nx, ny, nz, nt = shape
    x, y = numpy.meshgrid(numpy.arange(nx), numpy.arange(ny), indexing="ij")
    inside = (x - (nx - 1) / 2.0) ** 2 + (y - (ny - 1) / 2.0) ** 2 <= radius ** 2
    noise = rng.normal(0.0, 1.0, size=shape)
    if smooth > 0:
        width = 2 * smooth + 1
        padded = numpy.pad(noise, ((smooth, smooth), (smooth, smooth), (0, 0), (0, 0)), mode="wrap")
        box = numpy.zeros(shape)
        for dx in range(width):
            for dy in range(width):
                box += padded[dx:dx + nx, dy:dy + ny]
        noise = box / width  # a sum of width^2 unit normals over width: sd 1 again
    level = signal * (1.0 + drift * numpy.arange(nt) / (nt - 1))
    values = inside[:, :, None, None] * (level[None, None, None, :] + sigma * noise)
    return values
