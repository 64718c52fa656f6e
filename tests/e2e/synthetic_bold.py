"""A small synthetic BOLD series whose faults are known by construction: two non-steady-state volumes at the
start, a slow linear drift, and a spike in one volume."""

NX, NY, NZ, NT = 14, 12, 6, 64
LEADING = 2           # the first two volumes are far brighter, as before the magnetisation settles
LEADING_GAIN = (1.6, 1.25)
DRIFT_PER_VOLUME = 0.8
SPIKE_VOLUME = 40     # from 0
SPIKE_SLICE = 3
SPIKE_SIZE = 450


def synthetic_values(seed=25):
    """int16 values (x, y, z, t): a bright block in a dim background, noise, drift, the two leading volumes
    and a slice-wide spike."""
    import numpy
    rng = numpy.random.default_rng(seed)
    values = rng.normal(30, 4, size=(NX, NY, NZ, NT))
    block = (slice(3, 11), slice(2, 10), slice(1, 5))
    values[block] = rng.normal(900, 12, size=(8, 8, 4, NT))
    values[block] += DRIFT_PER_VOLUME * numpy.arange(NT)
    for t, gain in enumerate(LEADING_GAIN):
        values[..., t] *= gain
    values[3:11, 2:10, SPIKE_SLICE, SPIKE_VOLUME] += SPIKE_SIZE
    values[0, 0, 0, :] = 500  # a constant voxel: no variance
    return numpy.rint(values).astype(numpy.int16)


def box_mask(shape, margin=1):
    """A 3-D mask (uint8) of every voxel at least `margin` voxels from the grid's edges in x and y."""
    import numpy
    mask = numpy.zeros(shape[:3], dtype=numpy.uint8)
    mask[margin:shape[0] - margin, margin:shape[1] - margin, :] = 1
    return mask
