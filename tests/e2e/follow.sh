#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The metronome following a band, heard on a real sound server: a General MIDI band (a kick on
# every beat, a held bass, the tempo gliding 8 % over the song) rendered by fluidsynth, opened in
# the real program, which finds its beats itself; then, with the metronome on and following the
# track, the sink is recorded at 0.6×, 1.0× and 1.5× and transposed, in both stretch qualities,
# across a seek and through the seams of a loop of two bars, at 48 kHz and at 44.1 kHz, and each
# click is measured against the kick heard with it.
#
# Usage: tests/e2e/follow.sh [path/to/lentara]   (default: build/release/Lentara/lentara)
# Prints one line per take (median and 95th percentile of |click − kick| in ms, clicks missing,
# clicks extra, signed median) and exits non-zero when a take misses its bounds: median ≤ 10 ms,
# 95th percentile ≤ 20 ms, nothing missing or extra.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
binary=$(realpath "${1:-build/release/Lentara/lentara}")
out=$root/build/e2e-follow
rm -rf "$out"
mkdir -p "$out"
follow=(python3 "$root/tests/e2e/follow.py")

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
# take name seconds [keys-after-half...]: records the sink, with the keys pressed halfway, and
# checks the clicks against the kicks.
take() {
  local name=$1 seconds=$2
  shift 2
  local raw=$work/$name.raw
  timeout "$seconds" parecord -d "$sink.monitor" --raw --format=s16le --rate="$sink_rate" \
    --channels=1 --latency-msec=10 "$raw" 2>/dev/null &
  local recorder=$!
  if [ $# -gt 0 ]; then
    sleep "$(awk -v s="$seconds" 'BEGIN { print s / 2 }')"
    keys "$@"
  fi
  wait "$recorder"
  cp "$raw" "$out/"
  local format=(-t raw -r "$sink_rate" -e signed -b 16 -c 1)
  sox "${format[@]}" "$raw" "${format[@]}" "$work/kick.raw" sinc -150
  sox "${format[@]}" "$raw" "${format[@]}" "$work/click.raw" sinc 1000-2000
  "${follow[@]}" onsets "$work/kick.raw" "$sink_rate" >"$out/$name.kicks"
  "${follow[@]}" onsets "$work/click.raw" "$sink_rate" >"$out/$name.clicks"
  # The first and last beats of a take may be cut by its edges.
  local first last
  first=$(awk 'NR == 2' "$out/$name.kicks")
  last=$(tail -n 2 "$out/$name.kicks" | head -n 1)
  local result
  result=$("${follow[@]}" offsets "$out/$name.kicks" "$out/$name.clicks" "${first:-0}" "${last:-0}")
  read -r median p95 missing extra signed <<<"$result"
  printf '%-28s median %6s ms  p95 %6s ms  missing %s  extra %s  (click − kick %s ms, %s kicks)\n' \
    "$name" "$median" "$p95" "$missing" "$extra" "$signed" "$(wc -l <"$out/$name.kicks")"
  check "$name: clicks on the band's beats (median $median ms, p95 $p95 ms, $missing missing, $extra extra)" \
    awk -v m="$median" -v p="$p95" -v a="$missing" -v b="$extra" \
    'BEGIN { exit !(m <= 10 && p <= 20 && a == 0 && b == 0) }'
}

# session rate: one sound server at `rate`, the band, and every take in both qualities.
session() {
  local rate=$1
  session_start --name follow --rate "$rate" || exit 1
  work=$session_dir
  mkdir -p "$work/music"
  python3 "$root/tests/e2e/groove.py" "$work/band.mid" 100 40 108 >"$work/beats.txt"
  fluidsynth -ni -g 0.8 -r 44100 -F "$work/music/band.wav" /usr/share/sounds/sf2/FluidR3_GM.sf2 \
    "$work/band.mid" >/dev/null 2>&1
  local first=yes quality
  for quality in voice music; do
    # "voice" is the default; the first launch makes the settings that the second one changes.
    [ $first = yes ] ||
      sqlite3 "$settings_db" "INSERT OR REPLACE INTO preferences VALUES ('pitchAlgorithm', 'text', '$quality');"
    launch "$work/music/band.wav" || { bad "the program starts at $rate Hz"; return; }
    # The analysis runs once the file is ready; a minute of music takes well under two seconds.
    sleep 4
    keys m
    if [ $first = yes ]; then keys shift+m; first=no; fi
    keys ctrl+j
    sleep 0.3
    xdotool type --delay 40 "0:08"
    keys Return
    await 5 status_is Playing
    local tag="${rate} Hz $quality"
    set_rate 0.6
    sleep 1
    take "$tag 0.6×" 8
    set_rate 1
    sleep 1
    take "$tag 1.0×" 6
    set_rate 1.5
    sleep 1
    take "$tag 1.5×" 6
    set_rate 1
    keys ctrl+Up ctrl+Up
    sleep 1
    take "$tag 1.0× +2" 6
    keys ctrl+backslash
    sleep 0.5
    if [ "$quality" = voice ]; then
      keys ctrl+j
      sleep 0.3
      xdotool type --delay 40 "0:10"
      keys Return
      sleep 1
      take "$tag seek" 8 Left
      # Two bars looped: every pass's clicks, none lost or doubled where B turns back to A.
      keys ctrl+j
      sleep 0.3
      xdotool type --delay 40 "bars 9-10"
      keys Return
      sleep 1
      take "$tag loop" 12
    fi
    quit_with ctrl+q
  done
  session_stop --logs-to "$out"
}

session 48000
session 44100
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
