#!/usr/bin/env bash
# Runs two builds of the command on the same inputs into the same folder, one after the other, and
# compares every file they wrote: byte for byte, and for .gz files the inflated bytes (how a map is
# compressed may change, what it holds may not).
#
#   bench/compare_outputs.sh BEFORE/bin/qualmira AFTER/bin/qualmira [INPUT ...] [-- RUN OPTIONS]
#
# Without inputs: the phantom. Exits 0 when every file is the same, 1 otherwise.
set -euo pipefail
before="$1" after="$2"; shift 2
inputs=() options=()
while [ $# -gt 0 ]; do
  if [ "$1" = -- ]; then shift; options=("$@"); break; fi
  inputs+=("$1"); shift
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The same output path for both: the files name it.
"$before" run "${options[@]+"${options[@]}"}" --out "$work/out" "${inputs[@]+"${inputs[@]}"}" >"$work/before.log" 2>&1 || true
mv "$work/out" "$work/before"
"$after" run "${options[@]+"${options[@]}"}" --out "$work/out" "${inputs[@]+"${inputs[@]}"}" >"$work/after.log" 2>&1 || true
status=0
if ! cmp -s "$work/before.log" "$work/after.log"; then echo "the terminal differs:"; diff "$work/before.log" "$work/after.log" | head -20; status=1; fi
count=0
while IFS= read -r -d '' file; do
  relative="${file#"$work/before/"}"
  other="$work/out/$relative"
  count=$((count + 1))
  if [ ! -f "$other" ]; then echo "only before: $relative"; status=1; continue; fi
  case "$relative" in
    *.gz) cmp -s <(gzip -dc "$file") <(gzip -dc "$other") || { echo "differs inflated: $relative"; status=1; } ;;
    *) cmp -s "$file" "$other" || { echo "differs: $relative"; status=1; } ;;
  esac
done < <(find "$work/before" -type f -print0)
while IFS= read -r -d '' file; do
  relative="${file#"$work/out/"}"
  [ -f "$work/before/$relative" ] || { echo "only after: $relative"; status=1; }
done < <(find "$work/out" -type f -print0)
echo "$count files compared: $([ $status -eq 0 ] && echo the same || echo NOT the same)"
exit $status
