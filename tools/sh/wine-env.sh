# A private Wine world for tests and demos: its own prefix (never ~/.wine), its
# own virtual X server and a persistent wineserver, started and stopped here.
# TAVENO_TEST_ENV picks the folder (default build/test-env), so two runs on one
# machine can keep apart.

taveno_env_start() {
  local top="$1"
  export TAVENO_TEST_ENV="${TAVENO_TEST_ENV:-$top/build/test-env}"
  export WINEPREFIX="$TAVENO_TEST_ENV/prefix"
  # The 32-bit Windows the module was first built for; Wine would make a
  # 64-bit prefix when wine64 is installed.
  export WINEARCH=win32
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$TAVENO_TEST_ENV"

  # Xvfb picks a free display and tells us which through the pipe. It must
  # not reset when its last client leaves: a reset can leave a client that
  # connects meanwhile unserved, and every window of the run then waits.
  local fifo="$TAVENO_TEST_ENV/display.fifo"
  rm -f "$fifo"; mkfifo "$fifo"
  Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  TAVENO_XVFB_PID=$!
  local display
  read -r -t 20 display <"$fifo" || { echo "Xvfb did not start" >&2; return 1; }
  rm -f "$fifo"
  export DISPLAY=":$display"

  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== creating the Wine prefix (once, about 10 s)"
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  # With no window manager on the virtual screen, Wine waits two seconds for
  # one at every hide of a managed window; unmanaged windows skip that.
  if ! grep -q '^"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
  fi
  # Debian's Wine does not load its own fonts (fonts-wine) from its data
  # folder. In the prefix's Fonts folder they give what Windows programs
  # expect: MS Sans Serif, Tahoma for MS Shell Dlg, Marlett for the caption
  # buttons.
  local font
  for font in /usr/share/wine/fonts/*; do
    [ -e "$font" ] || continue
    ln -sf "$font" "$WINEPREFIX/drive_c/windows/Fonts/"
  done
  wineserver -p
  # The first program of a session starts Wine's background services; start
  # them here with their output detached, or they would inherit (and hold
  # open) the output pipe of whichever test came first.
  wine cmd /c exit </dev/null >/dev/null 2>&1
  local user; user=$(id -un)
  export TAVENO_APPDATA="$WINEPREFIX/drive_c/users/$user/AppData/Roaming"
  export TAVENO_MODULE_DIR="$TAVENO_APPDATA/Lyrabel 6/Module"
  mkdir -p "$TAVENO_MODULE_DIR"
}

taveno_env_stop() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
  [ -n "${TAVENO_XVFB_PID:-}" ] && kill "$TAVENO_XVFB_PID" 2>/dev/null && wait "$TAVENO_XVFB_PID" 2>/dev/null
  return 0
}
