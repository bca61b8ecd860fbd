#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds Lentara and starts it.
# On a desktop it simply runs. Without a display it runs inside a virtual display, saves a
# screenshot of its window under build/, says where it is, and closes the program cleanly.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh release
binary=build/release/Lentara/lentara

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$binary" "$@"
fi

screenshot="$PWD/build/screenshot.png"
source scripts/session.sh
trap session_stop EXIT
trap 'exit 130' INT TERM
session_start --name run --screen 1280x800x24 display
scripts/screenshot.sh "$binary" "$screenshot" "$@"
