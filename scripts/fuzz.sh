#!/usr/bin/env bash
# Builds the libFuzzer targets with the fuzz preset (clang) and runs them, sharing a bounded time.
# Usage: scripts/fuzz.sh [seconds]   (default 60, or FUZZ_SECONDS: for all targets together)
# Seeds come from fuzz/corpus/<target>/ (left unchanged), keywords from fuzz/<target>.dict; what the fuzzer
# finds, and any crash input, stays under build/fuzz/runs/<target>/. Exits non-zero when a target fails.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-${FUZZ_SECONDS:-60}}"
case "$seconds" in
  ''|*[!0-9]*) echo "fuzz.sh: seconds must be a whole number, got '$seconds'" >&2; exit 2 ;;
esac
# target:longest input. A NIfTI input holds a header and a few values; a longer one only inflates longer.
targets=(parameter_file:65536 nifti_reader:16384)
share=$(( seconds / ${#targets[@]} ))
[ "$share" -ge 1 ] || share=1

cd "$root"
cmake --preset fuzz >/dev/null
for entry in "${targets[@]}"; do
  cmake --build build/fuzz --target "${entry%%:*}_fuzzer" -j8
done

status=0
for entry in "${targets[@]}"; do
  target="${entry%%:*}"
  runs="$root/build/fuzz/runs/$target"
  mkdir -p "$runs/corpus" "$runs/artifacts"
  echo "fuzz.sh: running ${target}_fuzzer for ${share} s" >&2
  dict=()
  [ -f "$root/fuzz/$target.dict" ] && dict=(-dict="$root/fuzz/$target.dict")
  # A slow input (-timeout) or a large heap (-rss_limit_mb, -malloc_limit_mb) is a failure too.
  if ! "$root/build/fuzz/fuzz/${target}_fuzzer" \
      -max_total_time="$share" -max_len="${entry##*:}" -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=256 \
      -artifact_prefix="$runs/artifacts/" -print_final_stats=1 "${dict[@]}" \
      "$runs/corpus" "$root/fuzz/corpus/$target"; then
    echo "fuzz.sh: ${target}_fuzzer failed; inputs in $runs/artifacts/" >&2
    status=1
  fi
done
exit $status
