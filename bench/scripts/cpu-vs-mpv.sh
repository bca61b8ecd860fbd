#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# CPU per second of playback: the program (its window on an X display) against mpv without a
# window, one after the other on the same generated one-minute MP3 through the same PulseAudio
# sink: at 1.0×, and at 0.75× in each quality against mpv's matching filter ("voice" against
# scaletempo2, "music" against rubberband). Prints both figures and their ratio (target ≤ 1.00).
#
# Usage: bench/scripts/cpu-vs-mpv.sh [seconds measured per run, default 20] [rounds, default 2]
# Needs mpv and ffmpeg (apt-get install mpv ffmpeg). Builds build/release unless LENTARA_BINARY
# names a program.
source "$(dirname "$0")/session.sh"
seconds=${1:-20}
rounds=${2:-2}
for tool in mpv ffmpeg; do
  command -v $tool >/dev/null || { echo "needs $tool (apt-get install mpv ffmpeg)" >&2; exit 1; }
done

# Music-like: a chord, a plucked line and noise bursts, so that both stretchers do real work.
song=$work/song.mp3
sox -n -r 44100 -c 2 "$work/chord.wav" synth 60 sine 220 sine 277 sine 330 vol 0.2
sox -n -r 44100 -c 2 "$work/pluck.wav" synth 0.25 pluck 440 pluck 660 vol 0.3 repeat 239
sox -n -r 44100 -c 2 "$work/noise.wav" synth 0.05 pinknoise vol 0.2 pad 0 0.45 repeat 119
sox -m "$work/chord.wav" "$work/pluck.wav" "$work/noise.wav" "$work/song.wav"
ffmpeg -loglevel error -i "$work/song.wav" -codec:a libmp3lame -q:a 2 "$song"

# The settings database exists once the program has run; the quality is set in it before each run.
launch_app || { echo "the program did not start" >&2; exit 1; }
quit_app

lentara_run() {
  local speed=$1 quality=$2
  sqlite3 "$settings_db" "INSERT OR REPLACE INTO preferences VALUES ('pitchAlgorithm', 'text', '$quality');
    DELETE FROM preferences WHERE key = 'recentAudioFiles';"
  launch_app "$song" || return 1
  await 10 bash -c '[ -n "$(dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.lentara /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:Metadata 2>/dev/null | grep xesam:title)" ]'
  mpris_call Play
  mpris_set_rate "$speed"
  sleep 3
  usage "$app_pid" "$seconds" | awk '{ print $2 }'
  quit_app
}
mpv_run() {
  local speed=$1 filter=$2
  local args=(--no-config --no-video --no-terminal --ao=pulse --speed="$speed")
  [ -n "$filter" ] && args+=(--af="$filter")
  mpv "${args[@]}" "$song" &
  local pid=$!
  sleep 3
  usage "$pid" "$seconds" | awk '{ print $2 }'
  stop_pid "$pid"
  wait "$pid" 2>/dev/null
}

printf '%-30s %12s %12s %8s\n' case "Lentara %" "mpv %" ratio
result=0
while read -r name speed quality filter; do
  [ "$filter" = - ] && filter=
  ours=0 theirs=0
  for _ in $(seq "$rounds"); do
    a=$(lentara_run "$speed" "$quality") || { echo "the program did not start" >&2; exit 1; }
    b=$(mpv_run "$speed" "$filter")
    ours=$(awk -v s="$ours" -v x="$a" 'BEGIN { print s + x }')
    theirs=$(awk -v s="$theirs" -v x="$b" 'BEGIN { print s + x }')
  done
  line=$(awk -v a="$ours" -v b="$theirs" -v n="$rounds" -v name="$name" \
    'BEGIN { printf "%-30s %12.2f %12.2f %8.2f", name, a / n, b / n, (b > 0 ? a / b : 0) }')
  echo "$line"
  awk -v a="$ours" -v b="$theirs" 'BEGIN { exit !(a <= b) }' || result=1
done <<'CASES'
1.0× 1.0 voice -
0.75×-voice-vs-scaletempo2 0.75 voice scaletempo2
0.75×-music-vs-rubberband 0.75 music rubberband
CASES
exit $result
