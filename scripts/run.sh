#!/usr/bin/env bash
# Installs what is missing, builds the two programs and opens the main window
# on the example pass, or on the KISS files given: scripts/run.sh [FILE...]
# Tests and benchmarks are left to scripts/test.sh and scripts/bench.sh, so that
# the window does not wait for them on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

build_dir=build
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
# The window, and the batch command offered below when there is no display.
cmake --build "$build_dir" --parallel "$(nproc)" --target vornal-decoder vornal-decode

if [ $# -eq 0 ]; then
  set -- examples/sample-pass.kss
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<MESSAGE
There is no display (DISPLAY and WAYLAND_DISPLAY are empty), so the window cannot open.
The build is done. Two ways on from here:
  on a virtual display:  xvfb-run -a $build_dir/vornal-decoder $*
  without a window:      $build_dir/vornal-decode $*
MESSAGE
  exit 1
fi

exec "$build_dir/vornal-decoder" "$@"
