"""A Debian tree without any of the build's packages, made once per machine and kept outside the
repository, for running the release as an unprivileged user with nothing else around it (chroot with
/proc mounted, setpriv), and its podman image (vfs storage, runc, cgroupfs, no network).

The tree is `debootstrap --variant=minbase` against the mirror apt uses; where that cannot be had, a
bare tree holding only the system base the release may rely on (the dynamic loader, libc, libm,
libstdc++, libgcc_s) and setpriv. Both are made under a lock, into a folder renamed into place when
complete, so that tests running at once share one tree and a failed attempt leaves nothing behind.
"""

import fcntl
import glob
import os
import re
import shutil
import subprocess
import tempfile

CACHE = os.environ.get("QUALMIRA_TREE_CACHE", "/var/cache/qualmira")
TREE = os.path.join(CACHE, "minimal-tree")
NOBODY = 65534
BASE_IMAGE = "localhost/qualmira-base:minimal"
# The release's own allowance: these come from the system, everything else from the archive.
SYSTEM_BASE = ["ld-linux-x86-64.so.2", "libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1"]
PODMAN = ["podman", "--root", os.path.join(CACHE, "podman", "storage"), "--runroot", "/run/qualmira-podman",
          "--storage-driver", "vfs", "--runtime", "runc", "--cgroup-manager", "cgroupfs", "--events-backend", "file"]
PODMAN_RUN = ["--network", "none", "--ulimit", "nofile=1024:1024", "--ulimit", "nproc=1024:1024"]
# A clean environment: the release needs none of the caller's variables.
PLAIN_ENV = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"}


class Unavailable(Exception):
    """The machine cannot make the tree or the image (not root, no debootstrap, no podman)."""


