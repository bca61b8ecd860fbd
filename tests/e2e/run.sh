#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One script, as long as it is: every check runs against the one session and program it starts,
# in order, each leaving the state the next one expects.
# The real program on a real sound server and a real X display, driven with the keyboard the
# way a user drives it: it plays what it is given, skips, jumps, changes speed, saves where it
# stopped and resumes there; then it is abused (SIGKILL, files pulled from under it, its sound
# device taken away, broken settings, a long run of hammered keys) and must neither crash nor
# lose what it had saved.
#
# Usage: tests/e2e/run.sh [soak seconds]      (default 60; LENTARA_E2E_SOAK does the same)
# It builds the program in build/release (LENTARA_E2E_BUILD_DIR elsewhere) unless
# LENTARA_E2E_BINARY names one. Screenshots, recordings and logs are kept in build/e2e/.
# Everything it starts — PulseAudio, Xvfb, a session bus, the program — is its own, stopped by
# PID at the end. Ends with the retries and skips counted and named, then "N passed, M failed,
# S skipped", and exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

soak_seconds=${1:-${LENTARA_E2E_SOAK:-60}}
build_dir=${LENTARA_E2E_BUILD_DIR:-build/release}
if [ -n "${LENTARA_E2E_BINARY:-}" ]; then
  binary=$(realpath "$LENTARA_E2E_BINARY")
else
  LENTARA_BUILD_DIR=$build_dir scripts/build.sh release >/dev/null || {
    echo "e2e: the release build failed" >&2
    exit 1
  }
  binary=$root/$build_dir/Lentara/lentara
fi
# The metronome's renderer as a tool, to compare what is heard with what the program renders.
tool_dir=${LENTARA_E2E_TOOL_DIR:-$root/$build_dir/bench/tools}
if [ ! -x "$tool_dir/metronome_wav" ]; then
  { [ -f "$root/$build_dir/CMakeCache.txt" ] || LENTARA_BUILD_DIR=$build_dir scripts/build.sh release; } >/dev/null &&
    cmake --build "$root/$build_dir" --target metronome_wav >/dev/null || {
    echo "e2e: the metronome renderer tool did not build" >&2
    exit 1
  }
fi

out=$root/build/e2e
rm -rf "$out"
mkdir -p "$out"
analyze=(python3 "$root/tests/e2e/analyze.py")

# A check that cannot be made on this run: said, counted and named in the summary.
skipped=0
skipped_names=()
skip() {
  skipped=$((skipped + 1))
  skipped_names+=("$1")
  echo "skip  $1${2:+: $2}"
}

