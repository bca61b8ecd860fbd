#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program on a private session bus under a virtual display: it takes its media-player
# bus name, answers for itself, opens a file handed over the bus, takes a rate as its speed, and
# quits over the bus with exit status 0.
# Usage: tests/e2e/mpris.sh [path/to/lentara]   (default: build/test/Lentara/lentara)
# Needs dbus-daemon, dbus-send and Xvfb.
set -euo pipefail
cd "$(dirname "$0")/../.."

binary=$(realpath "${1:-build/test/Lentara/lentara}")
name=org.mpris.MediaPlayer2.lentara
path=/org/mpris/MediaPlayer2
root=org.mpris.MediaPlayer2
player=org.mpris.MediaPlayer2.Player

source scripts/session.sh
app_pid=
cleanup() {
  if [ -n "$app_pid" ]; then stop_pid "$app_pid"; fi
  session_stop
}
trap cleanup EXIT

fail() {
  echo "mpris.sh: $*" >&2
  [ -f "$work/app.log" ] && sed 's/^/  lentara: /' "$work/app.log" >&2
  exit 1
}

# Nothing of the user's: settings, display, sound card and session bus are the test's own.
session_start --name mpris --screen 1280x1024x24 home bus display
work=$session_dir
export SDL_AUDIODRIVER=dummy
# Leaks inside the system's own libraries are not ours (see scripts/test.sh).
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
# Under strict string checks the X keyboard library's strndup, reading a keymap name that is not
# terminated where the check expects, stops a sanitizer build at start-up on a real display.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0

send() { dbus-send --session --print-reply "$@"; }
get() { send --dest="$name" "$path" org.freedesktop.DBus.Properties.Get "string:$1" "string:$2"; }
# Polls `get` until its reply contains the text; about 30 s at most (sanitizer builds start slowly).
await() {
  local interface=$1 property=$2 text=$3
  for _ in $(seq 150); do
    if get "$interface" "$property" 2>/dev/null | grep -qF -- "$text"; then return 0; fi
    kill -0 "$app_pid" 2>/dev/null || fail "lentara ended early"
    sleep 0.2
  done
  fail "$interface.$property never showed $text; last: $(get "$interface" "$property" 2>&1 || true)"
}

# One minute of 8 kHz 16-bit mono silence.
song=$work/take\ one.wav
{
  printf 'RIFF\x24\xa6\x0e\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00'
  printf '\x40\x1f\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00data\x00\xa6\x0e\x00'
  head -c 960000 /dev/zero
} >"$song"
song_uri="file://$(printf '%s' "$song" | sed 's/ /%20/g')"

"$binary" >"$work/app.log" 2>&1 &
app_pid=$!

await "$root" Identity '"Lentara"'
await "$root" DesktopEntry '"org.lentara.Lentara"'
await "$player" PlaybackStatus '"Stopped"'

send --dest="$name" "$path" "$player.OpenUri" "string:$song_uri" >/dev/null
await "$player" Metadata 'int64 60000000'
await "$player" Metadata "$song_uri"
await "$player" CanPlay 'boolean true'

call() { send --dest="$name" "$path" "$player.$1" "${@:2}" >/dev/null; }
call Play
await "$player" PlaybackStatus '"Playing"'
call Pause
await "$player" PlaybackStatus '"Paused"'
call Seek int64:30000000
position=$(get "$player" Position | awk '/int64/ { print $NF }')
[ "${position:-0}" -ge 30000000 ] && [ "$position" -le 31000000 ] ||
  fail "Position after a 30 s seek: ${position:-none}"

send --dest="$name" "$path" org.freedesktop.DBus.Properties.Set \
  "string:$player" string:Rate variant:double:1.5 >/dev/null
await "$player" Rate 'double 1.5'

send --dest="$name" "$path" "$root.Quit" >/dev/null || fail "Quit was not answered"
for _ in $(seq 150); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$app_pid" 2>/dev/null && fail "lentara did not quit"
status=0
wait "$app_pid" || status=$?
app_pid=
[ "$status" -eq 0 ] || fail "lentara exited with status $status"
echo "mpris.sh: ok"
