#!/usr/bin/env bash
# Runs two builds of the command on the same inputs into the same folder, one after the other, and
# compares every file they wrote: byte for byte, for .gz files the inflated bytes (how a map is
# compressed may change, what it holds may not), and for .png files the header and the decoded rows
# (likewise for a picture's compression and row filters).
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
# same_png A B: whether two PNG files have the same IHDR and the same pixels (the rows inflated and
# unfiltered). The same IHDR and the same filtered rows decode alike, so they are unfiltered only when
# the filtered rows differ.
same_png() {
  python3 - "$1" "$2" <<'PY'
import struct, sys, zlib

def chunks(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(1)
    header, packed, at = None, b"", 8
    while at + 12 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            packed += body
        at += 12 + length
    return header, zlib.decompress(packed)

def unfiltered(header, rows):
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", header)
    if interlace != 0:
        sys.exit(1)
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    step = max(1, channels * depth // 8)
    stride = (width * channels * depth + 7) // 8
    previous, out = bytearray(stride), bytearray()
    for y in range(height):
        kind, line = rows[y * (stride + 1)], bytearray(rows[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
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
        out += line
        previous = line
    return bytes(out)

(header_a, rows_a), (header_b, rows_b) = chunks(sys.argv[1]), chunks(sys.argv[2])
if header_a != header_b:
    sys.exit(1)
sys.exit(0 if rows_a == rows_b or unfiltered(header_a, rows_a) == unfiltered(header_b, rows_b) else 1)
PY
}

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
    *.png) same_png "$file" "$other" || { echo "differs in pixels: $relative"; status=1; } ;;
    *) cmp -s "$file" "$other" || { echo "differs: $relative"; status=1; } ;;
  esac
done < <(find "$work/before" -type f -print0)
while IFS= read -r -d '' file; do
  relative="${file#"$work/out/"}"
  [ -f "$work/before/$relative" ] || { echo "only after: $relative"; status=1; }
done < <(find "$work/out" -type f -print0)
echo "$count files compared: $([ $status -eq 0 ] && echo the same || echo NOT the same)"
exit $status
