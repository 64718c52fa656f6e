#!/usr/bin/env bash
# Installs the Debian packages a launcher command needs; skips what is present.
#   setup.sh run       what the native command needs to build and run (the first ./qualmira run)
#   setup.sh package   that and the MinGW cross compiler, for the Win32 DLL and its zip
#   setup.sh test      everything the tests need (the default)
#   setup.sh bench     the tests' packages and the benchmarks' reference tools
# (clang and llvm: the reference for the Win32 DLL's ABI, computed by clang's MSVC target at test time.)
# (chromium: the browser the tests open the command's HTML pages in, headless.)
# (python3-nipype with python3-nitime, and python3-scipy: the oracles of the image-quality metrics' tests.)
# (slurm-wlm, munge: the private two-node cluster the dataset tests start and submit to.)
# (libfreetype-dev, fonts-dejavu-core: the picture's glyphs, drawn at build time; patchelf: the Linux release's
# library paths; debootstrap, podman, runc, strace: the minimal tree and the container image its tests run it
# in, and what it reads.)
# (isal: igzip, the benchmarks' floor for inflating one gzip stream.)
set -euo pipefail
group="${1:-test}"

run_pkgs=(cmake g++ make ninja-build pkg-config libnifti2-dev libisal-dev zlib1g-dev libfreetype-dev fonts-dejavu-core
  patchelf)
mingw_pkgs=(googletest binutils-mingw-w64-i686 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix libz-mingw-w64-dev)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev locales clang libclang-rt-dev llvm chromium
  python3 python3-nibabel python3-numpy python3-scipy python3-nipype python3-nitime slurm-wlm munge
  debootstrap podman runc strace)
bench_pkgs=(isal)
i386_pkgs=(wine wine32)

case "$group" in
  run) native_pkgs=("${run_pkgs[@]}"); i386_pkgs=() ;;
  package) native_pkgs=("${run_pkgs[@]}" "${mingw_pkgs[@]}"); i386_pkgs=() ;;
  test) native_pkgs=("${run_pkgs[@]}" "${mingw_pkgs[@]}" "${test_pkgs[@]}") ;;
  bench) native_pkgs=("${run_pkgs[@]}" "${mingw_pkgs[@]}" "${test_pkgs[@]}" "${bench_pkgs[@]}") ;;
  *) echo "usage: setup.sh [run|package|test|bench]" >&2; exit 2 ;;
esac

missing=()
for p in "${native_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
need_i386=0
if [ ${#i386_pkgs[@]} -gt 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then need_i386=1; fi
for p in "${i386_pkgs[@]+"${i386_pkgs[@]}"}"; do
  q="$p"; [ "$p" = wine32 ] && q="wine32:i386"
  dpkg-query -W -f='${Status}' "$q" 2>/dev/null | grep -q 'install ok installed' || missing+=("$q")
done

need_locale=0
# The comma-locale tests need a German locale; the command does not.
if [ "$group" != run ] && [ "$group" != package ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then need_locale=1; fi

if [ ${#missing[@]} -eq 0 ] && [ $need_locale -eq 0 ]; then
  exit 0
fi

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  [ $need_i386 -eq 1 ] && $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ $need_locale -eq 1 ]; then
  if [ -f /etc/locale.gen ]; then
    $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi
