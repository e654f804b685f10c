#!/usr/bin/env bash
# Speed of the batch command against a hex dump of the same input, then the
# Google Benchmark programs, then the ground-station service end to end
# (bench_receive). Builds its own Release tree (build-bench/).
# Usage: scripts/bench.sh [RUNS]   (RUNS: paired rounds of the commands, default 20)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
runs=${1:-20}

"$root/scripts/deps.sh"

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNAL_BUILD_GUI=OFF \
  -DVORNAL_BUILD_BENCHMARKS=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j2 --target vornal-decode vornal-genpass bench_import bench_export bench_archive_trend

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The largest input the store holds: 1000 beacons of every type.
"$build/vornal-genpass" --count 1000 "$work/big.kss" >/dev/null
echo "input: $(stat -c %s "$work/big.kss") bytes"

cd "$work"
decode="$build/vornal-decode"
# Other work on the machine changes every figure below: say how loaded it was.
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
# Paired runs: each round runs every command once, in turn, after one warm-up
# run of its own, so that the machine's other work falls on all of them alike
# (hyperfine alone would run one command's runs, then the next one's). Twice:
# every run replacing the outputs of the run before (the same file decoded
# again), then with no outputs there yet (a new pass), the files of the run
# before removed and the disk settled before each run of every command.
paired() {
  local name=$1
  shift
  for round in $(seq "$runs"); do
    hyperfine -N -w 1 -r 1 --export-json "$work/$name.$round.json" "$@" >/dev/null
  done
}
commands=("xxd big.kss" "$decode --quiet big.kss" "$decode --quiet --log big.log big.kss")
paired replacing "${commands[@]}"
paired new --prepare "sh -c 'rm -f big.log big_*.csv big.tlm && sync'" "${commands[@]}"

# Medians side by side, their ratio to xxd's, and the median of each round's
# own ratio.
python3 - "$work" "$runs" <<'PY'
import json, statistics, sys
work, runs = sys.argv[1], int(sys.argv[2])
for name, title in (("replacing", "outputs replaced"), ("new", "new outputs")):
    rounds = [json.load(open(f"{work}/{name}.{n}.json"))["results"] for n in range(1, runs + 1)]
    print()
    print(f"{title + f' ({runs} rounds):':<44} {'median ms':>10} {'user ms':>8} {'sys ms':>8} {'vs xxd':>7} {'paired':>7}")
    base = statistics.median(r[0]["times"][0] for r in rounds)
    for i, command in enumerate(r["command"] for r in rounds[0]):
        name = command.replace(command.split()[0], command.split()[0].rsplit("/", 1)[-1], 1)
        wall = statistics.median(r[i]["times"][0] for r in rounds)
        user = statistics.median(r[i]["user"] for r in rounds) * 1000
        system = statistics.median(r[i]["system"] for r in rounds) * 1000
        ratio = statistics.median(r[i]["times"][0] / r[0]["times"][0] for r in rounds)
        print(f"{name:<44} {wall * 1000:>10.1f} {user:>8.1f} {system:>8.1f} {wall / base:>6.2f}x {ratio:>6.2f}x")
PY

# Peak memory against the input's size: the input is read in chunks and the log
# written as it is made, so the peak should not grow with the input.
echo
printf '%-44s %12s\n' "input (vornal-decode --quiet --log)" "peak RSS KiB"
head -c 50000000 /dev/urandom >"$work/r50.bin"
head -c 200000000 /dev/urandom >"$work/r200.bin"
for input in big.kss r50.bin r200.bin; do
  peak=$(/usr/bin/time -f %M "$decode" --quiet --log "$work/peak.log" "$input" 2>&1 >/dev/null | tail -1)
  printf '%-44s %12s\n' "$input ($(stat -c %s "$input") bytes)" "$peak"
done
peak=$(head -c 2G /dev/zero | /usr/bin/time -f %M "$decode" --quiet --log "$work/peak.log" - 2>&1 >/dev/null | tail -1)
printf '%-44s %12s\n' "head -c 2G /dev/zero on standard input" "$peak"
rm -f "$work"/r50.bin "$work"/r200.bin "$work"/peak.log "$work"/stdin*

echo
"$build/bench_import" --benchmark_repetitions=10 --benchmark_display_aggregates_only=true \
  --benchmark_out="$work/import.json" --benchmark_out_format=json
"$build/bench_export" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

# The whole import with the log held against its read-and-cut baseline, by the
# least disturbed (smallest) CPU time of the repetitions: the figure that
# other work on the machine inflates least.
python3 - "$work/import.json" <<'PY'
import json, sys
from collections import defaultdict
times = defaultdict(list)
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "iteration":
        times[b["run_name"]].append(b["cpu_time"])
best = {name: min(values) for name, values in times.items()}
print()
for whole, baseline in (("BM_ImportBytes", "BM_CutAndUnescape"), ("BM_ImportFile", "BM_ReadCutAndUnescape")):
    if whole in best and baseline in best:
        print(f"{whole} / {baseline} (least CPU time): {best[whole] / best[baseline]:.2f}x")
PY

# The ground-station service end to end: a loopback KISS server into SQLite and
# PostgreSQL (a server of its own), memory over a million frames, and the delay
# from arrival to commit at ten frames a second.
cmake --build "$build" -j2 --target bench_receive vornal-archive
echo
"$root/scripts/with-postgres.sh" "$build/bench_receive" 2>&1 | grep -v '^NOTICE:'

# Trends of a generated mission (VORNAL_TREND_RECEPTIONS receptions, default
# ten million), built once into the cache folder and reused by later runs; the
# PostgreSQL ones when VORNAL_TEST_PG_URI names a server.
cmake --build "$build" -j2 --target bench_archive_trend
"$build/bench_archive_trend" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
