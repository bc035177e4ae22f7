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
geometry=""
for _ in $(seq 200); do
  if info="$(xwininfo -name "$caption" 2>/dev/null)"; then
    geometry="$(awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                     /Width:/ {w=$NF} /Height:/ {h=$NF} END {print w, h, x, y}' <<<"$info")"
    break
  fi
  sleep 0.1
done
[ -n "$geometry" ] || { echo "the settings window did not appear" >&2; exit 1; }
read -r width height x y <<<"$geometry"

# Painted once two captures in a row agree.
margin=10
crop="$((width + 2 * margin))x$((height + 2 * margin))+$((x - margin))+$((y - margin))"
previous=""
for i in $(seq 50); do
  import -window root -crop "$crop" +repage -strip "$work/shot-$i.png"
  if [ -n "$previous" ] && cmp -s "$previous" "$work/shot-$i.png"; then
    mkdir -p "$(dirname "$out")"
    cp "$work/shot-$i.png" "$out"
    echo "wrote $out (${width}x${height} window)"
    exit 0
  fi
  previous="$work/shot-$i.png"
  sleep 0.2
done
echo "the window did not settle" >&2
exit 1
