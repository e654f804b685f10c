#!/usr/bin/env bash
# Runs clang-tidy with the committed .clang-tidy; any finding fails the script.
#
#   scripts/lint.sh           every source under src/
#   scripts/lint.sh --core    the sources without Qt: core, batch command, conf.ini
#   scripts/lint.sh FILE...   just these files
#
# Uses the compile commands of BUILD_DIR (default: build), configured here when
# missing. A source that is not part of that build yet has no flags to be
# checked with and is left out, with a note.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
mode=all
files=()
if [ "${1:-}" = "--core" ]; then
  mode=core
elif [ $# -gt 0 ]; then
  mode=files
  files=("$@")
fi

if [ ! -f "$build_dir/compile_commands.json" ]; then
  gui=ON
  [ "$mode" = core ] && gui=OFF
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNAL_BUILD_GUI="$gui" >/dev/null
fi

case $mode in
  core)
    mapfile -t files < <(git ls-files 'src/support/*.cpp' 'src/telemetry/*.cpp' 'src/input/*.cpp' 'src/export/*.cpp' \
                                      'src/cli/*.cpp' 'src/app/conf_ini.cpp')
    ;;
  all)
    mapfile -t files < <(git ls-files 'src/*.cpp')
    # The headers that Qt's moc generates must exist before the files that use them.
    for target in vornal_view_autogen vornal_app_autogen; do
      cmake --build "$build_dir" --target "$target" >/dev/null 2>&1 || true
    done
    ;;
esac

sources=()
for file in "${files[@]}"; do
  if grep -q "\"file\": \"$(pwd)/$file\"" "$build_dir/compile_commands.json" ||
     grep -q "\"file\": \"$file\"" "$build_dir/compile_commands.json"; then
    sources+=("$file")
  else
    echo "not in the build of $build_dir, left out: $file" >&2
  fi
done
[ ${#sources[@]} -gt 0 ] || { echo "nothing to check" >&2; exit 1; }

echo "clang-tidy over ${#sources[@]} files"
# clang-tidy counts the warnings it hid in system headers on stderr; only
# findings are of interest.
set +e
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -n 4 clang-tidy -p "$build_dir" --quiet 2>&1 |
  grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter'
statuses=("${PIPESTATUS[@]}")
set -e
status=${statuses[1]}
if [ "$status" -ne 0 ]; then
  echo "clang-tidy: findings above" >&2
  exit 1
fi
echo "clang-tidy: clean"
