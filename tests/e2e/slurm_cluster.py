"""A private Slurm cluster for the tests: a munge daemon, slurmctld and two slurmd (n1, n2) of Debian's
packages, all in one private folder, on ports free when it starts, stopped by their process ids.

The daemons run in the foreground as children of this process and are told to end when it ends (even
when it is killed), so no test run leaves one behind. Clients reach the cluster through `env()`, which
sets SLURM_CONF; nothing here changes this process's own environment.
"""

import atexit
import ctypes
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

NODES = ("n1", "n2")
START_TIMEOUT = 120
START_ATTEMPTS = 3
CLIENT_TIMEOUT = 60
MAX_ARRAY_SIZE = 1001
PROGRAMS = ("munged", "munge", "slurmctld", "slurmd", "sbatch", "squeue", "sinfo", "scontrol", "scancel")
_PR_SET_PDEATHSIG = 1


def missing_programs():
    """The programs of Slurm and munge this machine lacks (empty when setup installed them)."""
    folders = os.environ.get("PATH", "").split(os.pathsep) + ["/usr/sbin", "/usr/bin", "/sbin"]
    return [p for p in PROGRAMS if not any(os.access(os.path.join(d, p), os.X_OK) for d in folders)]


def _program(name):
    for folder in os.environ.get("PATH", "").split(os.pathsep) + ["/usr/sbin", "/usr/bin", "/sbin"]:
        path = os.path.join(folder, name)
        if os.access(path, os.X_OK):
            return path
    raise RuntimeError("%s is not installed (scripts/setup.sh installs slurm-wlm and munge)" % name)


def _free_ports(count):
    """Ports nothing listens on at this moment, all different."""
    sockets = []
    try:
        for _ in range(count):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind(("127.0.0.1", 0))
            sockets.append(s)
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


