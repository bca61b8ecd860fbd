#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How much the program costs when it does nothing: wake-ups a second of the whole process (all
# threads) and CPU in % of one core, over 10 s, with no file open and with a file open and paused.
# Targets: under 5 wake-ups a second and under 0.1 % of a core in both states.
#
# Usage: bench/scripts/idle.sh [seconds, default 10]
# Builds build/release unless LENTARA_BINARY names a program.
source "$(dirname "$0")/session.sh"
seconds=${1:-10}
sox -n -r 44100 -c 2 "$work/paused.wav" synth 120 sine 440 vol 0.3

report() {
  local state=$1 figures
  figures=$(usage "$app_pid" "$seconds")
  read -r rate cpu <<<"$figures"
  local verdict=ok
  awk -v r="$rate" -v c="$cpu" 'BEGIN { exit !(r < 5 && c < 0.1) }' || verdict=OVER
  printf '%-22s %8.1f wake-ups/s %8.3f %% of a core   %s\n' "$state" "$rate" "$cpu" "$verdict"
  [ "$verdict" = ok ]
}

result=0
launch_app || { echo "the program did not start" >&2; exit 1; }
sleep 3 # the start's own work settles
report "no file" || result=1
quit_app

launch_app "$work/paused.wav" || { echo "the program did not start" >&2; exit 1; }
await 10 bash -c '[ -n "$(dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.lentara /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:Metadata 2>/dev/null | grep xesam:title)" ]'
mpris_call Play
sleep 2
mpris_call Pause
await 5 bash -c '[ "$(dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.lentara /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:PlaybackStatus 2>/dev/null | awk -F\" "/string/ { print \$2 }")" = Paused ]'
sleep 3 # the sound output closes after half a second of silence; the waveform finishes
report "a file open, paused" || result=1
quit_app
exit $result
