#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The note view in the real program, read as assistive technology reads it: a piece in D major
# on the General MIDI piano with a held D major chord, rendered by fluidsynth and played back a
# little slow as an old tape is (sox's speed, 32 cents flat: A = 432 Hz), opened with the view
# shown. Slowed down to 0.75× and paused on the chord, the view must name "D4 · F♯4 · A4", the key
# "Key: D major" and the tuning "A = 432 Hz · −32¢"; "Tune to A = 440" sets the offset's cents to
# +32; two semitones up it names the notes and the key heard, "Show written notes" the notes as
# recorded; Ctrl+Shift+N hides the view and its worker ends. Once with a 48 kHz recording on a
# 44.1 kHz sound server, once the other way round.
#
# Usage: tests/e2e/notes.sh [path/to/lentara]   (default: build/release/Lentara/lentara)
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
binary=$(realpath "${1:-build/release/Lentara/lentara}")
out=$root/build/e2e-notes
rm -rf "$out"
mkdir -p "$out"
helper=(/usr/bin/python3 "$root/tests/e2e/notes.py")

source "$root/scripts/session.sh"
source "$root/tests/e2e/drive.sh"
a11y_pid=
cleanup() {
  [ -n "$app_pid" ] && stop_pid "$app_pid"
  [ -n "$a11y_pid" ] && stop_pid "$a11y_pid"
  session_stop --logs-to "$out"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The notes line, the key and the tuning, as read.
view() { "${helper[@]}" read 2>/dev/null; }
line_is() {
  local got
  got=$(view | sed -n "$1p")
  last_read=$got
  [ "$got" = "$2" ]
}
last_read=
workers() { cat /proc/"$app_pid"/task/*/comm 2>/dev/null | grep -c '^lentara-notes$'; }
saved_cents() {
  sqlite3 "$settings_db" "SELECT value FROM preferences WHERE key = 'recentAudioFiles'" 2>/dev/null |
    python3 -c 'import json, sys; r = json.loads(sys.stdin.read() or "[]"); print((r[0].get("pitch") or {}).get("cents", 0) if r else "")'
}
expect() { # expect line text what
  if await 10 line_is "$1" "$2"; then ok "$3: “$2”"; else bad "$3: “$2”, read “$last_read”"; fi
}

# session file-rate sink-rate
session() {
  local rate=$1 sink_hz=$2
  session_start --name notes --rate "$sink_hz" || exit 1
  work=$session_dir
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/a11y.log" 2>&1 &
  a11y_pid=$!
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
  mkdir -p "$work/music"
  "${helper[@]}" midi "$work/piece.mid"
  fluidsynth -ni -g 0.8 -r "$rate" -F "$work/plain.wav" /usr/share/sounds/sf2/FluidR3_GM.sf2 \
    "$work/piece.mid" >/dev/null 2>&1
  sox "$work/plain.wav" "$work/music/old-take.wav" speed -31.77c
  local tag="$rate Hz file, $sink_hz Hz output"

  # The first launch makes the settings, in which the view is then shown.
  launch || { bad "$tag: the program starts"; return; }
  quit_with ctrl+q
  sqlite3 "$settings_db" "INSERT OR REPLACE INTO preferences VALUES ('showsNotes', 'boolean', 1);"
  launch "$work/music/old-take.wav" || { bad "$tag: the program starts with the file"; return; }
  check "$tag: the view's worker runs while it is shown" await 10 bash -c "[ \"\$(cat /proc/$app_pid/task/*/comm | grep -c '^lentara-notes$')\" = 1 ]"
  # The key and tuning are found with the beats, a second or two after the file is ready.
  expect 2 "Key: D major" "$tag: the key"
  expect 3 "A = 432 Hz · −32¢" "$tag: the tuning"
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.lentara /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Set string:org.mpris.MediaPlayer2.Player string:Rate \
    "variant:double:0.75" >/dev/null 2>&1
  # The chord sounds from 4 s to 8 s of the piece: from 4.08 s of the slower take.
  keys ctrl+j
  sleep 0.3
  xdotool type --delay 40 "0:06"
  keys alt+Return
  expect 1 "D4 · F♯4 · A4" "$tag: paused at 0.75× on the chord, the notes"

  "${helper[@]}" press "Tune to A = 440"
  check "$tag: Tune to A = 440 sets the cents to +32" await 5 bash -c '[ "$('"$(declare -f saved_cents)"'; settings_db='"$settings_db"' saved_cents)" = 32 ]'
  expect 2 "Key: D major" "$tag: tuned, the key heard is the key as written"
  expect 1 "D4 · F♯4 · A4" "$tag: tuned, the notes"

  keys ctrl+Up ctrl+Up
  expect 2 "Key: D major → E major at +2 · +32¢" "$tag: two semitones up, the key"
  expect 1 "E4 · G♯4 · B4" "$tag: two semitones up, the notes heard"
  "${helper[@]}" press "Show written notes"
  expect 1 "D4 · F♯4 · A4" "$tag: the notes as written"

  keys ctrl+shift+n
  check "$tag: hidden, the view's worker ends" await 5 bash -c "[ \"\$(cat /proc/$app_pid/task/*/comm | grep -c '^lentara-notes$')\" = 0 ]"
  quit_with ctrl+q
  stop_pid "$a11y_pid"
  a11y_pid=
  session_stop --logs-to "$out"
}

session 48000 44100
session 44100 48000
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