def _locked(name):
    os.makedirs(CACHE, exist_ok=True)
    lock = open(os.path.join(CACHE, name + ".lock"), "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    return lock


def apt_mirror():
    """The Debian mirror and suite apt uses here (deb822 or one-line sources)."""
    suite = None
    with open("/etc/os-release") as f:
        for line in f:
            if line.startswith("VERSION_CODENAME="):
                suite = line.split("=", 1)[1].strip().strip('"')
    for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        with open(path) as f:
            for stanza in f.read().split("\n\n"):
                fields = dict(re.findall(r"^(\w[\w-]*):\s*(.*)$", stanza, re.M))
                uris, suites = fields.get("URIs", "").split(), fields.get("Suites", "").split()
                if uris and "main" in fields.get("Components", "").split() and suite in suites:
                    return uris[0], suite
    for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
        if not os.path.exists(path):
            continue
        with open(path) as f:
            for line in f:
                words = re.sub(r"\[[^]]*\]", "", line.split("#", 1)[0]).split()
                if len(words) >= 4 and words[0] == "deb" and words[2] == suite and "main" in words[3:]:
                    return words[1], suite
    raise Unavailable("no Debian mirror for %s in apt's sources" % suite)


def _debootstrap(target):
    mirror, suite = apt_mirror()
    done = subprocess.run(["debootstrap", "--variant=minbase", suite, target, mirror],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        raise Unavailable("debootstrap failed: " + done.stdout[-2000:])


def _library_closure(programs):
    """The files ldd names for the programs, with the programs themselves."""
    files = set(programs)
    for program in programs:
        out = subprocess.run(["ldd", program], stdout=subprocess.PIPE, text=True, check=True).stdout
        files.update(re.findall(r"(/\S+) \(0x", out))
    return sorted(files)


def bare_tree(target):
    """Only the allowed system base and setpriv, copied from this machine."""
    base = []
    for name in SYSTEM_BASE:
        found = glob.glob("/lib/x86_64-linux-gnu/" + name) + glob.glob("/lib64/" + name)
        if not found:
            raise Unavailable("this machine has no " + name)
        base.append(found[0])
    setpriv = shutil.which("setpriv")
    for path in _library_closure(base + [setpriv]):
        destination = target + ("/usr/bin/setpriv" if path == setpriv else path)
        os.makedirs(os.path.dirname(destination), exist_ok=True)
        shutil.copy2(os.path.realpath(path), destination)
    for folder in ("proc", "tmp", "dev", "etc"):
        os.makedirs(os.path.join(target, folder), exist_ok=True)


def ensure_tree():
    """The cached tree's path, made first when missing."""
    if os.geteuid() != 0:
        raise Unavailable("making and entering the tree needs root")
    complete = os.path.join(TREE, ".qualmira-tree-complete")
    if os.path.exists(complete):
        return TREE
    with _locked("minimal-tree"):
        if os.path.exists(complete):
            return TREE
        partial = tempfile.mkdtemp(prefix="minimal-tree.", dir=CACHE)
        try:
            kind = "debootstrap"
            try:
                if not shutil.which("debootstrap"):
                    raise Unavailable("no debootstrap")
                _debootstrap(partial)
            except Unavailable:
                shutil.rmtree(partial, ignore_errors=True)
                os.makedirs(partial)
                bare_tree(partial)
                kind = "bare"
            with open(os.path.join(partial, ".qualmira-tree-complete"), "w") as f:
                f.write(kind + "\n")
            os.chmod(partial, 0o755)  # made by mkdtemp, private
            shutil.rmtree(TREE, ignore_errors=True)
            os.rename(partial, TREE)
        finally:
            shutil.rmtree(partial, ignore_errors=True)
    return TREE


def tree_has_package_files(tree, names):
    """Which of these library names the tree holds anywhere (a check that it lacks the build's)."""
    found = []
    for root, _, files in os.walk(tree):
        found += [n for n in names if n in files]
    return sorted(set(found))


_ENTER = r"""
set -e
tree="$1"; work="$2"; shift 2
mount -t proc proc "$tree/proc"
mount -t tmpfs -o mode=1777 tmpfs "$tree/tmp"
mkdir -p "$tree$work"
mount --bind "$work" "$tree$work"
exec chroot "$tree" /usr/bin/setpriv --reuid=%d --regid=%d --clear-groups --no-new-privs -- "$@"
""" % (NOBODY, NOBODY)


def work_folder():
    """A folder under /tmp that the unprivileged user owns; the tree sees it at the same path."""
    folder = tempfile.mkdtemp(prefix="qualmira-tree-", dir="/tmp")
    os.chown(folder, NOBODY, NOBODY)
    return folder


def give_to_nobody(path):
    for root, dirs, files in os.walk(path):
        for name in [root] + [os.path.join(root, n) for n in dirs + files]:
            os.lchown(name, NOBODY, NOBODY)


def run_in_tree(work, argv, timeout=600, tree=None):
    """Runs argv (paths as the tree sees them) in the tree (the cached one unless given) as the
    unprivileged user, in a mount namespace of its own: /proc, a fresh /tmp and `work` (under /tmp) at
    its own path. Nothing of the mounts outlives the run."""
    if not work.startswith("/tmp/"):
        raise ValueError("the work folder must be under /tmp")
    return subprocess.run(["unshare", "--mount", "--propagation", "private", "--", "sh", "-c", _ENTER, "enter",
                           tree or ensure_tree(), work] + list(argv),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=PLAIN_ENV, timeout=timeout)


def podman(*args, check=True, timeout=900):
    if not shutil.which("podman"):
        raise Unavailable("no podman")
    return subprocess.run(PODMAN + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=check,
                          timeout=timeout)


def ensure_base_image():
    """The tree imported into podman's storage, once."""
    tree = ensure_tree()
    with _locked("base-image"):
        if podman("image", "exists", BASE_IMAGE, check=False).returncode == 0:
            return BASE_IMAGE
        tar = subprocess.Popen(["tar", "-C", tree, "--exclude", "./.qualmira-tree-complete", "-c", "."],
                               stdout=subprocess.PIPE)
        done = subprocess.run(PODMAN + ["import", "-", BASE_IMAGE], stdin=tar.stdout, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        tar.stdout.close()
        if tar.wait() != 0 or done.returncode != 0:
            raise Unavailable("podman import failed: " + done.stderr.decode(errors="replace")[-2000:])
    return BASE_IMAGE
