#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Phrase by phrase heard on a real sound server: markers set with Alt+K at 3, 6 and 9 s of a
# recording (a quiet tone, with a click 0.2 s of source before each marker), Phrase by Phrase
# on (P), then Space plays one phrase after another while the sink is recorded; each run's end is
# measured against its click, in source time, at 0.75× and 1.0×, at 48 kHz and 44.1 kHz. The
# program's own position after each pause (over its media-player interface) must be the marker.
#
# Usage: tests/e2e/phrases.sh [path/to/lentara]   (default: build/release/Lentara/lentara)
# Prints one line per take (the errors in ms, positive after the marker) and exits non-zero when
# a pause comes before the marker or more than 30 ms after it.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
binary=$(realpath "${1:-build/release/Lentara/lentara}")
out=$root/build/e2e-phrases
rm -rf "$out"
mkdir -p "$out"

source "$root/scripts/session.sh"
source "$root/tests/e2e/drive.sh"
cleanup() {
  [ -n "$app_pid" ] && stop_pid "$app_pid"
  session_stop --logs-to "$out"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

set_rate() {
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.lentara /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Set string:org.mpris.MediaPlayer2.Player string:Rate \
    "variant:double:$1" >/dev/null 2>&1
  await 3 speed_is "$1"
}
# jump_paused TIME: Jump Without Playing to TIME.
jump_paused() {
  keys ctrl+j
  sleep 0.3
  xdotool type --delay 40 "$1"
  keys alt+Return
  sleep 0.4
}

lead=0.2
session() {
  local rate=$1
  session_start --name phrases --rate "$rate" || exit 1
  work=$session_dir
  mkdir -p "$work/music"
  local song="$work/music/lesson.wav"
  sox -n -r 44100 -c 2 "$work/tone.wav" synth 12 sine 440 vol 0.2
  sox -n -r 44100 -c 2 "$work/click.wav" synth 0.003 sine 3000 vol 0.7
  sox -m "$work/tone.wav" \
    "|sox $work/click.wav -p pad 2.8" "|sox $work/click.wav -p pad 5.8" \
    "|sox $work/click.wav -p pad 8.8" "$song"
  launch "$song" || { bad "the program starts at $rate Hz"; session_stop; return; }
  sleep 2
  local m
  for m in 0:03 0:06 0:09; do
    jump_paused "$m"
    keys alt+k
  done
  keys p
  local speed
  for speed in 0.75 1; do
    set_rate "$speed"
    jump_paused 0:02
    local raw=$work/take-$speed.raw seconds
    seconds=$(awk -v s="$speed" 'BEGIN { printf "%.1f", 4 / s + 3 }')
    timeout "$seconds" parecord -d "$sink.monitor" --raw --format=s16le --rate="$sink_rate" \
      --channels=1 --latency-msec=10 "$raw" 2>/dev/null &
    local recorder=$!
    sleep 0.5
    keys space
    await 5 status_is Paused
    sleep 0.3
    check "$rate Hz $speed×: paused on the first marker" near "$(position)" 3.000 0.001
    keys space
    sleep 1
    await 8 status_is Paused
    sleep 0.3
    check "$rate Hz $speed×: paused on the second marker" near "$(position)" 6.000 0.001
    wait "$recorder"
    cp "$raw" "$out/$rate-$speed.raw"
    local errors
    errors=$(/usr/bin/python3 "$root/tests/e2e/phrases.py" stops "$raw" "$sink_rate" "$speed" "$lead" | xargs)
    printf '%-16s pause after the marker: %s ms\n' "$rate Hz $speed×" "$errors"
    check "$rate Hz $speed×: two pauses, each within 30 ms after its marker ($errors ms)" \
      awk -v e="$errors" 'BEGIN { n = split(e, v, " "); if (n != 2) exit 1;
        for (i = 1; i <= n; i++) if (v[i] < -2 || v[i] > 30) exit 1 }'
  done
  quit_with ctrl+q
  session_stop --logs-to "$out"
}

session 48000
session 44100
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