source "$root/scripts/session.sh"
source "$root/tests/e2e/drive.sh"
cleanup() {
  [ -n "$app_pid" ] && stop_pid "$app_pid"
  # The peer's player and reader, when one is running (see peer_start).
  [ -n "${peer_play:-}" ] && kill "$peer_play" 2>/dev/null
  [ -n "${peer_reader:-}" ] && kill "$peer_reader" 2>/dev/null
  session_stop --logs-to "$out"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---------------------------------------------------------------------------------------------
# The machine: scratch home, session bus, sound server on the null sink "e2e" at 48 kHz, display.

session_start --name e2e || exit 1
work=$session_dir

# The peer: paplay playing beside the program on a second null sink. A take of ours that fails
# its check is listened to again only when the peer's take of the same stretch failed as well:
# then the machine stalled the sound server, which no program could have helped. Only the
# retake is judged; every retry is counted and named in the summary.
peer_sink=peer
peer_module=
peer_reader=
peer_play=
peer_sink_up() {
  session_add_sink $peer_sink 48000
  peer_module=$session_module
  peer_reader=$session_listener
  # New streams go to our sink, never to the peer's, whichever the server would pick.
  pactl set-default-sink $sink
}
peer_sink_down() {
  session_remove_sink "$peer_module" "$peer_reader"
  peer_reader=
}
# peer_start file: the peer plays the file from now on; peer_stop ends it.
peer_start() {
  paplay -d $peer_sink --latency-msec=21 "$1" 2>>"$work/paplay.log" &
  peer_play=$!
}
peer_stop() {
  [ -n "$peer_play" ] || return 0
  kill "$peer_play" 2>/dev/null
  wait "$peer_play" 2>/dev/null
  peer_play=
}
retried=0
retried_names=()
# retry_if_peer_slipped what peer-verdict: our take of `what` failed its check. With the
# peer's take of the same stretch failed too ("slipped"), counts a retry and returns 0;
# otherwise the fault is the program's alone and there is no retry.
retry_if_peer_slipped() {
  if [ "$2" != slipped ]; then
    echo "      the peer played the same stretch cleanly: no retry"
    return 1
  fi
  retried=$((retried + 1))
  retried_names+=("$1")
  echo "      the peer slipped in the same stretch: the machine stalled; listening again"
}
peer_sink_up

# ---------------------------------------------------------------------------------------------
# The recording: a minute of a steady 440 Hz tone with a click every half second, 2 kHz in the
# first half minute and 2.5 kHz in the second, so that what is heard tells where it plays.

rate=44100
sox -n -r $rate -c 2 "$work/click-a.wav" synth 0.03 sine 2000 pad 0 0.47
sox -n -r $rate -c 2 "$work/click-b.wav" synth 0.03 sine 2500 pad 0 0.47
sox "$work/click-a.wav" "$work/clicks-a.wav" repeat 59
sox "$work/click-b.wav" "$work/clicks-b.wav" repeat 59
sox "$work/clicks-a.wav" "$work/clicks-b.wav" "$work/clicks.wav"
sox -n -r $rate -c 2 "$work/tone.wav" synth 60 sine 440 vol 0.3
mkdir -p "$work/music"
song="$work/music/practice take.wav"
sox -m "$work/tone.wav" "$work/clicks.wav" "$song"
song_name=$(basename "$song")

# ---------------------------------------------------------------------------------------------
# Driving and observing the program.

# [ and ] change the speed by the default step.
speed_step=0.05
# presses_to speed: how many presses of [ (or ]) take the speed shown to `speed`.
presses_to() {
  awk -v from="$(speed)" -v to="$1" -v step=$speed_step \
    'BEGIN { n = (from - to) / step; if (n < 0) n = -n; printf "%d\n", n + 0.5 }'
}
# press_times count key: the key pressed exactly `count` times.
press_times() {
  local each=() i
  for ((i = 0; i < $1; i++)); do each+=("$2"); done
  [ "$1" -eq 0 ] || keys "${each[@]}"
}
# How close a click period at a speed other than 1× must come to the source's period over the
# speed: the stretchers place each burst within a few milliseconds, and a slope fitted over ten
# seconds of bursts averages that out.
speed_tolerance=0.2
shot() { import -window root "$out/$1.png" 2>/dev/null; }
# record seconds name [sink]: the sink's output (ours by default) as 16 kHz mono, 16-bit.
record() {
  timeout "$1" parecord -d "${3:-$sink}.monitor" --raw --format=s16le --rate=16000 --channels=1 \
    --latency-msec=10 "$work/$2.raw" 2>/dev/null
  cp "$work/$2.raw" "$out/$2.raw"
}
# record_both seconds name: record, with the peer's sink recorded meanwhile as peer-<name>.
record_both() {
  record "$1" "peer-$2" $peer_sink &
  local peer_take=$!
  record "$1" "$2"
  wait "$peer_take"
}
# gapless seconds: a longest silence of at most 5 ms (the analyser looks at 1 ms windows).
gapless() { awk -v s="$1" 'BEGIN { exit !(s <= 0.005) }'; }
# peer_verdict check...: "clean" when the check of the peer's take passes, else "slipped"; what
# the check prints goes to the log.
peer_verdict() { if "$@" >&2; then echo clean; else echo slipped; fi; }
within_percent() { awk -v a="$1" -v b="$2" -v p="$3" 'BEGIN { x = a - b; if (x < 0) x = -x; exit !(x <= b * p / 100) }'; }
saved_json() { sqlite3 "$settings_db" "SELECT value FROM preferences WHERE key = 'recentAudioFiles'" 2>/dev/null; }
# The saved position of a path, in seconds.
saved_position() {
  saved_json | python3 -c '
import json, sys
path = sys.argv[1]
for r in json.loads(sys.stdin.read() or "[]"):
    if r.get("path") == path:
        print("%.3f" % float(r.get("position", 0)))' "$1"
}
db_intact() { [ "$(sqlite3 "$settings_db" 'PRAGMA integrity_check' 2>/dev/null)" = ok ]; }

echo "e2e: $binary on $DISPLAY and $PULSE_SERVER"

# ---------------------------------------------------------------------------------------------
# Playing.

launch "$song"
check "the program starts with a window" alive
check "the window title becomes the file name" await 10 title_is "$song_name"
shot 01-opened

peer_start "$song"
keys space
check "Space plays" await 5 status_is Playing
sleep 0.5
record_both 3 playing
peer_stop
level=$("${analyze[@]}" level "$work/playing.raw" 16000)
tone=$("${analyze[@]}" peak "$work/playing.raw" 16000 400 480)
check "the sound server hears it (level $level)" awk -v l="$level" 'BEGIN { exit !(l > 0.05) }'
check "the tone is 440 Hz within 0.1 % (heard $tone Hz)" within_percent "$tone" 440 0.1
gaps=$("${analyze[@]}" period "$work/playing.raw" 16000 2000)
check "the clicks come every 0.5 s at 1× within 0.1 % (heard ${gaps} s)" within_percent "$gaps" 0.5 0.1
silence=$("${analyze[@]}" longest-silence "$work/playing.raw" 16000)
if ! gapless "$silence"; then
  echo "      a gap of ${silence} s"
  peer_silence=$("${analyze[@]}" longest-silence "$work/peer-playing.raw" 16000)
  if retry_if_peer_slipped "gap while playing" "$(peer_verdict gapless "$peer_silence")"; then
    record 3 playing-again
    silence=$("${analyze[@]}" longest-silence "$work/playing-again.raw" 16000)
  fi
fi
check "no gap over 5 ms while playing (longest ${silence} s)" gapless "$silence"
shot 02-playing

# Slower: the pitch stays, the material runs at 0.75 of real time.
presses=$(presses_to 0.75)
press_times "$presses" bracketleft
await 3 speed_is 0.75
check "[ pressed $presses times slows down to 0.75× (rate $(speed))" speed_is 0.75
sleep 0.5
# Ten seconds: the stretcher places each burst within a few milliseconds of its time, and the
# fitted period needs a dozen of them to come within 0.2 %.
record 10 slow
tone=$("${analyze[@]}" peak "$work/slow.raw" 16000 400 480)
check "at 0.75× the tone is still 440 Hz within 0.1 % (heard $tone Hz)" within_percent "$tone" 440 0.1
gaps=$("${analyze[@]}" period "$work/slow.raw" 16000 2000)
check "at 0.75× the clicks come every 0.6667 s within $speed_tolerance % (heard ${gaps} s)" \
  within_percent "$gaps" 0.66667 $speed_tolerance
keys backslash
check "\\ returns to 1×" await 3 speed_is 1

# Skipping and jumping, looked at while paused, where the position stands still: to the
# millisecond (what a player reads; the frames themselves are the unit tests' business).
keys space
await 3 status_is Paused
before=$(position)
keys Right
await 3 position_is_not "$before"
after=$(position)
check "Right skips ahead by 15 s ($before → $after)" \
  near "$(awk -v a="$after" -v b="$before" 'BEGIN { print a - b }')" 15 0.002
before=$after
keys Left
await 3 position_is_not "$before"
after=$(position)
check "Left skips back by 15 s ($before → $after)" \
  near "$(awk -v a="$after" -v b="$before" 'BEGIN { print b - a }')" 15 0.002
keys ctrl+j
sleep 0.2
xdotool type --delay 40 "0:30"
keys alt+Return
await 3 position_is_not "$after"
after=$(position)
check "Ctrl+J 0:30 Alt+Return jumps to 30 s ($after)" near "$after" 30 0.002
check "and stays paused" status_is Paused
keys ctrl+j
sleep 0.2
xdotool type --delay 40 "0:45"
jumped_at=$(date +%s.%N)
keys Return
jumped=no
await 3 status_is Playing && jumped=yes
check "Ctrl+J 0:45 Return jumps and plays ($(status))" [ $jumped = yes ]
# Otherwise the field may still hold the keyboard, and would take the keys below as text.
[ $jumped = yes ] || keys Escape
record 2 jumped
status_is Playing && keys space
await 3 status_is Paused
# At least the two seconds heard past 45 s, at most the time since Return.
after=$(position)
most=$(awk -v t="$jumped_at" -v now="$(date +%s.%N)" 'BEGIN { printf "%.3f", 45 + now - t }')
check "and it played on from 45 s (paused at $after, at most $most)" \
  awk -v p="$after" -v m="$most" 'BEGIN { exit !(p >= 47 && p <= m) }'
click=$("${analyze[@]}" peak "$work/jumped.raw" 16000 1900 2600)
check "what plays after the jump is the second half (clicks at $click Hz)" within_percent "$click" 2500 2
shot 03-jumped

# Metronome on and off, alone with the track paused: its beats at the saved 100 BPM, then quiet.
keys m
sleep 0.7
record 3 metronome
shot 04-metronome
level=$("${analyze[@]}" level "$work/metronome.raw" 16000)
beats=$("${analyze[@]}" period "$work/metronome.raw" 16000 0)
check "M starts the metronome (level $level)" awk -v l="$level" 'BEGIN { exit !(l > 0.005) }'
check "its beats come at 100 BPM within 0.1 % (every ${beats} s)" within_percent "$beats" 0.6 0.1
keys m
sleep 0.5
record 1 metronome-off
level=$("${analyze[@]}" level "$work/metronome-off.raw" 16000)
check "M again stops it (level $level)" awk -v l="$level" 'BEGIN { exit !(l < 0.001) }'
keys space
await 3 status_is Playing

# Quit saves the speed and the position; the next launch resumes there at that speed.
press_times "$(presses_to 0.9)" bracketleft
await 3 speed_is 0.9
keys space
await 3 status_is Paused
stopped_at=$(position)
quit_with ctrl+q
check "Ctrl+Q quits with status 0 (status $quit_status)" [ "$quit_status" = 0 ]
saved=$(saved_position "$song")
check "the position is saved where it stopped ($stopped_at → ${saved:-none})" near "${saved:-0}" "$stopped_at" 0.002
check "the settings database is intact" db_intact
stored_speed=$(sqlite3 "$settings_db" "SELECT value FROM preferences WHERE key = 'lastSpeed'" 2>/dev/null)
check "the speed is saved (${stored_speed:-none})" near "${stored_speed:-0}" 0.9 0.001

launch "$song"
check "the next launch opens the file" await 10 title_is "$song_name"
resumed=$(position)
check "and resumes where it stopped (${saved:-none} → $resumed)" near "$resumed" "${saved:-0}" 0.002
check "at the saved speed ($(speed))" near "$(speed)" 0.9 0.001
keys backslash

# ---------------------------------------------------------------------------------------------
# Practice tools: the song transposed two semitones down and tuned 15 cents up at 0.8×, heard in
# tune in both qualities and kept with the file; a loop typed as a range, heard repeating.

# saved_member path member: that member of the file's stored record, as JSON.
saved_member() {
  saved_json | python3 -c '
import json, sys
for r in json.loads(sys.stdin.read() or "[]"):
    if r.get("path") == sys.argv[1]:
        print(json.dumps(r.get(sys.argv[2]), sort_keys=True))' "$1" "$2"
}
presses=$(presses_to 0.8)
press_times "$presses" bracketleft
await 3 speed_is 0.8
check "[ pressed $presses times slows down to 0.8× (rate $(speed))" speed_is 0.8
keys ctrl+Down ctrl+Down ctrl+shift+Up ctrl+shift+Up ctrl+shift+Up space
await 3 status_is Playing
sleep 0.5
record 10 transposed-voice
# 440 Hz × 2^(−185/1200)
transposed=395.38
tone=$("${analyze[@]}" peak "$work/transposed-voice.raw" 16000 350 430)
check "at 0.8×, −2 semitones +15 cents, \"voice\" plays the tone at $transposed Hz (heard $tone Hz)" \
  within_percent "$tone" "$transposed" 0.1
gaps=$("${analyze[@]}" period "$work/transposed-voice.raw" 16000 2000)
check "and the clicks still come every 0.625 s within $speed_tolerance % (heard ${gaps} s)" \
  within_percent "$gaps" 0.625 $speed_tolerance
keys space
await 3 status_is Paused
quit_with ctrl+q
pitch_saved=$(saved_member "$song" pitch)
same_json() { python3 -c 'import json, sys; sys.exit(json.loads(sys.argv[1] or "null") != json.loads(sys.argv[2]))' "$1" "$2"; }
check "the offset is kept with the file (${pitch_saved:-none})" \
  same_json "$pitch_saved" '{"cents": 15, "semitones": -2}'
sqlite3 "$settings_db" "INSERT OR REPLACE INTO preferences VALUES ('pitchAlgorithm', 'text', 'music');"
launch "$song"
await 10 title_is "$song_name"
keys space
await 3 status_is Playing
sleep 0.5
record 3 transposed-music
tone=$("${analyze[@]}" peak "$work/transposed-music.raw" 16000 350 430)
check "opened again in \"music\", the same offset plays the tone at $transposed Hz (heard $tone Hz)" \
  within_percent "$tone" "$transposed" 0.1
keys ctrl+backslash backslash
sleep 0.3
record 2 untransposed
tone=$("${analyze[@]}" peak "$work/untransposed.raw" 16000 400 480)
check "Ctrl+\\ returns to normal pitch (heard $tone Hz)" within_percent "$tone" 440 0.1

# The loop 0:28–0:32 spans the change from 2 kHz to 2.5 kHz clicks at 0:30: heard as a loop,
# the 2 kHz clicks come back after the 2.5 kHz ones.
keys ctrl+j
sleep 0.2
xdotool type --delay 40 "0:28-0:32"
peer_start "$song"
keys Return
sleep 0.3
record_both 9 looping
peer_stop
positions=()
for _ in 1 2 3; do
  positions+=("$(position)")
  sleep 0.4
done
heard=$("${analyze[@]}" bands "$work/looping.raw" 16000 2000 2500 0.5 | tr -s 'ab-')
check "a range typed in the jump field plays as a loop (heard ${heard})" \
  bash -c "[[ '$heard' == *ba* ]] && [[ '$heard' != *-* ]]"
# Within 5 ms of its ends: the seam's crossfade reaches that far before the start.
check "and the position stays in it (${positions[*]})" \
  awk -v p="${positions[*]}" 'BEGIN { n = split(p, a, " "); for (i = 1; i <= n; i++) if (a[i] < 27.995 || a[i] > 32) exit 1 }'
silence=$("${analyze[@]}" longest-silence "$work/looping.raw" 16000)
if ! gapless "$silence"; then
  echo "      a gap of ${silence} s"
  peer_silence=$("${analyze[@]}" longest-silence "$work/peer-looping.raw" 16000)
  if retry_if_peer_slipped "gap at the loop's seams" "$(peer_verdict gapless "$peer_silence")"; then
    record 9 looping-again
    silence=$("${analyze[@]}" longest-silence "$work/looping-again.raw" 16000)
  fi
fi
check "with no gap over 5 ms at its seams (longest ${silence} s)" gapless "$silence"
shot 05-looping
keys space
await 3 status_is Paused
quit_with ctrl+q
loop_saved=$(saved_member "$song" loop)
check "the loop is kept with the file (${loop_saved:-none})" \
  same_json "$loop_saved" '{"enabled": true, "end": 32, "start": 28}'
sqlite3 "$settings_db" "INSERT OR REPLACE INTO preferences VALUES ('pitchAlgorithm', 'text', 'voice');"
launch "$song"
await 10 title_is "$song_name"
loop_status() { mpris_get LoopStatus | awk -F'"' '/string/ { print $2 }'; }
loop_status_is() { [ "$(loop_status)" = "$1" ]; }
await 5 loop_status_is Track
check "and comes back on the next launch (LoopStatus $(loop_status))" loop_status_is Track
keys shift+l
await 3 loop_status_is None
check "Shift+L clears it (LoopStatus $(loop_status))" loop_status_is None

# ---------------------------------------------------------------------------------------------
# Timing to the sample: a minute of playback and a minute of metronome, with the machine idle
# and again with two busy processes at low priority beside it. Not one sample may be dropped or
# added. The peer plays the same material on its sink at the same time, so that a fault of the
# machine can be told from one of ours.

quit_with ctrl+q
timing=(/usr/bin/python3 "$root/tests/e2e/timing.py")
# Long enough for a minute, its retake and the time between them.
"${timing[@]}" clicks "$work/music/clicks.wav" 140
metronome_dir=$work/metronome
mkdir -p "$metronome_dir"
"$tool_dir/metronome_wav" 100 48000 "$metronome_dir" >/dev/null
sox "$metronome_dir/rock.wav" -b 16 "$work/rock-minute.wav" repeat 40
sqlite3 "$settings_db" "INSERT OR REPLACE INTO preferences VALUES ('metronomePattern', 'text', 'rock');
  INSERT OR REPLACE INTO preferences VALUES ('metronomeVolume', 'real', 0.8);
  INSERT OR REPLACE INTO preferences VALUES ('metronomeTempo', 'integer', 100);"
# record_at rate seconds sink name: the sink's output at `rate`, mono, 16-bit.
record_at() {
  timeout "$2" parecord -d "$3.monitor" --raw --format=s16le --rate="$1" --channels=1 \
    --latency-msec=50 "$work/$4.raw" 2>/dev/null
  cp "$work/$4.raw" "$out/$4.raw"
}
# record_with_peer rate seconds sink name: record_at, with the peer's sink recorded at 48 kHz
# meanwhile as peer-<name>.
record_with_peer() {
  record_at 48000 "$2" $peer_sink "peer-$4" &
  local peer_take=$!
  record_at "$@"
  wait "$peer_take"
}
# exact_clicks name [rate] [clicks]: at least `clicks` clicks (55), each one second of `rate`
# (48 kHz) after the last within 3 samples.
exact_clicks() {
  local rate=${2:-48000} least=${3:-55} result
  result=$("${timing[@]}" intervals "$work/$1.raw" "$rate" "$rate" | tee "$work/$1.txt" | tail -n 1)
  echo "      $1: $result"
  awk -v r="$result" -v least="$least" 'BEGIN { split(r, f, " "); exit !(f[2] >= least && f[4] <= 3) }'
}
# exact_loop name gain [loop] [blocks]: the recording follows the rendered loop (rock at 100 BPM
# and 48 kHz) for at least `blocks` blocks (1000) without a sample missing or added.
exact_loop() {
  local loop=${3:-$metronome_dir/rock.wav} least=${4:-1000} result
  result=$("${timing[@]}" loop "$work/$1.raw" "$loop" "$2" | tee "$work/$1.txt" | tail -n 1)
  echo "      $1: $result"
  awk -v r="$result" -v least="$least" \
    'BEGIN { split(r, f, " "); exit !(f[2] >= least && f[4] == 0 && f[6] <= 0.0002) }'
}
# slips name: a failed take's summary and the first places where it left its timeline.
slips() {
  echo "      $1: $(tail -n 1 "$work/$1.txt")"
  grep -E "interval|slip|nowhere" "$work/$1.txt" | head -n 5 | sed 's/^/        /'
}
hogs=()
for load in idle loaded; do
  if [ "$load" = loaded ]; then
    for _ in 1 2; do
      nice -n 19 sh -c 'while :; do :; done' &
      hogs+=($!)
    done
  fi
  launch "$work/music/clicks.wav"
  await 10 title_is clicks.wav
  keys space
  await 5 status_is Playing
  peer_start "$work/music/clicks.wav"
  sleep 1
  record_with_peer 48000 62 $sink "clicks-$load"
  peer_stop
  clicks_take="clicks-$load"
  if ! exact_clicks "$clicks_take" >/dev/null; then
    slips "$clicks_take"
    if retry_if_peer_slipped "minute of playback ($load)" \
      "$(peer_verdict exact_clicks "peer-clicks-$load")"; then
      clicks_take="clicks-$load-again"
      record_at 48000 62 $sink "$clicks_take"
    fi
  fi
  check "a minute of playback ($load): every click exactly one second apart" exact_clicks "$clicks_take"
  keys space
  await 3 status_is Paused
  sleep 0.5
  keys m
  peer_start "$work/rock-minute.wav"
  sleep 1
  record_with_peer 48000 62 $sink "metronome-$load"
  peer_stop
  metronome_take="metronome-$load"
  if ! exact_loop "$metronome_take" 0.8 >/dev/null; then
    slips "$metronome_take"
    if retry_if_peer_slipped "minute of the metronome ($load)" \
      "$(peer_verdict exact_loop "peer-metronome-$load" 1 "$metronome_dir/rock.wav")"; then
      metronome_take="metronome-$load-again"
      record_at 48000 62 $sink "$metronome_take"
    fi
  fi
  check "a minute of the metronome ($load): the rendered loop, not a sample missing or added" \
    exact_loop "$metronome_take" 0.8
  keys m
  quit_with ctrl+q
done
for hog in "${hogs[@]}"; do kill "$hog" 2>/dev/null; done

# ---------------------------------------------------------------------------------------------
# A device at 44.1 kHz: started while the default sink runs at 44 100 Hz, the program plays at
# the device's rate from the first track of the session on. Its metronome is the loop rendered at
# 44.1 kHz, sample for sample; a 48 kHz file's clicks come every 44 100 frames, and its 440 Hz
# tone is heard at 440 Hz (played at the wrong rate: 48 000 frames apart, and 404 Hz).

sink44=e2e44
"${timing[@]}" clicks "$work/music/ticks 48k.wav" 40 48000 440
metronome44_dir=$work/metronome44
mkdir -p "$metronome44_dir"
"$tool_dir/metronome_wav" 100 44100 "$metronome44_dir" >/dev/null
session_add_sink $sink44 44100
module44=$session_module
reader44=$session_listener
pactl set-default-sink $sink44
launch "$work/music/ticks 48k.wav"
check "on a 44.1 kHz device the program opens a 48 kHz file" await 10 title_is "ticks 48k.wav"
# The metronome first, with the track loaded and paused.
keys m
peer_start "$work/music/clicks.wav"
sleep 1
record_with_peer 44100 7 $sink44 metronome-44k
peer_stop
metronome_take=metronome-44k
if ! exact_loop $metronome_take 0.8 "$metronome44_dir/rock.wav" 100 >/dev/null; then
  slips $metronome_take
  if retry_if_peer_slipped "metronome at 44.1 kHz" \
    "$(peer_verdict exact_clicks peer-metronome-44k 48000 5)"; then
    metronome_take=metronome-44k-again
    record_at 44100 7 $sink44 $metronome_take
  fi
fi
check "at 44.1 kHz the metronome plays its loop rendered at 44.1 kHz and 100 BPM, sample for sample" \
  exact_loop $metronome_take 0.8 "$metronome44_dir/rock.wav" 100
keys m
keys space
await 5 status_is Playing
peer_start "$work/music/clicks.wav"
sleep 1
record_with_peer 44100 9 $sink44 ticks-44k
peer_stop
ticks_take=ticks-44k
if ! exact_clicks $ticks_take 44100 7 >/dev/null; then
  slips $ticks_take
  if retry_if_peer_slipped "clicks at 44.1 kHz" "$(peer_verdict exact_clicks peer-ticks-44k 48000 7)"; then
    ticks_take=ticks-44k-again
    record_at 44100 9 $sink44 $ticks_take
  fi
fi
check "at 44.1 kHz the 48 kHz file's clicks come every 44 100 frames" exact_clicks $ticks_take 44100 7
sox -t raw -r 44100 -e signed -b 16 -c 1 "$work/$ticks_take.raw" -t raw -r 16000 "$work/ticks-44k-16k.raw"
tone=$("${analyze[@]}" peak "$work/ticks-44k-16k.raw" 16000 380 480)
check "and its 440 Hz tone is heard at 440 Hz within 0.1 % (heard $tone Hz)" within_percent "$tone" 440 0.1
quit_with ctrl+q
session_remove_sink "$module44" "$reader44"
pactl set-default-sink $sink

# The faults below take the only sink away; the peer's would catch the program's stream.
peer_sink_down
sqlite3 "$settings_db" "INSERT OR REPLACE INTO preferences VALUES ('metronomePattern', 'text', 'click-4-4');"
launch "$song"
await 10 title_is "$song_name"

# ---------------------------------------------------------------------------------------------
# Faults.

# SIGKILL while playing: what was saved is kept, the database opens without repair.
keys space
await 5 status_is Playing
sleep 3
killed_at=$(position)
kill -9 "$app_pid"
wait "$app_pid" 2>/dev/null
app_pid=
check "the settings database is intact after SIGKILL" db_intact
saved=$(saved_position "$song")
check "the file is still listed after SIGKILL" [ -n "$saved" ]
check "its saved position is within 20 s of where it was killed (${saved:-none} vs $killed_at)" near "${saved:-0}" "$killed_at" 20
launch "$song"
check "it starts again after SIGKILL" await 10 title_is "$song_name"
resumed=$(position)
check "and resumes within 20 s of the kill ($resumed vs $killed_at)" near "$resumed" "$killed_at" 20

# Files deleted and truncated under it.
cp "$song" "$work/music/doomed.wav"
cp "$song" "$work/music/cut short.wav"
launch_other() {
  # A second launch hands its file to the running program and ends.
  "$binary" "$1" >>"$work/lentara.log" 2>&1 &
  local second=$!
  await 15 bash -c "! kill -0 $second 2>/dev/null"
  wait "$second" 2>/dev/null
}
launch_other "$work/music/doomed.wav"
check "a second launch hands its file over" await 10 title_is "doomed.wav"
keys space
await 5 status_is Playing
rm "$work/music/doomed.wav"
check "a file deleted while it plays stops playing" await 5 bash -c "! dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.lentara /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:PlaybackStatus 2>/dev/null | grep -q Playing"
check "a file deleted while it plays does not crash the program" responsive
keys Right Right
sleep 1
check "nor does skipping through it" responsive
shot 05-deleted

launch_other "$work/music/cut short.wav"
check "another file opens after that" await 10 title_is "cut short.wav"
keys space
await 5 status_is Playing
truncate -s 200000 "$work/music/cut short.wav"
keys Right Right
check "a file truncated while it plays stops playing" await 5 bash -c "! dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.lentara /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:PlaybackStatus 2>/dev/null | grep -q Playing"
check "a file truncated while it plays does not crash the program" responsive
shot 06-truncated
launch_other "$song"
check "and the program opens another file afterwards" await 10 title_is "$song_name"

# The sound device taken away while playing, then given back.
keys space
await 5 status_is Playing
keys m
sleep 0.5
module=$(pactl list short modules | awk '/module-null-sink/ { print $1; exit }')
pactl unload-module "$module"
sleep 2
check "the sink unloaded while playing: no crash, no hang" responsive
first=$(position)
sleep 1
later=$(position)
state=$(status)
check "and the track pauses or fails rather than showing a frozen play ($state, $first → $later)" \
  bash -c "[ '$state' != Playing ] || ! awk -v a='$first' -v b='$later' 'BEGIN { exit !(a == b) }'"
shot 07-no-sink
keys space space m
sleep 1
check "keys still work without a sink" responsive
session_add_sink $sink "$sink_rate"
session_pids+=("$session_listener")
sleep 0.5
check "a sink back: still running" responsive
# The track may have failed meanwhile; opened again, it plays on the new sink.
launch_other "$song"
await 5 status_is Playing || keys space
check "the file opened again plays ($(status))" await 5 status_is Playing
sleep 0.5
record 2 sink-back
level=$("${analyze[@]}" level "$work/sink-back.raw" 16000)
check "and is heard on the new sink (level $level)" awk -v l="$level" 'BEGIN { exit !(l > 0.05) }'
shot 08-sink-back
quit_with ctrl+q
check "and it quits with status 0 (status $quit_status)" [ "$quit_status" = 0 ]

# ---------------------------------------------------------------------------------------------
# Soak: keys hammered while playing, files reopened now and then.

# The one-hour recording of the waveform check below is made meanwhile: it takes half a minute,
# and load does not matter to the soak.
long_song="$work/music/one hour.flac"
# A tone on the left, pink noise on the right: never silent, and not trivial to decode.
nice -n 10 sox -n -r $rate -c 2 "$long_song" synth 3600 sine 440 pinknoise vol 0.3 &
long_song_maker=$!
session_pids+=("$long_song_maker")

launch "$song"
keys space
await 5 status_is Playing
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$app_pid/status" 2>/dev/null; }
rss_before=$(rss)
# Each round goes back more than forward, so the track does not just run off its end.
soak_keys=(space Right bracketleft Left bracketright m equal minus shift+Right backslash
  shift+Left m space bracketright minus equal Left shift+Left f f shift+f)
end=$((SECONDS + soak_seconds))
i=0
while [ $SECONDS -lt $end ] && alive; do
  xdotool key "${soak_keys[$((i % ${#soak_keys[@]}))]}" 2>/dev/null
  i=$((i + 1))
  if [ $((i % 60)) -eq 0 ]; then
    if [ $((i % 120)) -eq 0 ]; then other=$song; else other="$work/music/practice take.wav"; fi
    "$binary" "$other" >>"$work/lentara.log" 2>&1 &
  fi
  sleep 0.1
done
rss_after=$(rss)
shot 09-soak
check "after ${soak_seconds} s of $i hammered keys the program is alive" alive
check "and answers" responsive
check "and its window title is readable ($(title))" [ -n "$(title)" ]
check "resident memory after the soak within 10 % of before (${rss_before:-?} → ${rss_after:-?} kB)" \
  within_percent "${rss_after:-0}" "${rss_before:-1}" 10
quit_with ctrl+q
check "and it quits with status 0 (status $quit_status)" [ "$quit_status" = 0 ]
check "the settings database is intact after the soak" db_intact

# ---------------------------------------------------------------------------------------------
# Broken settings at start: defaults, the broken file kept aside.

head -c 4096 /dev/urandom >"$settings_db"
rm -f "$settings_db-wal" "$settings_db-shm"
launch
check "a corrupt settings database: the program still starts" responsive
check "with a fresh database" db_intact
check "and the broken file kept aside" bash -c "ls '$XDG_CONFIG_HOME/Lentara' | grep -v '^settings.sqlite\(-wal\|-shm\)\?$' | grep -q ."
shot 10-corrupt-settings
quit_with ctrl+q
check "and it quits with status 0 (status $quit_status)" [ "$quit_status" = 0 ]

sqlite3 "$settings_db" "UPDATE preferences SET value = CAST('[{\"path\": 12, \"position\": \"x\"' AS BLOB) WHERE key = 'recentAudioFiles'; INSERT OR IGNORE INTO preferences VALUES ('recentAudioFiles', 'blob', CAST('[{' AS BLOB));"
launch "$song"
check "a corrupt recent-files record: the program still starts and opens the file" await 10 title_is "$song_name"
quit_with ctrl+q
check "and it quits with status 0 (status $quit_status)" [ "$quit_status" = 0 ]

# Two launches at once with different files: one program, one window, the files handed over.
cp "$song" "$work/music/first.wav"
cp "$song" "$work/music/second.wav"
"$binary" "$work/music/first.wav" >>"$work/lentara.log" 2>&1 &
one=$!
"$binary" "$work/music/second.wav" >>"$work/lentara.log" 2>&1 &
two=$!
# The launch that hands its file over ends, and the other lists both files as it opens them.
listed_both() { [ "$(saved_json | grep -o '"path":"[^"]*\(first\|second\).wav"' | wc -l)" -eq 2 ]; }
await 20 bash -c "! kill -0 $one 2>/dev/null || ! kill -0 $two 2>/dev/null"
await 20 listed_both
survivors=()
for pid in $one $two; do kill -0 "$pid" 2>/dev/null && survivors+=("$pid"); done
check "two launches at once leave one program (${#survivors[@]} running)" [ ${#survivors[@]} -eq 1 ]
if [ ${#survivors[@]} -ge 1 ]; then
  app_pid=${survivors[0]}
  find_window
  check "with a window showing one of the files ($(title))" bash -c "case '$(title)' in first.wav | second.wav) exit 0 ;; *) exit 1 ;; esac"
  check "that answers" responsive
  shot 11-two-at-once
  for pid in "${survivors[@]:1}"; do kill "$pid" 2>/dev/null; done
  quit_with ctrl+q
  check "and quits with status 0 (status $quit_status)" [ "$quit_status" = 0 ]
fi
wait $one $two 2>/dev/null
check "the settings database is intact after two launches at once" db_intact
listed=$(saved_json | grep -o '"path":"[^"]*\(first\|second\).wav"' | wc -l)
check "and both files are listed ($listed)" [ "$listed" -eq 2 ]

# ---------------------------------------------------------------------------------------------
# A one-hour recording plays while its waveform is computed: no gap in the sound; quitting in
# the middle does not wait for it; opened again, the finished waveform is cached.

wait "$long_song_maker" || { echo "e2e: the one-hour recording could not be made" >&2; exit 1; }
peer_sink_up
waveforms=$XDG_CACHE_HOME/Lentara/waveforms
waveform_cached() { ls "$waveforms"/*.peaks >/dev/null 2>&1; }
# listen_while_computing name: opens the file with nothing cached, plays it and records 2 s
# at once, the peer playing the song meanwhile; sets silence, and computing=yes when the
# waveform was still unfinished at the end.
listen_while_computing() {
  rm -rf "$waveforms"
  launch
  launch_other "$long_song"
  await 20 title_is "one hour.flac"
  peer_start "$song"
  keys space
  await 5 status_is Playing
  sleep 0.3
  record_both 2 "$1"
  peer_stop
  computing=yes
  waveform_cached && computing=no
  silence=$("${analyze[@]}" longest-silence "$work/$1.raw" 16000)
}
listen_while_computing waveform-playing
if ! gapless "$silence"; then
  echo "      a gap of ${silence} s"
  peer_silence=$("${analyze[@]}" longest-silence "$work/peer-waveform-playing.raw" 16000)
  if retry_if_peer_slipped "gap while the waveform is computed" \
    "$(peer_verdict gapless "$peer_silence")"; then
    quit_with ctrl+q
    listen_while_computing waveform-playing-again
  fi
fi
check "a one-hour recording plays while its waveform is computed ($(title))" [ "$computing" = yes ]
check "with no gap over 5 ms (longest ${silence} s)" gapless "$silence"
shot 12-waveform
if waveform_cached; then
  skip "quitting in the middle of the waveform" "it was finished before the quit"
  quit_with ctrl+q
else
  quit_started=$(date +%s.%N)
  quit_with ctrl+q
  quit_took=$(awk -v a="$quit_started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
  check "quitting in the middle of it does not wait for it (status $quit_status, ${quit_took} s)" \
    bash -c "[ '$quit_status' = 0 ] && awk -v t='$quit_took' 'BEGIN { exit !(t < 3) }'"
  # The computation may finish between the look and the quit; only a part-written entry is a fault.
  check "and leaves no unfinished waveform behind" \
    bash -c "! ls '$waveforms' 2>/dev/null | grep -v '\\.peaks\$' | grep -q ."
fi
launch
launch_other "$long_song"
check "opened again, its waveform is finished and cached while it waits" await 300 waveform_cached
quit_with ctrl+q
check "and it quits with status 0 (status $quit_status)" [ "$quit_status" = 0 ]

peer_sink_down
# names a b...: "", or " (a; b; …)".
names() { [ $# -eq 0 ] || (IFS=';' && echo " ($*)" | sed 's/;/; /g'); }
echo "$retried retried$(names "${retried_names[@]}"); $skipped skipped$(names "${skipped_names[@]}")"
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
