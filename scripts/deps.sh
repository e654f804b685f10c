#!/usr/bin/env bash
# Installs every Debian package that building, testing and running need.
# Safe to run again: apt-get is only called for packages that are missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-charts-dev libgl-dev
  xvfb xauth imagemagick
  clang libclang-rt-14-dev clang-tidy
  locales hyperfine xxd python3 time
  librsvg2-bin desktop-file-utils appstream shared-mime-info man-db dpkg-dev file
  systemd
  libsqlite3-dev libpq-dev postgresql-15
  nodejs
)
# Debian's nodejs comes without npm; a Node.js build that brings its own npm
# conflicts with Debian's npm package, so it is only added where npm is missing.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

# The Kaitai Struct compiler and runtime that check the layout description
# (tests/ksy); CMake's VORNAL_KSY_NODE_DIR names the same folder.
ksy_node_dir=${KSY_NODE_DIR:-"$(cd "$(dirname "$0")/.." && pwd)/build/ksy-node"}
ksy_packages=(kaitai-struct-compiler@0.11.0 kaitai-struct@0.11.0 js-yaml@4.1.0)
ksy_missing=0
for p in "${ksy_packages[@]}"; do
  name=${p%@*}
  version=${p##*@}
  if ! grep -qs "\"version\": \"$version\"" "$ksy_node_dir/node_modules/$name/package.json"; then
    ksy_missing=1
  fi
done
if [ "$ksy_missing" = 1 ]; then
  echo "Installing into $ksy_node_dir: ${ksy_packages[*]}"
  mkdir -p "$ksy_node_dir"
  [ -f "$ksy_node_dir/package.json" ] || echo '{"private": true}' >"$ksy_node_dir/package.json"
  (cd "$ksy_node_dir" && npm install --no-audit --no-fund --save-exact "${ksy_packages[@]}")
fi
