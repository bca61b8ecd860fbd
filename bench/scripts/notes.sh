#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the note view costs in the real program while a FLAC recording plays at 1×: CPU of the
# whole process (all threads) in % of one core and of its main thread, with the view hidden and
# shown, and the main thread's time per frame of the view (frames counted by the wake-ups of the
# view's worker, one per spectrum); then paused with the view shown (nothing should run), and the
# view's worker threads while hidden, shown and hidden again with Ctrl+Shift+N.
# Targets: shown costs under 3 % of a core more than hidden, and under 2 ms of the main thread a
# frame; hidden and paused, nothing of the view runs.
#
# Usage: bench/scripts/notes.sh [seconds per measurement, default 20]
# Builds build/release unless LENTARA_BINARY names a program.
source "$(dirname "$0")/session.sh"
seconds=${1:-20}

sox -n -r 44100 -c 4 "$work/tones.wav" synth 240 sine 146.83 sine 185 sine 220 sine 293.66
sox "$work/tones.wav" -c 2 "$work/take.flac" remix 1-4 1-4 vol 0.2
rm -f "$work/tones.wav"

# The program's threads: "tid name nanoseconds-on-a-cpu timeslices".
named_threads() {
  local t
  for t in /proc/"$1"/task/*; do
    echo "${t##*/} $(tr ' ' _ <"$t/comm" 2>/dev/null) $(awk '{ print $1, $3 }' "$t/schedstat" 2>/dev/null)"
  done
}
workers() { grep -c ' lentara-notes ' <(named_threads "$app_pid") || true; }

# measure label: over `seconds`, prints the whole process's and the main thread's CPU, and with the
# view's worker, its spectra a second and the main thread's CPU a spectrum.
measure() {
  local label=$1 before after t0 t1
  before=$(named_threads "$app_pid") t0=$(date +%s.%N)
  sleep "$seconds"
  after=$(named_threads "$app_pid") t1=$(date +%s.%N)
  awk -v t0="$t0" -v t1="$t1" -v pid="$app_pid" -v label="$label" '
    NR == FNR { ns[$1] = $3; n[$1] = $4; next }
    NF == 4 {
      d = $3 - ns[$1]; all += d; wakes += $4 - n[$1]
      if ($1 == pid) main += d
      if ($2 == "lentara-notes") frames += $4 - n[$1]
    }
    END {
      t = t1 - t0
      printf "%-26s %7.2f %% of a core (main thread %5.2f %%) %7.1f wake-ups/s", label,
             100 * all / 1e9 / t, 100 * main / 1e9 / t, wakes / t
      if (frames > 0) printf "   %5.1f frames/s", frames / t
      printf "\n"
      print label, 100 * all / 1e9 / t, main / 1e9, frames > "/dev/stderr"
    }' <(echo "$before") <(echo "$after") 2>>"$work/figures"
}

ready() {
  await 20 bash -c '[ -n "$(dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.lentara /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:Metadata 2>/dev/null | grep xesam:title)" ]'
}

play_and_settle() {
  ready || { echo "the file did not open" >&2; exit 1; }
  mpris_call Play
  await 10 bash -c '[ "$(dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.lentara /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:PlaybackStatus 2>/dev/null | awk -F\" "/string/ { print \$2 }")" = Playing ]'
  # The first opening analyses the file's waveform, beats and key; they are cached for the next.
  sleep 6
}

result=0
: >"$work/figures"

# Hidden (the default).
launch_app "$work/take.flac" || { echo "the program did not start" >&2; exit 1; }
play_and_settle
echo "view's workers while hidden: $(workers)"
measure "playing, notes hidden"
quit_app

sqlite3 "$settings_db" "INSERT OR REPLACE INTO preferences VALUES ('showsNotes', 'boolean', 1);"
launch_app "$work/take.flac" || { echo "the program did not start" >&2; exit 1; }
play_and_settle
echo "view's workers while shown: $(workers)"
measure "playing, notes shown"
mpris_call Pause
sleep 1
measure "paused, notes shown"
mpris_call Play
sleep 1
# Hidden again from the keyboard: its worker ends.
xdotool search --name 'take.flac' windowactivate --sync key --clearmodifiers ctrl+shift+n 2>/dev/null ||
  xdotool key ctrl+shift+n
await 5 bash -c "[ \"\$(grep -c ' lentara-notes ' <(for t in /proc/$app_pid/task/*; do echo \"x \$(cat \$t/comm) \"; done))\" = 0 ]"
echo "view's workers hidden again: $(workers)"
measure "playing, hidden again"
quit_app

awk -v s="$seconds" '
  $1 == "playing," && $2 == "notes" && $3 == "hidden" { hidden = $4; hmain = $5 }
  $1 == "playing," && $2 == "notes" && $3 == "shown" { shown = $4; smain = $5; frames = $6 }
  END {
    added = shown - hidden
    perframe = frames > 0 ? 1000 * (smain - hmain) / frames : 0
    verdict = (added < 3 && perframe < 2) ? "ok" : "OVER"
    printf "the view adds %.2f %% of a core while playing; %.3f ms of the main thread a frame   %s\n",
           added, perframe, verdict
    exit verdict != "ok"
  }' "$work/figures" || result=1
exit $result
