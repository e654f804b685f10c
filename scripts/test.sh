#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest:
#   1. the normal build: Release with GCC, warnings as errors (core, commands,
#      desktop program, tests, benchmarks), then its Debian package, checked;
#      the same sources again with clang, compiled only;
#   2. everything but the benchmarks again under AddressSanitizer and
#      UndefinedBehaviorSanitizer, the desktop program's tests included
#      (offscreen) — any report fails the run, but for what Qt's own libraries
#      report, suppressed by tests/sanitizer/*.supp;
#   3. a short run of every fuzz target (FUZZ_SECONDS each, default 30; 0 skips);
#   4. clang-tidy over src/ (about two minutes on two cores; LINT=0 skips);
#   5. every test of the normal build, last, so its summary closes the output;
#      under a PostgreSQL server of its own (scripts/with-postgres.sh), so the
#      archive's tests run against both back ends.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
jobs=$(nproc)

echo "== build"
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNAL_WERROR=ON
cmake --build "$build_dir" --parallel "$jobs"

echo "== Debian package"
bash scripts/package_check.sh "$build_dir"

# The programs only, no tests or benchmarks: clang's warnings differ from GCC's.
echo "== clang build"
clang_dir=${CLANG_BUILD_DIR:-build-clang}
CC=clang CXX=clang++ cmake -S . -B "$clang_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVORNAL_WERROR=ON -DVORNAL_BUILD_BENCHMARKS=OFF
clang_targets=(vornal-decode vornal-decoder)
if ninja -C "$clang_dir" -t targets all | grep -q '^vornal-archive:'; then
  clang_targets+=(vornal-archive)
fi
cmake --build "$clang_dir" --parallel "$jobs" --target "${clang_targets[@]}"

echo "== sanitizer build and test"
asan_dir=${ASAN_BUILD_DIR:-build-asan}
cmake -S . -B "$asan_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNAL_SANITIZE=ON -DVORNAL_WERROR=ON \
  -DVORNAL_BUILD_GUI=ON -DVORNAL_BUILD_BENCHMARKS=OFF
cmake --build "$asan_dir" --parallel "$jobs"
supp=$PWD/tests/sanitizer
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:suppressions=$supp/ubsan.supp" \
  QT_QPA_PLATFORM=offscreen \
  ctest --test-dir "$asan_dir" --output-on-failure --parallel "$jobs"

fuzz_seconds=${FUZZ_SECONDS:-30}
if [ "$fuzz_seconds" != 0 ]; then
  echo "== fuzzing, ${fuzz_seconds} s per target"
  bash scripts/fuzz.sh "$fuzz_seconds"
fi

if [ "${LINT:-1}" != 0 ]; then
  echo "== clang-tidy"
  BUILD_DIR="$build_dir" bash scripts/lint.sh
fi

echo "== tests"
QT_QPA_PLATFORM=offscreen bash scripts/with-postgres.sh \
  ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs"
