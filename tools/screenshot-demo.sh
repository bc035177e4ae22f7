#!/usr/bin/env bash
# Redoes docs/demo-host.png and docs/debug-window.png: the demo player and
# the module's debug window as Wine draws them, after a short session of a
# client. Runs them inside a Wine virtual desktop, which draws the title bars
# that the bare virtual X screen has no one to draw. Uses the test
# environment's prefix and port 7620: not while tests run in it.
#   tools/screenshot-demo.sh [docs folder]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$top/docs}"
host="$top/build/win32/taveno-demo-host.exe"
[ -f "$host" ] || { echo "no $host: build first (tools/sh/setup.sh, taveno_build)" >&2; exit 1; }
source "$top/tools/sh/wine-env.sh"
source "$top/tools/sh/shoot.sh"

finish() {
  exec 3>&- 2>/dev/null || true
  taveno_env_stop
}
trap finish EXIT
taveno_env_start "$top"

# One frame: byte 2, the length in two bytes (big-endian), the text, byte 3.
frame() { printf '%b%s%b' "\\x02\\x$(printf '%02x' $(( ${#1} >> 8 )))\\x$(printf '%02x' $(( ${#1} & 255 )))" "$1" '\x03'; }

# A client's short session: connects, logs in and sends the commands; what
# comes back is left unread.
session() {
  for _ in $(seq 100); do
    { exec 3<>/dev/tcp/127.0.0.1/7620; } 2>/dev/null && break
    sleep 0.1
  done
  frame "Password=demo" >&3
  sleep 0.5
  send "$@"
}
send() {
  local command
  for command in "$@"; do
    frame "$command" >&3
    sleep 0.5
  done
}

# Closes the player as its user would, and waits until its window is gone.
# taskkill reaches only the windows of its own desktop.
close_player() {
  wine explorer "/desktop=$1" taskkill /im taveno-demo-host.exe >/dev/null 2>&1
  for _ in $(seq 100); do
    xwininfo -name "Taveno demo player" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
}

# The player, with one track change seen in its log.
printf '[Settings]\r\nPort=7620\r\nPassword=demo\r\nDebugMode=0\r\n' >"$TAVENO_MODULE_DIR/Taveno.ini"
wine explorer /desktop=player,640x560 "$host" </dev/null >/dev/null 2>&1 &
session Status List Next Volume=40
sleep 25  # a track change, with the default track length
send Pause  # holds the picture still
taveno_shoot "Taveno demo player" "$out/demo-host.png"
exec 3>&-
close_player player,640x560

# The debug window of the same kind of session.
printf '[Settings]\r\nPort=7620\r\nPassword=demo\r\nDebugMode=1\r\n' >"$TAVENO_MODULE_DIR/Taveno.ini"
wine explorer /desktop=debug,560x480 "$host" --track-seconds 3600 </dev/null >/dev/null 2>&1 &
session Status Next Volume=40
taveno_shoot "Taveno Server DEBUG" "$out/debug-window.png"
exec 3>&-
close_player debug,560x480
