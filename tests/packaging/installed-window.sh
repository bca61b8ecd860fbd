#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs inside check.sh's virtual display. Starts the installed program twice: through
# scripts/screenshot.sh (the window appears, is photographed, and the program exits cleanly on
# SIGTERM), then once more to read the window properties by which a desktop ties the window to
# the desktop entry and shows its icon.
# Usage: installed-window.sh BINARY SCREENSHOT.png   (LENTARA_SOURCE_DIR: the source folder)
set -euo pipefail
binary=$1
screenshot=$2
source_dir=${LENTARA_SOURCE_DIR:?}
desktop=/usr/share/applications/org.lentara.Lentara.desktop

"$source_dir/scripts/screenshot.sh" "$binary" "$screenshot"
if [ ! -s "$screenshot" ]; then
  echo "No screenshot of the installed program's window" >&2
  exit 1
fi

"$binary" &
pid=$!
window=""
for _ in $(seq 1 100); do
  window=$(xdotool search --onlyvisible --name '^Lentara' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
status=0
if [ -z "$window" ]; then
  echo "The installed program's window did not appear within 10 seconds" >&2
  status=1
else
  # WM_CLASS(STRING) = "instance", "class": the class must be the entry's StartupWMClass.
  class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*", "\(.*\)"$/\1/p')
  expected=$(sed -n 's/^StartupWMClass=//p' "$desktop")
  if [ "$class" != "$expected" ]; then
    echo "The window's class is \"$class\", the desktop entry expects \"$expected\"" >&2
    status=1
  fi
  if ! xprop -id "$window" _NET_WM_ICON | grep -q "Icon (16 x 16)"; then
    echo "The window carries no 16×16 icon" >&2
    status=1
  fi
fi
kill -TERM "$pid" 2>/dev/null || true
exit_status=0
wait "$pid" || exit_status=$?
if [ "$exit_status" -ne 0 ]; then
  echo "The installed program exited with status $exit_status" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "The installed program's window carries its class and icon."
exit "$status"
