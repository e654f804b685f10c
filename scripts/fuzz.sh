#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 30),
# starting from the committed seed corpus. New inputs go to a scratch folder, so
# the repository's corpus stays as committed. Any crash, any input that takes more
# than 10 s (a hang) and any leak fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORNAL_BUILD_FUZZERS=ON -DVORNAL_BUILD_GUI=OFF -DVORNAL_BUILD_BENCHMARKS=OFF \
  -DVORNAL_WERROR=ON >/dev/null

targets=(fuzz_kiss_unescape fuzz_kiss_stream fuzz_import fuzz_value_text fuzz_conf_ini fuzz_text_frames)
cmake --build "$build_dir" --parallel "$(nproc)" --target "${targets[@]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for target in "${targets[@]}"; do
  seeds="fuzz/corpus/${target#fuzz_}"
  work="$scratch/$target"
  mkdir -p "$work"
  [ -d "$seeds" ] && cp -r "$seeds/." "$work/"
  echo "== $target: ${seconds} s"
  log="$scratch/$target.log"
  if ! "$build_dir/$target" "$work" -max_total_time="$seconds" -max_len=4096 \
      -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$scratch/$target-" -print_final_stats=1 >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "$target found a failing input; it is printed above (as hex) and was in $scratch" >&2
    for f in "$scratch/$target"-*; do [ -f "$f" ] && od -A d -t x1 "$f" | head -n 20 >&2; done
    exit 1
  fi
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$log" || true
done
echo "fuzzing: all targets ran clean for ${seconds} s each"
