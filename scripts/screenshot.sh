#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs inside an X display: starts Lentara, waits for its window, saves a screenshot of the
# window, then asks the program to quit and checks that it exited cleanly.
# Usage: scripts/screenshot.sh BINARY OUTPUT.png [files to open...]
set -euo pipefail
binary=$1
output=$2
shift 2

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
fi

"$binary" "$@" &
pid=$!

window=""
for _ in $(seq 1 100); do
  # By class: the title becomes the file's name once one is open.
  window=$(xdotool search --onlyvisible --class '^Lentara$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "Lentara exited before showing its window" >&2
    wait "$pid" || true
    exit 1
  fi
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "Lentara's window did not appear within 10 seconds" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
fi

# Give the first paint a moment to land.
sleep 1
mkdir -p "$(dirname "$output")"
import -window "$window" "$output"
echo "Screenshot of the Lentara window: $output"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
if [ "$status" -ne 0 ]; then
  echo "Lentara exited with status $status" >&2
  exit "$status"
fi
echo "Lentara closed cleanly."
