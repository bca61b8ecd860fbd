#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Saves pictures of the track list, the metronome control and popover, the settings window, the
# seek slider's waveform (also with a beat grid) and the focus readout and popover, in a light and a
# dark palette, for looking at them.
# Needs a test build (scripts/build.sh test).
# Usage: scripts/widget-shots.sh [build folder] [output folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${LENTARA_BUILD_DIR:-build/test}}
out=${2:-$build/shots}
mkdir -p "$out" "$build/test-home/runtime"
# Relative to the source folder; an absolute folder stays as it is.
out=$(realpath "$out")
chmod 700 "$build/test-home/runtime"
for test in TrackListPanelTest MetronomeControlTest SettingsViewTest SeekSliderTest FocusControlTest; do
  env QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 SDL_AUDIODRIVER=dummy \
    HOME="$PWD/$build/test-home" XDG_RUNTIME_DIR="$PWD/$build/test-home/runtime" \
    LENTARA_SCREENSHOT_DIR="$out" "$build/tests/app_$test" shots >/dev/null
done
ls "$out"/*.png
