#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End-to-end check of Lentara's packaging on a Debian 12 machine, as root or through sudo:
#   1. the desktop entry, the AppStream metadata and the MIME definitions pass their validators
#      and agree with each other, with the icons and with the file types Lentara opens;
#   2. the .deb builds (scripts/package.sh), takes its dependencies from the linked libraries
#      and holds every file where the freedesktop specifications want it;
#   3. apt installs it, the system's desktop and MIME databases pick it up, and the installed
#      program starts in a virtual display, shows its icon and closes cleanly;
#   4. the package is removed again, also when a step fails, so the machine stays as it was.
# LENTARA_BUILD_DIR chooses the release folder (default build/release).
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$PWD

scripts/install-deps.sh

id=org.lentara.Lentara
desktop=packaging/$id.desktop
metainfo=packaging/$id.metainfo.xml
mime=packaging/$id.mime.xml
icons=packaging/icons/hicolor
icon_sizes=(16 32 48 64 128 256)
# Every extension Lentara opens; the desktop must offer Lentara for each of them.
extensions=(mp3 m4a m4b aac wav wave aif aiff aifc caf flac mp4)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
step() { echo "== $*"; }
stop_on_failures() {
  if [ "$failures" -ne 0 ]; then
    echo "Packaging check: $failures failure(s)." >&2
    exit 1
  fi
}

