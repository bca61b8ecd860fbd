# SPDX-License-Identifier: GPL-3.0-or-later
# Driving and observing the real program, for the end-to-end scripts that source this after
# scripts/session.sh: over its media-player bus name, and with the keyboard under xdotool.
# Counts checks in `passed` and `failed`. Uses `binary` (the program), `work` (where its log goes) and sets `app_pid` and `win`.

app_pid=
win=
passed=0
failed=0
ok() {
  passed=$((passed + 1))
  echo "ok    $*"
}
bad() {
  failed=$((failed + 1))
  echo "FAIL  $*"
}
# check "what" command...: passes when the command succeeds.
check() {
  local what=$1
  shift
  if "$@"; then ok "$what"; else bad "$what"; fi
}
near() { awk -v a="$1" -v b="$2" -v d="$3" 'BEGIN { x = a - b; if (x < 0) x = -x; exit !(x <= d) }'; }
mpris_get() {
  dbus-send --session --print-reply --reply-timeout=2000 --dest=org.mpris.MediaPlayer2.lentara \
    /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get \
    string:org.mpris.MediaPlayer2.Player "string:$1" 2>/dev/null
}
# Playback position in seconds, to the millisecond.
position() {
  mpris_get Position | awk '/int64/ { printf "%.3f\n", $NF / 1000000 }'
}
position_is_not() { [ "$(position)" != "$1" ]; }
status() { mpris_get PlaybackStatus | awk -F'"' '/string/ { print $2 }'; }
speed() { mpris_get Rate | awk '/double/ { print $NF }'; }
speed_is() { near "$(speed)" "$1" 0.0001; }

alive() { [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; }
# Answers over the bus: its event loop is running.
responsive() { alive && [ -n "$(status)" ]; }
title() { xdotool getwindowname "$win" 2>/dev/null; }

# await seconds command...: polls every 0.1 s.
await() {
  local limit=$1
  shift
  local tries=$((limit * 10))
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
title_is() {
  last_title=$(title)
  [ "$last_title" = "$1" ]
}
last_title=
status_is() { [ "$(status)" = "$1" ]; }

find_window() {
  win=$(xdotool search --onlyvisible --pid "$app_pid" --name '.+' 2>/dev/null | while read -r w; do
    name=$(xdotool getwindowname "$w" 2>/dev/null)
    case "$name" in "Lentara" | *.wav | *.mp3) echo "$w" ;; esac
  done | head -n 1)
  [ -n "$win" ]
}
# launch [files...]: starts the program and waits for its main window.
launch() {
  "$binary" "$@" >>"$work/lentara.log" 2>&1 &
  app_pid=$!
  await 20 find_window || return 1
  await 10 responsive
}
keys() {
  xdotool windowfocus "$win" 2>/dev/null
  xdotool key --delay 40 "$@"
}
# quit_with keys...: sends the keys, waits for the program to end and gives its exit status.
quit_status=
quit_with() {
  keys "$@"
  await 20 bash -c "! kill -0 $app_pid 2>/dev/null"
  if alive; then
    quit_status=hung
    kill -9 "$app_pid"
  fi
  wait "$app_pid" 2>/dev/null
  local code=$?
  [ "$quit_status" = hung ] || quit_status=$code
  app_pid=
}

