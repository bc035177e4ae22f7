#!/usr/bin/env bash
# Redoes docs/settings-window.png: the settings window as Wine draws it, with
# a stored password. Runs Taveno.exe inside a Wine virtual desktop, which
# draws the title bar that the bare virtual X screen has no one to draw.
# Uses the test environment's prefix: not while tests run in it.
#   tools/screenshot.sh [output.png]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$top/docs/settings-window.png}"
exe="$top/build/win32/Taveno.exe"
[ -f "$exe" ] || { echo "no $exe: build first (tools/sh/setup.sh, taveno_build)" >&2; exit 1; }
source "$top/tools/sh/wine-env.sh"
source "$top/tools/sh/shoot.sh"

work="$(mktemp -d)"
ini=""
finish() {
  # Put back the settings file the environment had.
  if [ -n "$ini" ]; then
    if [ -f "$work/Taveno.ini" ]; then cp "$work/Taveno.ini" "$ini"; else rm -f "$ini"; fi
  fi
  taveno_env_stop
  rm -rf "$work"
}
trap finish EXIT
taveno_env_start "$top"

ini="$TAVENO_MODULE_DIR/Taveno.ini"
[ -f "$ini" ] && cp "$ini" "$work/Taveno.ini"
printf '[Settings]\r\nPort=7620\r\nPassword=geheim\r\n' >"$ini"

caption="Einstellungen - Taveno"
wine explorer /desktop=shot,500x250 "$exe" </dev/null >/dev/null 2>&1 &

# The window is an X window of its own inside the desktop.
taveno_shoot "$caption" "$out" 10
