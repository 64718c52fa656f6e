"""Runs the user's command `qualmira run` for the end-to-end tests and reads what it leaves behind.

The build sets QUALMIRA_COMMAND (natively; the Win32 build has no command) and QUALMIRA_SANITIZE.
"""

import json
import os
import signal
import struct
import subprocess
import time
import unittest
import zlib

import harness
import reference_stats

COMMAND = os.environ.get("QUALMIRA_COMMAND", "")
SANITIZED = os.environ.get("QUALMIRA_SANITIZE", "") in ("ON", "1", "TRUE", "YES")
RUN_TIMEOUT = 300
MARKER = ".qualmira-run"
# What a run of several inputs writes into --out beside the folders, in the order it writes them.
GROUP_FILES = ["group.tsv", "group.json", "group_bold.tsv", "group_bold.json", "dataset_description.json", "index.html"]


def out_marker(taken_on=()):
    """--out's marker after a run of several inputs: the files taken on first, then each file and its copy."""
    lines = ["tool: qualmira run"] + ["output: " + name for name in taken_on]
    for name in GROUP_FILES:
        if name not in taken_on:
            lines.append("output: " + name)
        lines.append("output: ." + name + ".new")
    return "\n".join(lines) + "\n"

needs_command = unittest.skipUnless(COMMAND, "the user's command is built natively only")


def nibabel_data(name):
    """A file shipped with Debian's python3-nibabel (its test data)."""
    import nibabel
    return os.path.join(os.path.dirname(nibabel.__file__), "tests", "data", name)


def run_command(cwd, *args, timeout=RUN_TIMEOUT, **popen):
    """`qualmira run ARGS` in folder `cwd`, as `./qualmira run ARGS` runs it; the CompletedProcess."""
    return subprocess.run([COMMAND, "run"] + [str(a) for a in args], cwd=cwd, capture_output=True,
                          encoding="utf-8", errors="replace", timeout=timeout, **popen)


def start_command(cwd, *args):
    """`qualmira run ARGS` started in a process group of its own, its output captured."""
    return subprocess.Popen([COMMAND, "run"] + [str(a) for a in args], cwd=cwd, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, encoding="utf-8", errors="replace", start_new_session=True)


def run_with_terminal(cwd, *args, columns=200):
    """`qualmira run ARGS` with its standard error on a terminal `columns` wide: (exit status, what the
    terminal received)."""
    import fcntl
    import pty
    import termios
    main, side = pty.openpty()
    fcntl.ioctl(side, termios.TIOCSWINSZ, struct.pack("HHHH", 50, columns, 0, 0))
    process = subprocess.Popen([COMMAND, "run"] + [str(a) for a in args], cwd=cwd, stdout=subprocess.DEVNULL,
                               stderr=side)
    os.close(side)
    received = b""
    while True:
        try:
            chunk = os.read(main, 4096)
        except OSError:  # the terminal's other side closed
            break
        if not chunk:
            break
        received += chunk
    os.close(main)
    return process.wait(timeout=RUN_TIMEOUT), received.decode("utf-8", "replace")


def wait_for_unfinished_folder(folder, process, timeout=RUN_TIMEOUT):
    """Waits until the run has marked `folder` as its own and not yet finished it; False when the
    run ended (or finished the folder) first."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and process.poll() is None:
        if marker_has_a_claim(folder) and not os.path.exists(os.path.join(folder, "results.json")):
            return True
        time.sleep(0.001)
    return False


def marker_has_a_claim(folder):
    """Whether the folder's marker names the run and at least one file it writes: the folder is then
    plainly the run's (a marker only just made, still empty, is not yet)."""
    try:
        lines = read_text(os.path.join(folder, MARKER)).split("\n")
    except (OSError, ValueError):  # not there yet, or cut inside a character
        return False
    whole = lines[:-1]  # the last is cut short or empty
    return any(line.startswith("input: ") for line in whole) and any(line.startswith("output: ") for line in whole)


def kill_group(process, sig=signal.SIGKILL):
    os.killpg(process.pid, sig)


def describe(completed):
    return "exit %s\n--- stdout\n%s\n--- stderr\n%s" % (completed.returncode, completed.stdout, completed.stderr)


def read_text(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8")


def read_json(path):
    return json.loads(read_text(path))


def tree(folder):
    """Every file and folder below `folder` (folders with a trailing slash), sorted."""
    out = []
    for here, folders, files in os.walk(folder):
        relative = os.path.relpath(here, folder)
        prefix = "" if relative == "." else relative + "/"
        out += [prefix + name + "/" for name in folders] + [prefix + name for name in files]
    return sorted(out)


def read_csv_counts(path):
    """(header, [(volume, outliers, spikes), ...]) of the plug-in's CSV file, read independently."""
    with open(path, "rb") as f:
        lines = f.read().decode("ascii").split("\r\n")
    assert lines[-1] == "", "the file ends with CR LF"
    rows = [tuple(int(v) for v in line.split(",")) for line in lines[1:-1]]
    return lines[0], rows


def png_size(path):
    """Width and height from the PNG signature and IHDR chunk."""
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    assert head[12:16] == b"IHDR"
    return struct.unpack(">II", head[16:24])


def png_pixels(path):
    """Rows of (r, g, b) of an 8-bit RGB or RGBA PNG, decoded here (no imaging library needed)."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", chunk[:10])
        elif kind == b"IDAT":
            idat += chunk
    assert depth == 8 and colour in (2, 6)
    bpp = 3 if colour == 2 else 4
    raw, stride, previous, rows, at = zlib.decompress(idat), width * bpp, bytearray(width * bpp), [], 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[i:i + 3]) for i in range(0, stride, bpp)])
        previous = line
    return rows


def host_values(path, scaling=True):
    """The values the plug-in gets from the file, as float64, x, y, z, t: its physical values (scl_slope x
    stored + scl_inter, rounded half to even) where the header sets a scaling, or with `scaling` off the
    stored ones."""
    import nibabel
    import numpy
    image = nibabel.load(path)
    if not scaling:
        return numpy.asarray(image.dataobj.get_unscaled(), dtype=numpy.float64)
    return reference_stats.physical_values(image)


def save_nifti(path, values):
    """`values` (x, y, z, t) as a NIfTI-1 file of their dtype with a 3 mm grid."""
    import nibabel
    import numpy
    nibabel.save(nibabel.Nifti1Image(values, numpy.diag([3.0, 3.0, 3.0, 1.0])), path)


class Folder:
    """One output folder of a run."""

    def __init__(self, path):
        self.path = path
        self.results = read_json(os.path.join(path, "results.json"))
        self.maps = read_json(os.path.join(path, "maps.json"))
        self.log = read_text(os.path.join(path, "log.txt"))

    def file(self, *parts):
        return os.path.join(self.path, *parts)

    def csv(self, name):
        return read_csv_counts(self.file(name + ".csv"))

    def image(self, relative):
        import nibabel
        return nibabel.load(self.file(relative))

    def map_values(self, index):
        import numpy
        return numpy.asarray(self.image(self.maps["maps"][index]["values"]).dataobj, dtype=numpy.float32)

    def spike_volumes(self):
        """Volume numbers (from 1, as in the CSV) of the phantom's injected spikes."""
        return sorted(s["t"] + 1 for s in self.results["phantomSpikes"])


def main():
    harness.main()
