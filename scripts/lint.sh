#!/usr/bin/env bash
# Runs clang-tidy with the committed .clang-tidy over every source under src/.
# Uses the compile commands of a normal build (configured here if missing).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
if [ ! -f "$build_dir/compile_commands.json" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# Qt's generated moc sources must exist before the files that include them are checked.
cmake --build "$build_dir" --parallel "$(nproc)" >/dev/null

mapfile -t sources < <(git ls-files 'src/*.cpp')
echo "clang-tidy over ${#sources[@]} files"
printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build_dir" --quiet
echo "clang-tidy: clean"