def _end_with_parent():
    """In the daemon's child before exec: SIGTERM when the test process ends, however it ends."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def _machine_memory_mb():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                return int(line.split()[1]) // 1024
    return 1024


class Cluster:
    """One private cluster; `start()` brings it up, `stop()` ends every daemon and job it started."""

    def __init__(self, cpus_per_node=None):
        machine = os.cpu_count() or 2
        # Both nodes share this machine: together never more CPUs than it has.
        self.cpus_per_node = cpus_per_node or max(1, machine // len(NODES))
        # Short: the munge socket's path must fit a socket address.
        self.root = tempfile.mkdtemp(prefix="qm-slurm-", dir="/tmp")
        os.chmod(self.root, 0o700)
        self.conf = os.path.join(self.root, "slurm.conf")
        self.munge_socket = os.path.join(self.root, "munge", "socket")
        self._daemons = []  # (name, Popen)
        self._stopped = False

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def env(self, base=None):
        """The environment for clients of this cluster (a copy of `base`, default this process's)."""
        env = dict(os.environ if base is None else base)
        env["SLURM_CONF"] = self.conf
        # A submission from inside a job must not take that job's settings.
        for key in list(env):
            if key.startswith("SLURM_") and key != "SLURM_CONF":
                del env[key]
        return env

    def client(self, *args, check=True, timeout=CLIENT_TIMEOUT):
        """Runs a Slurm client program against this cluster; its CompletedProcess."""
        completed = subprocess.run([_program(args[0])] + [str(a) for a in args[1:]], capture_output=True,
                                   encoding="utf-8", errors="replace", env=self.env(), timeout=timeout)
        if check and completed.returncode != 0:
            raise RuntimeError("%s failed (%d): %s%s" % (" ".join(args), completed.returncode, completed.stdout,
                                                         completed.stderr))
        return completed

    # --- start -------------------------------------------------------------------------------------------

    def start(self):
        atexit.register(self.stop)
        try:
            self._start_reaper()
            self._start_munge()
            self._write_config()
            self._spawn("slurmctld", [_program("slurmctld"), "-D", "-i", "-f", self.conf])
            for node in NODES:
                self._spawn("slurmd-" + node, [_program("slurmd"), "-D", "-N", node, "-f", self.conf])
            self._wait_for_nodes()
        except BaseException:
            self.stop()
            raise
        return self

    def _start_reaper(self):
        """A watcher in a session of its own that ends what this cluster left when the test process is
        gone without stopping it (killed outright: job steps are not the daemons' children)."""
        read_end, self._reaper_pipe = os.pipe()
        self._reaper = subprocess.Popen([sys.executable, "-c", _REAPER, self.conf, self.root], stdin=read_end,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True, close_fds=True)
        os.close(read_end)

    def _spawn(self, name, command):
        log = open(self.path("log", name + ".out"), "wb")
        env = self.env()
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                   env=env, cwd=self.root, preexec_fn=_end_with_parent)
        log.close()
        self._daemons.append((name, process))
        time.sleep(0.05)
        if process.poll() is not None:
            raise RuntimeError("%s ended at once (%d):\n%s" % (name, process.returncode, self.logs()))
        return process

    def _start_munge(self):
        folder = self.path("munge")
        os.makedirs(folder, mode=0o700)
        os.makedirs(self.path("log"), mode=0o700)
        key = os.path.join(folder, "key")
        with open(os.open(key, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o400), "wb") as f:
            f.write(secrets.token_bytes(1024))
        self._spawn("munged", [_program("munged"), "--foreground", "--force", "--socket=" + self.munge_socket,
                               "--key-file=" + key, "--log-file=" + self.path("log", "munged.log"),
                               "--pid-file=" + os.path.join(folder, "pid"),
                               "--seed-file=" + os.path.join(folder, "seed"), "--num-threads=4"])
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            if os.path.exists(self.munge_socket):
                probe = subprocess.run([_program("munge"), "-n", "-S", self.munge_socket], capture_output=True)
                if probe.returncode == 0:
                    return
            self._check_alive()
            time.sleep(0.05)
        raise RuntimeError("munged did not answer:\n" + self.logs())

    def _write_config(self):
        ctld_port, *node_ports = _free_ports(1 + len(NODES))
        host = socket.gethostname().split(".")[0]
        for node in NODES:
            os.makedirs(self.path("spool", node), mode=0o755)
        os.makedirs(self.path("state"), mode=0o700)
        user = _user_name()
        memory = max(256, _machine_memory_mb() // (2 * len(NODES)))
        lines = [
            "ClusterName=qmtest",
            "SlurmctldHost=%s(127.0.0.1)" % host,
            "SlurmctldPort=%d" % ctld_port,
            "SlurmUser=%s" % user,
            "SlurmdUser=root" if os.geteuid() == 0 else "SlurmdUser=%s" % user,
            "AuthType=auth/munge",
            "CredType=cred/munge",
            "AuthInfo=socket=%s" % self.munge_socket,
            "StateSaveLocation=%s" % self.path("state"),
            "SlurmdSpoolDir=%s" % self.path("spool", "%n"),
            "SlurmctldPidFile=%s" % self.path("slurmctld.pid"),
            "SlurmdPidFile=%s" % self.path("slurmd-%n.pid"),
            "SlurmctldLogFile=%s" % self.path("log", "slurmctld.log"),
            "SlurmdLogFile=%s" % self.path("log", "slurmd-%n.log"),
            "SlurmctldDebug=info",
            "SlurmdDebug=info",
            # No control groups, no accounting daemon: what a test machine (or a container) can give.
            "ProctrackType=proctrack/pgid",
            "TaskPlugin=task/none",
            "JobAcctGatherType=jobacct_gather/none",
            "AccountingStorageType=accounting_storage/none",
            "JobCompType=jobcomp/none",
            "MpiDefault=none",
            "SwitchType=switch/none",
            "SelectType=select/cons_tres",
            "SelectTypeParameters=CR_CPU",
            "SchedulerType=sched/backfill",
            "SchedulerParameters=sched_min_interval=0,bf_interval=1",
            "SlurmdParameters=config_overrides",
            "ReturnToService=2",
            "MaxArraySize=%d" % MAX_ARRAY_SIZE,
            "MinJobAge=600",
            "KillWait=5",
            "InactiveLimit=0",
            "SlurmdTimeout=60",
            "MessageTimeout=20",
        ]
        for node, port in zip(NODES, node_ports):
            lines.append("NodeName=%s NodeHostname=%s NodeAddr=127.0.0.1 Port=%d CPUs=%d RealMemory=%d State=UNKNOWN"
                         % (node, host, port, self.cpus_per_node, memory))
        lines.append("PartitionName=test Nodes=%s Default=YES MaxTime=INFINITE State=UP OverSubscribe=NO"
                     % ",".join(NODES))
        with open(self.conf, "w") as f:
            f.write("\n".join(lines) + "\n")

    def _wait_for_nodes(self):
        deadline = time.monotonic() + START_TIMEOUT
        states = ""
        while time.monotonic() < deadline:
            self._check_alive()
            listed = self.client("sinfo", "-h", "-N", "-o", "%N %t", check=False)
            states = listed.stdout
            idle = {line.split()[0] for line in states.splitlines() if line.split()[1:] == ["idle"]}
            if idle == set(NODES):
                return
            time.sleep(0.2)
        raise RuntimeError("the nodes did not come up (%s):\n%s" % (states.strip(), self.logs()))

    def _check_alive(self):
        for name, process in self._daemons:
            if process.poll() is not None:
                raise RuntimeError("%s ended (%d):\n%s" % (name, process.returncode, self.logs()))

    def logs(self):
        """The daemons' logs, for a failure's message."""
        out = []
        folder = self.path("log")
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            with open(os.path.join(folder, name), "rb") as f:
                text = f.read().decode("utf-8", "replace")
            out.append("--- %s\n%s" % (name, text[-4000:]))
        return "\n".join(out)

    # --- jobs ----------------------------------------------------------------------------------------------

    def submit(self, *args):
        """sbatch ARGS --parsable; the job id."""
        return self.client("sbatch", "--parsable", *args).stdout.strip().split(";")[0]

    def job_states(self, job):
        """{job or task id: state} of a job (or array) while the controller remembers it."""
        listed = self.client("squeue", "-h", "-j", job, "-t", "all", "-r", "-o", "%i %T", check=False)
        return dict(line.split()[:2] for line in listed.stdout.splitlines() if len(line.split()) >= 2)

    def wait_for_jobs(self, *jobs, timeout=300):
        """Waits until none of the jobs is pending, running or completing; their tasks' end states."""
        deadline = time.monotonic() + timeout
        while True:
            states = {}
            for job in jobs:
                states.update(self.job_states(job))
            if states and all(s not in ("PENDING", "RUNNING", "COMPLETING", "CONFIGURING", "SUSPENDED")
                              for s in states.values()):
                return states
            if time.monotonic() > deadline:
                raise RuntimeError("jobs %s still going after %ds: %s" % (",".join(jobs), timeout, states))
            self._check_alive()
            time.sleep(0.1)

    # --- stop ----------------------------------------------------------------------------------------------

    def stop(self):
        """Cancels what still runs, ends every daemon by its process id, and removes the folder."""
        if self._stopped:
            return
        self._stopped = True
        names = dict(self._daemons)
        if "slurmctld" in names and names["slurmctld"].poll() is None:
            subprocess.run([_program("scancel"), "--quiet", "--full", "--user", _user_name()], env=self.env(),
                           capture_output=True, timeout=CLIENT_TIMEOUT)
        for name, process in reversed(self._daemons):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for name, process in reversed(self._daemons):
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        # The watcher ends the job steps left (they outlive their slurmd) and removes the folder.
        if getattr(self, "_reaper", None) is not None:
            os.close(self._reaper_pipe)
            try:
                self._reaper.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self._reaper.kill()
        shutil.rmtree(self.root, ignore_errors=True)


# The watcher: waits for its standard input to close (the test process stopped the cluster or is
# gone), then ends, by process id, every process that carries the cluster's SLURM_CONF: the daemons
# and the job steps and jobs they started. Then it removes the cluster's folder.
_REAPER = r"""
import os, shutil, signal, sys, time
conf, root = sys.argv[1], sys.argv[2]
while os.read(0, 4096):
    pass
mark = b"SLURM_CONF=" + conf.encode() + b"\0"
def carriers():
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != os.getpid():
            try:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if mark in f.read() + b"\0":
                        found.append(int(entry))
            except OSError:
                pass
    return found
for sig in (signal.SIGTERM, signal.SIGKILL):
    for pid in carriers():
        try:
            os.kill(pid, sig)
        except OSError:
            pass
    deadline = time.monotonic() + 5
    while carriers() and time.monotonic() < deadline:
        time.sleep(0.1)
shutil.rmtree(root, ignore_errors=True)
"""


def _user_name():
    import pwd
    return pwd.getpwuid(os.geteuid()).pw_name


_shared = None


def shared_cluster():
    """The one cluster of this test process, started on first use."""
    global _shared
    if _shared is None:
        missing = missing_programs()
        if missing:
            raise RuntimeError("Slurm is not installed (missing %s): scripts/setup.sh installs slurm-wlm and munge"
                               % ", ".join(missing))
        # A port free when chosen may be taken by another program before the daemon binds it: then
        # a new cluster on other ports.
        for attempt in range(START_ATTEMPTS):
            try:
                _shared = Cluster().start()
                break
            except RuntimeError:
                if attempt == START_ATTEMPTS - 1:
                    raise
        # SIGTERM from ctest's timeout ends the daemons too (atexit alone does not run on a signal).
        previous = signal.getsignal(signal.SIGTERM)

        def on_term(signum, frame):
            _shared.stop()
            signal.signal(signal.SIGTERM, previous if callable(previous) else signal.SIG_DFL)
            os.kill(os.getpid(), signum)
        signal.signal(signal.SIGTERM, on_term)
    return _shared


if __name__ == "__main__":
    # For a benchmark: starts a cluster, prints its SLURM_CONF and its CPUs on one line, and keeps it
    # until standard input closes.
    running = Cluster().start()
    print(running.conf, running.cpus_per_node * len(NODES), flush=True)
    sys.stdin.read()
    running.stop()
