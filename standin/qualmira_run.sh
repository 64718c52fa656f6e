#!/usr/bin/env bash
# `./qualmira run`: the quality check in the stand-in host, from the shell (qualmira_run.py does the work).
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# Debian's interpreter first: the driver needs only its standard library, but that one is always there.
PYTHON=/usr/bin/python3
if [ ! -x "$PYTHON" ]; then PYTHON="$(command -v python3 || true)"; fi
if [ -z "$PYTHON" ]; then
  echo "qualmira run: python3 is not installed (scripts/setup.sh installs it)" >&2
  exit 2
fi
exec "$PYTHON" "$HERE/qualmira_run.py" "$@"
