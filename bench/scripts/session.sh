# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the measuring scripts beside it: a private session for the real program, with its
# own home, session bus, PulseAudio on a null sink (read by a low-latency reader, as a desktop's
# sound server is) and an Xvfb display. Everything started is stopped by PID on exit.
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
work=$(mktemp -d /tmp/lentara-bench.XXXXXX)
pids=()
app_pid=

stop_pid() {
  local pid=$1
  kill -0 "$pid" 2>/dev/null || return 0
  kill "$pid" 2>/dev/null
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null
}
session_cleanup() {
  [ -n "$app_pid" ] && stop_pid "$app_pid"
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop_pid "${pids[$i]}"; done
  rm -rf "$work"
}
trap session_cleanup EXIT
trap 'exit 130' INT TERM

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
settings_db=$XDG_CONFIG_HOME/Lentara/settings.sqlite
unset SDL_AUDIODRIVER DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM

dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$work/bus.address" 4>"$work/bus.pid"
pids+=("$(cat "$work/bus.pid")")
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus.address")
export DBUS_SESSION_BUS_ADDRESS

export PULSE_RUNTIME_PATH=$work/pulse PULSE_STATE_PATH=$work/pulse-state
mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH"
chmod 700 "$PULSE_RUNTIME_PATH"
export PULSE_SERVER=unix:$PULSE_RUNTIME_PATH/native
sink=bench
pulseaudio --daemonize=no -n --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
  --log-target=stderr -L "module-null-sink sink_name=$sink rate=48000 channels=2" \
  -L "module-native-protocol-unix auth-anonymous=1 auth-cookie-enabled=0 socket=$PULSE_RUNTIME_PATH/native" \
  2>"$work/pulseaudio.log" &
pids+=($!)
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.05
done
pacat -r -d "$sink.monitor" --latency-msec=10 >/dev/null 2>&1 &
pids+=($!)

# -noreset: by default Xvfb resets when its last client leaves, and a program launched in that
# moment aborts with "could not connect to display".
exec 5>"$work/xvfb.display"
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp -noreset 2>"$work/xvfb.log" &
pids+=($!)
exec 5>&-
for _ in $(seq 100); do
  [ -s "$work/xvfb.display" ] && break
  sleep 0.05
done
DISPLAY=:$(head -n 1 "$work/xvfb.display")
export DISPLAY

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
