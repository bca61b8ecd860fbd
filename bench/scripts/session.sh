# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the measuring scripts beside it: the real program in a private session
# (scripts/session.sh: its own home, session bus, PulseAudio on a null sink read by a low-latency
# reader, as a desktop's sound server is, and an Xvfb display), stopped by PID on exit.
# Sets: root, binary, work, sink, settings_db; functions: launch_app, quit_app, mpris_get,
# mpris_call, mpris_set_rate, status, await, threads, usage, stop_pid.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build_dir=${LENTARA_BENCH_BUILD_DIR:-$root/build/release}
binary=${LENTARA_BINARY:-$build_dir/Lentara/lentara}
if [ -z "${LENTARA_BINARY:-}" ]; then
  (cd "$root" && LENTARA_BUILD_DIR=$build_dir scripts/build.sh release >/dev/null) || {
    echo "the release build failed" >&2
    exit 1
  }
fi
app_pid=

source "$root/scripts/session.sh"
session_cleanup() {
  [ -n "$app_pid" ] && stop_pid "$app_pid"
  session_stop
}
trap session_cleanup EXIT
trap 'exit 130' INT TERM
session_start --name bench || exit 1
work=$session_dir

mpris_get() {
  dbus-send --session --print-reply --reply-timeout=2000 --dest=org.mpris.MediaPlayer2.lentara \
    /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get \
    string:org.mpris.MediaPlayer2.Player "string:$1" 2>/dev/null
}
mpris_call() {
  dbus-send --session --print-reply --reply-timeout=2000 --dest=org.mpris.MediaPlayer2.lentara \
    /org/mpris/MediaPlayer2 "org.mpris.MediaPlayer2.Player.$1" >/dev/null 2>&1
}
mpris_set_rate() {
  dbus-send --session --print-reply --reply-timeout=2000 --dest=org.mpris.MediaPlayer2.lentara \
    /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Set \
    string:org.mpris.MediaPlayer2.Player string:Rate "variant:double:$1" >/dev/null 2>&1
}
status() { mpris_get PlaybackStatus | awk -F'"' '/string/ { print $2 }'; }
await() {
  local tries=$(($1 * 10))
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
# launch_app [files...]: starts the program and waits until it answers on the bus.
launch_app() {
  "$binary" "$@" >>"$work/lentara.log" 2>&1 &
  app_pid=$!
  await 20 bash -c '[ -n "$(dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.lentara /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:PlaybackStatus 2>/dev/null)" ]'
}
quit_app() {
  stop_pid "$app_pid"
  wait "$app_pid" 2>/dev/null
  app_pid=
}
# threads pid: "tid nanoseconds-on-a-cpu timeslices" for each of its threads (every wake-up
# begins a timeslice). Exact to the nanosecond, where the clock ticks of /proc/PID/stat are 10 ms.
threads() {
  local t
  for t in /proc/"$1"/task/*; do
    echo "${t##*/} $(awk '{ print $1, $3 }' "$t/schedstat" 2>/dev/null)"
  done
}
# usage pid seconds: prints "wake-ups/s cpu-%-of-a-core" over that many seconds, summed over the
# threads alive at the end (one started meanwhile counts from zero; one that ended is left out).
usage() {
  local pid=$1 seconds=$2
  local before after t0 t1
  before=$(threads "$pid") t0=$(date +%s.%N)
  sleep "$seconds"
  after=$(threads "$pid") t1=$(date +%s.%N)
  awk -v t0="$t0" -v t1="$t1" '
    NR == FNR { ns[$1] = $2; n[$1] = $3; next }
    NF == 3 { dns += $2 - ns[$1]; dn += $3 - n[$1] }
    END { t = t1 - t0; printf "%.1f %.3f\n", dn / t, 100 * dns / 1e9 / t }' \
    <(echo "$before") <(echo "$after")
}
