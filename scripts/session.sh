# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the scripts that run the real program: a private session of its own, so that nothing
# of the user's (settings, session bus, sound server, display) is read or touched, and nothing of
# the session outlives the script. Works as root and as an ordinary user.
#
# session_start [--name NAME] [--sink NAME] [--rate HZ] [--screen WxHxD] [part...]
#   Parts, all four when none is named:
#     home     a scratch home and XDG folders; sets settings_db
#     bus      a session bus; sets DBUS_SESSION_BUS_ADDRESS
#     sound    PulseAudio with one null sink, `sink` (--sink, default NAME) at --rate (default
#              48000) Hz, read by a low-latency reader; sets PULSE_SERVER, sink, sink_rate
#     display  Xvfb of --screen (default 1280x800x24); sets DISPLAY
#   Its files and logs go to session_dir, /tmp/lentara-NAME.XXXXXX (NAME defaults to "session").
#   One session at a time. Returns 1, saying why, when the sound server does not start.
# session_stop [--logs-to FOLDER]: stops, newest first, what the session started and every PID
#   added to session_pids, copies the logs when asked and removes session_dir. Safe before
#   session_start and a second time; meant for the caller's EXIT trap.
# session_add_sink NAME RATE: one more null sink with its reader; sets session_module and
#   session_listener (neither is tracked). session_remove_sink MODULE LISTENER takes it away.
# session_listen SINK: a low-latency reader on the sink's monitor; its PID in session_listener.
# stop_pid PID: TERM, up to five seconds' grace, then KILL.

session_dir=
session_pids=()

stop_pid() {
  local pid=$1
  kill -0 "$pid" 2>/dev/null || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

session_stop() {
  local logs= i
  [ "${1:-}" = --logs-to ] && logs=$2
  for ((i = ${#session_pids[@]} - 1; i >= 0; i--)); do stop_pid "${session_pids[$i]}"; done
  session_pids=()
  [ -n "$session_dir" ] || return 0
  if [ -n "$logs" ]; then cp "$session_dir"/*.log "$logs"/ 2>/dev/null || true; fi
  rm -rf "$session_dir"
  session_dir=
}

# A null sink without a low-latency reader holds every new stream back for about two seconds.
session_listen() {
  pacat -r -d "$1.monitor" --latency-msec=10 >/dev/null 2>>"$session_dir/pacat.log" &
  session_listener=$!
}
session_add_sink() {
  session_module=$(pactl load-module module-null-sink sink_name="$1" rate="$2" channels=2)
  session_listen "$1"
}
session_remove_sink() {
  kill "$2" 2>/dev/null || true
  wait "$2" 2>/dev/null || true
  pactl unload-module "$1"
}

session_start() {
  local name=session screen=1280x800x24 parts=()
  sink=
  sink_rate=48000
  while [ $# -gt 0 ]; do
    case "$1" in
      --name) name=$2 && shift ;;
      --sink) sink=$2 && shift ;;
      --rate) sink_rate=$2 && shift ;;
      --screen) screen=$2 && shift ;;
      *) parts+=("$1") ;;
    esac
    shift
  done
  [ ${#parts[@]} -gt 0 ] || parts=(home bus sound display)
  if [ -n "$session_dir" ]; then
    echo "session_start: a session is running already ($session_dir)" >&2
    return 1
  fi
  sink=${sink:-$name}
  session_dir=$(mktemp -d "/tmp/lentara-$name.XXXXXX")
  local part
  for part in "${parts[@]}"; do
    case "$part" in
      home) session_home ;;
      bus) session_bus ;;
      sound) session_sound "$name" || return 1 ;;
      display) session_display "$screen" ;;
      *)
        echo "session_start: no part called $part" >&2
        return 1
        ;;
    esac
  done
}

session_home() {
  local work=$session_dir
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
  export XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/runtime
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  settings_db=$XDG_CONFIG_HOME/Lentara/settings.sqlite
  unset SDL_AUDIODRIVER DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM
}

session_bus() {
  local work=$session_dir
  dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$work/bus.address" 4>"$work/bus.pid"
  session_pids+=("$(cat "$work/bus.pid")")
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus.address")
  export DBUS_SESSION_BUS_ADDRESS
}

# PulseAudio in user mode; as root it only warns. No cookie, anonymous clients on our socket.
session_sound() {
  local work=$session_dir
  export PULSE_RUNTIME_PATH=$work/pulse PULSE_STATE_PATH=$work/pulse-state
  mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH"
  chmod 700 "$PULSE_RUNTIME_PATH"
  export PULSE_SERVER=unix:$PULSE_RUNTIME_PATH/native
  pulseaudio --daemonize=no -n --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --log-target=stderr -L "module-null-sink sink_name=$sink rate=$sink_rate channels=2" \
    -L "module-native-protocol-unix auth-anonymous=1 auth-cookie-enabled=0 socket=$PULSE_RUNTIME_PATH/native" \
    2>"$work/pulseaudio.log" &
  session_pids+=($!)
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.05
  done
  pactl info >/dev/null 2>&1 || {
    echo "$1: PulseAudio did not start" >&2
    cat "$work/pulseaudio.log" >&2
    return 1
  }
  session_listen "$sink"
  session_pids+=("$session_listener")
}

# -noreset: by default Xvfb resets when its last client leaves, and a program launched in that
# moment aborts with "could not connect to display".
session_display() {
  local work=$session_dir
  exec 5>"$work/xvfb.display"
  Xvfb -displayfd 5 -screen 0 "$1" -nolisten tcp -noreset 2>"$work/xvfb.log" &
  session_pids+=($!)
  exec 5>&-
  for _ in $(seq 100); do
    [ -s "$work/xvfb.display" ] && break
    sleep 0.05
  done
  DISPLAY=:$(head -n 1 "$work/xvfb.display")
  export DISPLAY
}
