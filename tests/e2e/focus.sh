#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The focus heard on a real sound server: the generated mix of tests/e2e/focusmix.py (a spoken
# voice and a bass in the centre, a guitar hard left, a flute hard right) opened in the real
# program; the sink recorded in stereo with the full mix, then with Without Centre chosen by F
# (three presses), and what is left of the voice and of the sides measured on each take; the
# program quit and started again on the same file, which comes back without its centre; and a
# steady mix of tones recorded while the focus is switched every few tenths of a second, with
# no step at a switch beyond the sound's own.
#
# Usage: tests/e2e/focus.sh [path/to/lentara]   (default: build/release/Lentara/lentara)
# Prints one line per check and exits non-zero when one fails: with the full mix the voice and
# the sides at their level (within 1 dB); Without Centre takes the voice 25 dB down or more and
# the sides lose at most 1 dB; the same after the restart; no click when switching.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
binary=$(realpath "${1:-build/release/Lentara/lentara}")
out=$root/build/e2e-focus
rm -rf "$out"
mkdir -p "$out"
# The analysers need NumPy, which Debian's own Python has.
analyse=(/usr/bin/python3 "$root/tests/e2e/focus.py")

source "$root/scripts/session.sh"
source "$root/tests/e2e/drive.sh"
cleanup() {
  [ -n "$app_pid" ] && stop_pid "$app_pid"
  session_stop --logs-to "$out"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

rate=48000
session_start --name focus --rate $rate || exit 1
work=$session_dir
mkdir -p "$work/music"
/usr/bin/python3 "$root/tests/e2e/focusmix.py" "$work" $rate 24 || {
  bad "the mix renders"
  exit 1
}
mix="$work/music/focus mix.wav"
cp "$work/mix.wav" "$mix"
cp "$work/tones.wav" "$work/music/tones.wav"

# record seconds name: the sink's monitor in stereo at the sink's rate.
record() {
  timeout "$1" parecord -d "$sink.monitor" --raw --format=s16le --rate=$rate --channels=2 \
    --latency-msec=10 "$work/$2.raw" 2>/dev/null
  cp "$work/$2.raw" "$out/"
}
# jump_to time: the jump field, and play from there.
jump_to() {
  keys ctrl+j
  sleep 0.3
  xdotool type --delay 40 "$1"
  keys Return
}
# The focus remembered in the file's record is `1`.
focus_saved_is() {
  [ "$(sqlite3 "$settings_db" "SELECT value FROM preferences WHERE key = 'recentAudioFiles'" |
    /usr/bin/python3 -c 'import json, sys; print(" ".join(r.get("focus", "fullMix") for r in json.load(sys.stdin)))')" = "$1" ]
}
position_near() { near "$(position)" "$1" 0.5; }
# parts_check name what-voice test-voice what-sides test-sides: measures the take (the voice
# against the sides in `v`, the sides in `s`) and checks both figures.
parts_check() {
  local name=$1 result voice sides against
  result=$("${analyse[@]}" parts "$work/$name.raw" "$work" $rate)
  read -r voice sides against <<<"$result"
  printf '%-24s voice %6s dB  sides %6s dB  voice against the sides %6s dB\n' "$name" "$voice" \
    "$sides" "$against"
  check "$name: the voice $2 ($against dB against the sides)" \
    awk -v v="${against:-0}" "BEGIN { exit !($3) }"
  check "$name: the sides $4 ($sides dB)" awk -v s="${sides:--99}" "BEGIN { exit !($5) }"
}

launch "$mix" || { bad "the program starts"; exit 1; }
sleep 1
jump_to 0:02
check "the mix plays" await 5 status_is Playing
sleep 0.5
record 10 fullmix
parts_check fullmix "is all there" "v >= -1 && v <= 1" "are all there" "s >= -1 && s <= 1"

# F three times: Bass, Centre, Without Centre.
keys f f f
check "Without Centre is remembered for the file" await 3 focus_saved_is withoutCentre
jump_to 0:02
sleep 0.5
record 10 without-centre
parts_check without-centre "is 25 dB down or more" "v <= -25" "lose at most 1 dB" "s >= -1"

quit_with ctrl+q
check "the program quits" [ "$quit_status" = 0 ]
launch "$mix" || { bad "the program starts again"; exit 1; }
sleep 1
jump_to 0:02
check "the mix plays again from 0:02" await 5 position_near 2.3
sleep 0.5
record 6 after-restart
parts_check after-restart "is still 25 dB down or more" "v <= -25" "lose at most 1 dB" "s >= -1"

# Switching while the tones play: F every 0.3 to 0.6 s, round the modes twice, and back.
# A second launch hands its file to the running program and ends.
"$binary" "$work/music/tones.wav" >>"$work/lentara.log" 2>&1 &
check "the tones open" await 10 title_is tones.wav
keys shift+f
keys space
check "the tones play" await 5 status_is Playing
sleep 0.5
record 9 switching &
recorder=$!
sleep 1
for pause in 0.4 0.3 0.55 0.35 0.6 0.45 0.3 0.5 0.4 0.35; do
  keys f
  sleep "$pause"
done
keys shift+f
wait "$recorder"
read -r worst over <<<"$("${analyse[@]}" clicks "$work/switching.raw" $rate)"
printf '%-24s worst step %s of the sound'"'"'s own around it, %s windows over 1.05\n' switching "$worst" "$over"
check "switching makes no step beyond the sound's own (worst $worst, $over windows over)" \
  [ "$over" -eq 0 ]

quit_with ctrl+q
session_stop --logs-to "$out"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
