#!/usr/bin/env bash
# Redoes the pictures of taveno-tray in docs/: the first start's password
# window (tray-password.png), the Connect window (tray-connect.png) and the
# notification area with the icon in each of its four states
# (tray-icons.png). Runs taveno-tray in a Wine virtual desktop, which draws
# a task bar with a notification area, against a stand-in for the module on
# 127.0.0.1:7620 that accepts, refuses or does not yet answer the login.
# Uses the test environment's prefix: not while tests run in it.
#   tools/screenshot-tray.sh [folder]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$top/docs}")"
exe="$top/build/win32/taveno-tray.exe"
[ -f "$exe" ] || { echo "no $exe: build first (tools/sh/setup.sh, taveno_build)" >&2; exit 1; }
source "$top/tools/sh/wine-env.sh"
source "$top/tools/sh/shoot.sh"
work="$(mktemp -d)"
module=""
finish() {
  stop_module
  taveno_env_stop
  rm -rf "$work"
}
trap finish EXIT
taveno_env_start "$top"
mkdir -p "$out"
width=640 height=400

stop_module() {
  if [ -n "$module" ]; then
    kill "$module" 2>/dev/null || true
    wait "$module" 2>/dev/null || true
  fi
  module=""
}

# fake_module ok|wrong|silent: answers each login as the module would.
fake_module() {
  stop_module
  /usr/bin/python3 - "$1" <<'PY' &
import socket, sys, threading
mode = sys.argv[1]
server = socket.socket(); server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 7620)); server.listen(4)
def serve(client):
    data = b""
    while chunk := client.recv(4096):
        data += chunk
        while len(data) >= 4 and len(data) >= int.from_bytes(data[1:3], "big") + 4:
            size = int.from_bytes(data[1:3], "big"); text = data[3:3 + size]; data = data[size + 4:]
            if text.startswith(b"Password=") and mode != "silent":
                answer = b"PasswordOK" if mode == "ok" else b"PasswordWrong"
                client.sendall(b"\x02" + len(answer).to_bytes(2, "big") + answer + b"\x03")
while True:
    threading.Thread(target=serve, args=(server.accept()[0],), daemon=True).start()
PY
  module=$!
}

# The notification area, the last 30x20 pixels of the task bar, four times
# its size with the state's name below, once two captures in a row agree.
shoot_icon() {
  local file="$1" name="$2" previous="" i
  for i in $(seq 50); do
    import -window root -crop "30x20+$((width - 30))+$((height - 20))" +repage -strip "$work/icon-$i.png"
    if [ -n "$previous" ] && cmp -s "$previous" "$work/icon-$i.png"; then
      convert "$work/icon-$i.png" -scale 400% -background white -gravity south -splice 0x22 \
        -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -pointsize 14 -annotate +0+3 "$name" -bordercolor white -border 6 "$file"
      return 0
    fi
    previous="$work/icon-$i.png"
    sleep 0.3
  done
  echo "the notification area did not settle" >&2
  return 1
}

start_tray() {  # start_tray [ENV=VALUE...]: taveno-tray in a fresh desktop
  wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true
  env "$@" wine explorer /desktop=tray,${width}x${height} "$exe" </dev/null >/dev/null 2>&1 &
}

store="$TAVENO_MODULE_DIR/WebRemote.password"
[ -f "$store" ] && cp "$store" "$work/kept.password"
rm -f "$store"

fake_module silent
start_tray
taveno_shoot "Taveno web remote: password" "$out/tray-password.png" 10

states=()
for state in ok:connected silent:paused wrong:refused none:waiting; do
  mode="${state%%:*}" name="${state#*:}"
  if [ "$mode" = none ]; then
    stop_module
  else
    fake_module "$mode"
  fi
  start_tray TAVENO_PASSWORD=geheim
  sleep 1
  # The pause shows once the module has not answered the login for 2 s.
  if [ "$name" = paused ]; then sleep 3; fi
  shoot_icon "$work/state-$name.png" "$name"
  states+=("$work/state-$name.png")
done
convert "${states[@]}" +append "$out/tray-icons.png"
echo "wrote $out/tray-icons.png (connected, paused, refused, waiting)"

# A second start shows the first one's Connect window.
wine explorer /desktop=tray,${width}x${height} "$exe" </dev/null >/dev/null 2>&1 || true
taveno_shoot "Taveno web remote: connect a phone" "$out/tray-connect.png" 10

wineserver -k 2>/dev/null || true
rm -f "$store"
[ -f "$work/kept.password" ] && cp "$work/kept.password" "$store"
exit 0
