"""nipype's own functions run on a file and a mask, as an oracle for the metrics `qualmira run` writes.

Run as a program (`python3 nipype_oracle.py SERIES MASK [WHOLE]`, WHOLE being the series before any dropped
volumes) in a folder of its own: nipype's interfaces write their files into the current folder. It prints
one JSON object: tsnr (the median over the mask of the TSNR interface's map), dvars_std, dvars_nstd and
dvars_vstd (the means of compute_dvars' three series, the zero-variance voxels removed) and dummy_trs (the
non-steady-state detector's count). nipype computes in single precision.

From Python, `nipype_metrics` starts it and reads the object; it returns None when nipype is not installed.
"""

import functools
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


@functools.lru_cache(maxsize=None)
def nipype_present():
    completed = subprocess.run([sys.executable, "-c", "import nipype.algorithms.confounds"],
                               capture_output=True, env=quiet_environment())
    return completed.returncode == 0


def quiet_environment():
    environment = dict(os.environ)
    environment["NIPYPE_NO_ET"] = "1"  # no update check over the network
    return environment


def nipype_metrics(series, mask, whole=None):
    """nipype's values for the files (paths), run in a temporary folder; None without nipype."""
    if not nipype_present():
        return None
    with tempfile.TemporaryDirectory(prefix="qualmira-nipype-") as folder:
        completed = subprocess.run([sys.executable, os.path.join(HERE, "nipype_oracle.py"), series, mask,
                                    whole or series], cwd=folder, capture_output=True, encoding="utf-8",
                                   env=quiet_environment(), timeout=600)
        if completed.returncode != 0:
            raise RuntimeError("nipype failed:\n" + completed.stderr)
        return json.loads(completed.stdout.splitlines()[-1])


def compute(series, mask, whole):
    import warnings

    import nibabel
    import numpy
    from nipype.algorithms.confounds import TSNR, NonSteadyStateDetector, compute_dvars

    warnings.simplefilter("ignore")
    inside = numpy.asarray(nibabel.load(mask).dataobj) != 0
    out = {}
    tsnr_map = TSNR(in_file=series).run().outputs.tsnr_file
    out["tsnr"] = float(numpy.median(numpy.asarray(nibabel.load(tsnr_map).dataobj)[inside]))
    try:
        std, nstd, vstd = compute_dvars(series, mask, remove_zerovariance=True, variance_tol=1e-7)
        values = {"dvars_std": std, "dvars_nstd": nstd, "dvars_vstd": vstd}
        for name, frames in values.items():
            mean = float(numpy.mean(frames)) if numpy.size(frames) else float("nan")
            out[name] = mean if numpy.isfinite(mean) else None
    except Exception:  # too few volumes, or no voxel left: undefined
        out.update(dvars_std=None, dvars_nstd=None, dvars_vstd=None)
    out["dummy_trs"] = int(NonSteadyStateDetector(in_file=whole).run().outputs.n_volumes_to_discard)
    return out


if __name__ == "__main__":
    print(json.dumps(compute(sys.argv[1], sys.argv[2], sys.argv[3])))
