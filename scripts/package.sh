#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the release folder and the Debian package from it; prints the package's path last.
# LENTARA_BUILD_DIR overrides the folder (default build/release).
# Install the result with: apt-get install ./build/release/lentara_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${LENTARA_BUILD_DIR:-build/release}
LENTARA_BUILD_DIR=$dir scripts/build.sh release >&2

# Only the package this run builds may be reported, not one left over from an earlier version.
rm -f "$dir"/lentara_*.deb
(cd "$dir" && cpack -G DEB >&2)

packages=("$dir"/lentara_*.deb)
if [ ${#packages[@]} -ne 1 ] || [ ! -f "${packages[0]}" ]; then
  echo "cpack did not leave exactly one lentara_*.deb in $dir" >&2
  exit 1
fi
realpath "${packages[0]}"
