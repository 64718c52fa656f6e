"""The launcher's build line (scripts/build_steps.sh): a build's output goes to its log, the terminal
sees one line for it, and a failed build shows its errors."""

import fcntl
import os
import pty
import struct
import subprocess
import termios
import unittest

import harness
from harness import Workspace

SCRIPT = os.path.join(harness.SOURCE_DIR, "scripts", "build_steps.sh")

NINJA_STEPS = ["[1/3] Building CXX object a.o", "[2/3] Building CXX object b.o", "[3/3] Linking CXX executable q"]
FAILURE = ["ninja: Entering directory `build/native'", "[0/2] Re-checking globbed directories...",
           "[1/3] Building CXX object a.o", "[2/3] Building CXX object b.o", "FAILED: b.o",
           "/usr/bin/c++ -c b.cpp -o b.o", "b.cpp:7:3: error: 'x' was not declared in this scope",
           "ninja: build stopped: subcommand failed."]
MAKE_STEPS = ["[ 50%] Building CXX object a.o", "[100%] Linking CXX executable q"]


def fake_build(lines, status):
    """A command that prints `lines` as a build does and ends with `status`."""
    return ["bash", "-c", 'printf "%s\\n" "$@"; exit ' + str(status), "fake"] + lines


class BuildSteps(unittest.TestCase):
    def setUp(self):
        self.workspace = Workspace(self.addCleanup)
        self.log = self.workspace.path("native.build.log")

    def run_piped(self, lines, status):
        return subprocess.run(["bash", SCRIPT, "native", self.log] + fake_build(lines, status), capture_output=True,
                              encoding="utf-8", timeout=60)

    def read_log(self):
        with open(self.log, encoding="utf-8") as f:
            return f.read()

    def test_a_build_piped_says_one_line_and_logs_everything(self):
        cases = [
            ("ninja", NINJA_STEPS, "qualmira: building native (the log: %s)\n"),
            ("make", MAKE_STEPS, "qualmira: building native (the log: %s)\n"),
            ("nothing to do", ["ninja: Entering directory `build/native'", "[0/2] Re-checking globbed directories...",
                               "ninja: no work to do."], ""),
        ]
        for name, lines, shown in cases:
            with self.subTest(name):
                run = self.run_piped(lines, 0)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stdout, "")
                self.assertEqual(run.stderr, shown % self.log if shown else "")
                self.assertEqual(self.read_log(), "".join(line + "\n" for line in lines))

    def test_a_failed_build_shows_its_errors_and_where_the_log_is(self):
        run = self.run_piped(FAILURE, 1)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr.splitlines(), [
            "qualmira: building native (the log: %s)" % self.log,
            "FAILED: b.o",
            "/usr/bin/c++ -c b.cpp -o b.o",
            "b.cpp:7:3: error: 'x' was not declared in this scope",
            "ninja: build stopped: subcommand failed.",
            "qualmira: the build of native failed; its whole log: %s" % self.log,
        ])
        self.assertEqual(self.read_log(), "".join(line + "\n" for line in FAILURE))

    def test_on_a_terminal_the_one_line_counts_the_steps(self):
        main, side = pty.openpty()
        fcntl.ioctl(side, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
        process = subprocess.Popen(["bash", SCRIPT, "native", self.log] + fake_build(NINJA_STEPS, 0),
                                   stdout=subprocess.DEVNULL, stderr=side)
        os.close(side)
        received = b""
        while True:
            try:
                chunk = os.read(main, 4096)
            except OSError:
                break
            if not chunk:
                break
            received += chunk
        os.close(main)
        self.assertEqual(process.wait(timeout=60), 0)
        shown = received.decode("utf-8")
        # Each step redraws the same line; the line ends once, after the last.
        self.assertEqual(shown, "".join("\r\x1b[Kqualmira: building native %d/3" % n for n in (1, 2, 3)) + "\r\n")


if __name__ == "__main__":
    harness.main()
