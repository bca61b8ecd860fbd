#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the main window in each of its states (empty, playing, failed load, jump error, speed
# presets open, a loop on, off and dragged, track list hidden, transposed with the pitch popover
# open, the recording's beat grid and tempo, a focus with the equaliser open, the note view), on a
# light and on a dark palette, to PNG files. Uses fake media services and Qt's
# offscreen platform: no display and no sound card needed.
# Usage: scripts/window-screenshots.sh [output folder, default build/window-states]
# LENTARA_BUILD_DIR picks the build folder (default build/test).
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-build/window-states}
dir=${LENTARA_BUILD_DIR:-build/test}
if [ ! -f "$dir/CMakeCache.txt" ]; then
  scripts/build.sh test
fi
cmake --build "$dir" --target render_window_states
# The renderer exits right after drawing; leak reports of the toolkit's caches are noise here.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} "$dir/tests/render_window_states" "$out"
