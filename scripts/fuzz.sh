#!/usr/bin/env bash
# The libFuzzer targets, built with clang (ASan + UBSan), from the committed seed
# corpus. Any crash, any input that takes more than 10 s (a hang) and any leak
# fails the script; the failing input is printed as hex.
#
#   scripts/fuzz.sh [SECONDS]            each target for SECONDS (default 30), one
#                                        after the other; new inputs go to a scratch
#                                        folder, the repository's corpus stays as it is
#   scripts/fuzz.sh --campaign SECONDS   a campaign of SECONDS in all: the targets
#                                        share the time, nproc of them at once;
#                                        afterwards the inputs that add coverage are
#                                        merged (a minimal set) into the
#                                        target's corpus, and the executions of
#                                        every target and their total are printed
#
# The targets, their input lengths and corpora are the ones cmake/fuzz.cmake
# declares. FUZZ_BUILD_DIR chooses the build folder (build-fuzz), FUZZ_JOBS the
# number of targets run at once in a campaign (nproc).
set -euo pipefail
cd "$(dirname "$0")/.."

campaign=0
if [ "${1:-}" = "--campaign" ]; then
  campaign=1
  shift
  [ $# -eq 1 ] || { echo "usage: $0 --campaign SECONDS" >&2; exit 2; }
fi
seconds=${1:-30}
case $seconds in ''|*[!0-9]*) echo "$0: SECONDS must be a whole number, not '$seconds'" >&2; exit 2 ;; esac
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORNAL_BUILD_FUZZERS=ON -DVORNAL_BUILD_GUI=OFF -DVORNAL_BUILD_BENCHMARKS=OFF \
  -DVORNAL_WERROR=ON >/dev/null
# The targets, the longest input worth trying and the seed corpus of each, as
# cmake/fuzz.cmake lists them.
declare -A max_len=() corpus_of=()
targets=()
while read -r target length corpus; do
  targets+=("$target")
  max_len[$target]=$length
  corpus_of[$target]=$corpus
done <"$build_dir/fuzz-targets.txt"
[ ${#targets[@]} -gt 0 ] || { echo "$0: no fuzz targets in $build_dir/fuzz-targets.txt" >&2; exit 1; }
cmake --build "$build_dir" --parallel "$(nproc)" --target "${targets[@]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# -max_len for TARGET, nothing where libFuzzer is left to choose.
length_option() { if [ "${max_len[$1]}" -gt 0 ]; then echo "-max_len=${max_len[$1]}"; fi; }

# run TARGET SECONDS: fuzzes in $scratch/TARGET (a copy of the seeds), log in
# $scratch/TARGET.log; the status is libFuzzer's.
run() {
  local target=$1 seeds="${corpus_of[$1]}" work="$scratch/$1"
  mkdir -p "$work"
  [ -d "$seeds" ] && cp -r "$seeds/." "$work/"
  "$build_dir/$target" "$work" -max_total_time="$2" $(length_option "$target") \
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$scratch/$target-" -print_final_stats=1 \
    >"$scratch/$target.log" 2>&1
}

failed() {
  local target=$1
  tail -n 60 "$scratch/$target.log" >&2
  echo "$target found a failing input; it is printed above (as hex)" >&2
  for f in "$scratch/$target"-*; do [ -f "$f" ] && od -A d -t x1 "$f" | head -n 20 >&2; done
}

stat() { grep -m1 "stat::$2:" "$scratch/$1.log" | awk '{print $2}'; }

if [ "$campaign" -eq 0 ]; then
  for target in "${targets[@]}"; do
    echo "== $target: ${seconds} s"
    if ! run "$target" "$seconds"; then
      failed "$target"
      exit 1
    fi
    grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb' "$scratch/$target.log" || true
  done
  echo "fuzzing: all targets ran clean for ${seconds} s each"
  exit 0
fi

# Campaign: a pool of $jobs runs; a finished run makes room for the next.
each=$((seconds * jobs / ${#targets[@]}))
[ "$each" -ge 1 ] || each=1
echo "campaign: ${#targets[@]} targets, ${each} s each, ${jobs} at a time"
declare -A pid_of=()
status=0
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run "$target" "$each" &
  pid_of[$target]=$!
done
for target in "${targets[@]}"; do
  if ! wait "${pid_of[$target]}"; then
    failed "$target"
    status=1
  fi
done
[ "$status" -eq 0 ] || exit 1

# Only the inputs that add coverage join the committed corpus, each as small as
# it can be while adding it.
printf '%-22s %14s %10s %12s\n' target executions exec/s "corpus +"
total=0
for target in "${targets[@]}"; do
  corpus="${corpus_of[$target]}"
  mkdir -p "$corpus"
  before=$(find "$corpus" -type f | wc -l)
  "$build_dir/$target" -merge=1 $(length_option "$target") -timeout=10 -rss_limit_mb=2048 \
    "$corpus" "$scratch/$target" >"$scratch/$target.merge.log" 2>&1 ||
    { tail -n 20 "$scratch/$target.merge.log" >&2; echo "$target: merge failed" >&2; exit 1; }
  after=$(find "$corpus" -type f | wc -l)
  units=$(stat "$target" number_of_executed_units)
  printf '%-22s %14s %10s %12s\n' "$target" "$units" "$(stat "$target" average_exec_per_sec)" "$((after - before))"
  total=$((total + units))
done
echo "total executions: $total"