scratch=$(mktemp -d)
installed_by_us=false
cleanup() {
  if $installed_by_us; then
    echo "== Removing the package again"
    "${sudo_cmd[@]}" apt-get remove -y -qq lentara >/dev/null || echo "FAIL: apt-get remove lentara" >&2
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# Prints the value of KEY in the desktop entry FILE's main group.
desktop_value() {
  sed -n '/^\[Desktop Entry\]/,/^\[/{s/^'"$2"'=//p}' "$1"
}

# Prints "width height" of a PNG file.
png_size() {
  file -b "$1" | sed -n 's/^PNG image data, \([0-9]*\) x \([0-9]*\),.*/\1 \2/p'
}

# ---------------------------------------------------------------------------------------------
step "Validating $desktop"
output=$(desktop-file-validate "$desktop" 2>&1) || true
if [ -n "$output" ]; then
  fail "desktop-file-validate (every hint counts):"$'\n'"$output"
fi
[ "$(desktop_value "$desktop" Exec)" = "lentara %F" ] || fail "Exec is not \"lentara %F\""
[ "$(desktop_value "$desktop" Icon)" = "$id" ] || fail "Icon is not $id"

step "Validating $metainfo"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate"
xpath() { xmllint --xpath "$1" "$metainfo" 2>/dev/null || true; }
[ "$(xpath 'string(/component/id)')" = "$id" ] || fail "the metadata's id is not $id"
[ "$(xpath 'string(/component/launchable[@type="desktop-id"])')" = "$id.desktop" ] ||
  fail "the metadata's launchable is not $id.desktop"
project_version=$(sed -n 's/^project(Lentara VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
newest_release=$(xpath 'string(/component/releases/release[1]/@version)')
[ "$newest_release" = "$project_version" ] ||
  fail "the newest release in the metadata is \"$newest_release\", the project is $project_version"
[ "$(xpath 'string(/component/project_license)')" = GPL-3.0-or-later ] ||
  fail "the metadata's project_license is not GPL-3.0-or-later"
# Software centres fetch screenshots from a web page serving packaging/screenshots; none is
# listed until the project has one, and any that is listed must match its file.
screenshot_count=$(xpath 'count(/component/screenshots/screenshot/image)')
for ((i = 1; i <= ${screenshot_count:-0}; i++)); do
  image="/component/screenshots/screenshot/image[$i]"
  url=$(xpath "string($image)")
  file=packaging/screenshots/$(basename "$url")
  if [ ! -f "$file" ]; then
    fail "screenshot $url has no $file"
    continue
  fi
  declared="$(xpath "string($image/@width)") $(xpath "string($image/@height)")"
  actual=$(png_size "$file")
  [ "$declared" = "$actual" ] || fail "$file is $actual, the metadata says $declared"
done

step "Checking the licence"
[ -f COPYING ] && cmp -s COPYING /usr/share/common-licenses/GPL-3 || fail "COPYING is not the GPL, version 3"
unlabelled=$(git ls-files -- '*.cpp' '*.h' '*.c' '*.sh' '*.py' '*.cmake' 'CMakeLists.txt' '*/CMakeLists.txt' .ci/run |
  while read -r source; do
    head -n 2 "$source" | grep -q "SPDX-License-Identifier: GPL-3.0-or-later" || echo "$source"
  done)
[ -z "$unlabelled" ] || fail "source files without the SPDX line:"$'\n'"$unlabelled"

step "Checking the icons"
xmllint --noout "$icons/scalable/apps/$id.svg" || fail "$icons/scalable/apps/$id.svg is not well-formed"
for size in "${icon_sizes[@]}"; do
  png=$icons/${size}x${size}/apps/$id.png
  [ "$(png_size "$png")" = "$size $size" ] || fail "$png is missing or not $size×$size"
done

step "Checking the file types against the MIME database"
# The system's definitions plus Lentara's own, compiled into a scratch database.
mkdir -p "$scratch/mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$mime" "$scratch/mime/packages/"
output=$(update-mime-database "$scratch/mime" 2>&1 | grep -v -e "is not in the search path" \
  -e "XDG_DATA_HOME and XDG_DATA_DIRS" -e "environment variables, so" -e "be able to find it" \
  -e "directories currently searched" -e "^- /" -e "^$" || true)
[ -z "$output" ] || fail "update-mime-database with $mime:"$'\n'"$output"
IFS=';' read -r -a offered <<<"$(desktop_value "$desktop" MimeType)"
offers() {
  local type
  for type in "${offered[@]}"; do [ "$type" = "$1" ] && return 0; done
  return 1
}
for ext in "${extensions[@]}"; do
  type=$(awk -F: -v glob="*.$ext" '$3 == glob { print $2; exit }' "$scratch/mime/globs2")
  if [ -z "$type" ]; then
    fail "no MIME type knows *.$ext"
  elif ! offers "$type"; then
    fail "*.$ext is $type, which the desktop entry's MimeType does not list"
  fi
done
for type in "${offered[@]}"; do
  grep -qx "$type" "$scratch/mime/types" || grep -q "^$type " "$scratch/mime/aliases" ||
    fail "MimeType lists $type, which the MIME database does not know"
done
stop_on_failures

# ---------------------------------------------------------------------------------------------
step "Building the package"
deb=$(scripts/package.sh)
echo "$deb"
[ "$(dpkg-deb --field "$deb" Package)" = lentara ] || fail "the package is not named lentara"
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for library in libc6 libqt6core6 libqt6widgets6; do
  [[ ", $depends," =~ ,\ $library[\ ,] ]] || fail "Depends does not name $library"
done
dpkg-deb --extract "$deb" "$scratch/root"
expected=(
  usr/bin/lentara
  usr/share/applications/$id.desktop
  usr/share/metainfo/$id.metainfo.xml
  usr/share/mime/packages/$id.xml
  usr/share/icons/hicolor/scalable/apps/$id.svg
)
for size in "${icon_sizes[@]}"; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for path in "${expected[@]}"; do
  [ -f "$scratch/root/$path" ] || fail "the package lacks /$path"
done
# The licence in Debian's machine-readable form, and no invented home page.
copyright=$scratch/root/usr/share/doc/lentara/copyright
if [ -f "$copyright" ]; then
  grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$copyright" ||
    fail "the copyright file is not in the machine-readable format"
  grep -qx "License: GPL-3.0-or-later" "$copyright" || fail "the copyright file does not name GPL-3.0-or-later"
else
  fail "the package lacks /usr/share/doc/lentara/copyright"
fi
[ -z "$(dpkg-deb --field "$deb" Homepage)" ] || fail "the package names a home page the project does not have"
# A build-tree library path in the program would outlive the build folder.
if readelf --dynamic "$scratch/root/usr/bin/lentara" | grep -qE "RPATH|RUNPATH"; then
  fail "/usr/bin/lentara carries a library search path"
fi
appstreamcli validate-tree --no-net "$scratch/root" || fail "appstreamcli validate-tree on the package"
stop_on_failures

# ---------------------------------------------------------------------------------------------
step "Installing the package"
if dpkg-query -W -f='${Status}' lentara 2>/dev/null | grep -q ' installed$'; then
  echo "lentara is already installed; this check would replace and then remove it." >&2
  echo "Remove it first: apt-get remove lentara" >&2
  exit 1
fi
installed_by_us=true
# Recommends are left out: the check must not fetch packages or leave any behind.
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$deb"
# The system's triggers index what the package brought: "Open With" and the new file types.
grep -q "^audio/flac=.*$id.desktop" /usr/share/applications/mimeinfo.cache ||
  fail "the desktop database does not offer $id.desktop for audio/flac"
grep -q ":audio/x-caf:\*\.caf" /usr/share/mime/globs2 ||
  fail "the system MIME database does not know *.caf"

step "Starting the installed program in a virtual display"
mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
# A clean environment: no library path of the build, no settings of the user who runs this.
if ! env -i PATH=/usr/bin:/bin HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" \
  SDL_AUDIODRIVER=dummy LENTARA_SOURCE_DIR="$source_dir" \
  xvfb-run -a -s "-screen 0 1280x800x24" \
  "$source_dir/tests/packaging/installed-window.sh" /usr/bin/lentara "$scratch/installed.png"; then
  fail "the installed program did not start, show its window and close cleanly"
fi
stop_on_failures

# ---------------------------------------------------------------------------------------------
cleanup
installed_by_us=false
trap - EXIT
step "Checking that the package is gone"
if dpkg-query -W -f='${Status}' lentara 2>/dev/null | grep -q ' installed$'; then
  fail "lentara is still installed"
fi
[ ! -e /usr/bin/lentara ] || fail "/usr/bin/lentara is still there"
! grep -q "$id.desktop" /usr/share/applications/mimeinfo.cache ||
  fail "the desktop database still offers $id.desktop"
stop_on_failures
echo "Packaging check passed."
