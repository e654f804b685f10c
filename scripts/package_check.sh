#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree and checks what a
# user would get: scripts/package_check.sh [BUILD_DIR]   (default: build)
#   - cpack -G DEB makes vornal-decoder_<version>_<arch>.deb;
#   - it holds the commands, the desktop entry, the .kss file type, the icons,
#     the AppStream metainfo and a man page per command, and no developer tool;
#   - its Depends, taken from the binaries, name the Qt 6 libraries;
#   - unpacked, the desktop entry and the metainfo validate, the file type makes
#     *.kss known, every man page formats without a warning, every program is a
#     position-independent executable (address randomisation: the programs read
#     untrusted files), and both programs print the build's version;
#   - the ground-station unit vornal-receive@.service passes systemd-analyze
#     verify (a scratch copy whose ExecStart is the built program) and its
#     confinement scores an exposure of at most 2.0 (systemd-analyze security),
#     and the package creates its system user.
# The system itself is not touched: everything happens in a scratch folder.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
arch=$(dpkg --print-architecture)
app_id=org.vornal.Decoder

fail() { echo "package check: $*" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build_dir" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb="$scratch/out/vornal-decoder_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$scratch/out")"
echo "built $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB)"

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$scratch/contents"
expected=(
  /usr/bin/vornal-decode
  /usr/bin/vornal-decoder
  "/usr/share/applications/$app_id.desktop"
  "/usr/share/mime/packages/$app_id.xml"
  "/usr/share/metainfo/$app_id.metainfo.xml"
  "/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  /usr/share/man/man1/vornal-decode.1
  /usr/share/man/man1/vornal-decoder.1
)
for size in 48 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
has_archive=false
if grep -q '^vornal-archive:' <(ninja -C "$build_dir" -t targets all 2>/dev/null); then
  has_archive=true
  expected+=(/usr/bin/vornal-archive /usr/share/man/man1/vornal-archive.1
             "/usr/lib/systemd/system/vornal-receive@.service" /usr/lib/sysusers.d/vornal.conf
             /usr/share/doc/vornal-decoder/examples/receive-STATION.conf)
fi
for path in "${expected[@]}"; do
  grep -qx "$path" "$scratch/contents" || fail "$path missing from the package"
done
if grep -E '/(vornal-genpass|bench_|fuzz_)|_test$|_tests$' "$scratch/contents"; then
  fail "developer tools or tests in the package (above)"
fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
grep -q 'libqt6widgets6' <<<"$depends" || fail "Depends does not name libqt6widgets6"
grep -q 'libqt6charts6' <<<"$depends" || fail "Depends does not name libqt6charts6"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
# Hints are suggestions (more categories); errors and warnings fail.
findings=$(desktop-file-validate "$root/usr/share/applications/$app_id.desktop" 2>&1 || true)
findings=$(grep -v ': hint: ' <<<"$findings" || true)
[ -z "$findings" ] || fail "desktop entry: $findings"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" >/dev/null ||
  { appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" >&2; fail "metainfo not valid"; }
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "metainfo has no release entry for $version"
grep -qx "Exec=vornal-decoder %F" "$root/usr/share/applications/$app_id.desktop" ||
  fail "desktop entry does not start vornal-decoder with the chosen files"

# The file type as a desktop would compile it: *.kss names application/x-vornal-kiss.
update-mime-database "$root/usr/share/mime" 2>"$scratch/mime.log" ||
  { cat "$scratch/mime.log" >&2; fail "the file type does not compile"; }
grep -q 'application/x-vornal-kiss:\*\.kss' "$root/usr/share/mime/globs2" ||
  fail "*.kss is not mapped to application/x-vornal-kiss"

for page in "$root"/usr/share/man/man1/*.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

# readelf names a position-independent executable, static or not, "DYN".
for program in "$root"/usr/bin/*; do
  type=$(LC_ALL=C readelf -h "$program" | sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p')
  [ "$type" = DYN ] || fail "$(basename "$program") is not position-independent (ELF type ${type:-unknown}, not DYN)"
done

[ "$("$root/usr/bin/vornal-decoder" --version)" = "vornal-decoder $version" ] ||
  fail "vornal-decoder --version does not print $version"
# vornal-decode prints its version in a form of its own; it must name this one.
if "$root/usr/bin/vornal-decode" --version >"$scratch/decode-version" 2>&1; then
  grep -q "$version" "$scratch/decode-version" || fail "vornal-decode --version does not name $version"
fi
if $has_archive; then
  command -v systemd-analyze >/dev/null || fail "systemd-analyze not found (Debian package systemd)"
  unit_dir="$scratch/units"
  mkdir -p "$unit_dir"
  # An instance of the template, run from the unpacked package.
  unit="$unit_dir/vornal-receive@station1.service"
  sed "s|/usr/bin/vornal-archive|$root/usr/bin/vornal-archive|" \
    "$root/usr/lib/systemd/system/vornal-receive@.service" >"$unit"
  grep -q "^ExecStart=$root/usr/bin/vornal-archive receive " "$unit" || fail "the unit does not run vornal-archive receive"
  (cd "$unit_dir" && systemd-analyze verify --man=no "./$(basename "$unit")") >"$scratch/verify.log" 2>&1 ||
    { cat "$scratch/verify.log" >&2; fail "systemd-analyze verify finds fault with the unit"; }
  [ ! -s "$scratch/verify.log" ] || { cat "$scratch/verify.log" >&2; fail "systemd-analyze verify warns about the unit"; }
  (cd "$unit_dir" && systemd-analyze security --offline=yes "./$(basename "$unit")") >"$scratch/security.log" 2>&1 ||
    true
  exposure=$(sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p' "$scratch/security.log")
  [ -n "$exposure" ] || { cat "$scratch/security.log" >&2; fail "systemd-analyze security gave no exposure"; }
  echo "vornal-receive@.service: exposure $exposure"
  awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' ||
    { grep '✗' "$scratch/security.log" >&2; fail "the unit's exposure $exposure is above 2.0"; }
  dpkg-deb -I "$deb" postinst | grep -q 'systemd-sysusers' || fail "the package does not create the user vornal"
fi
echo "package check: $(basename "$deb") is complete and valid"
