# A private Wine world for tests and demos: its own prefixes (never ~/.wine),
# its own virtual X server and a persistent wineserver for the prefix in use,
# started and stopped here. TAVENO_TEST_ENV picks the folder (default
# build/test-env), so two runs on one machine can keep apart.
#
# Two kinds of prefix, each made once and kept: "win32", a 32-bit Windows
# (prefix/), and "win64", a 64-bit Windows that runs the 32-bit programs under
# WoW64 as most users' machines do (prefix-win64/).

# taveno_env_claim TOP NAME: takes the Wine world of TOP (TAVENO_TEST_ENV)
# for this process, NAME (./run-demo, ./run-tests), since two runs in one
# would share its prefix and Taveno.ini and end each other's programs. Fails
# with a line naming the live run that has it; a claim left by a run that
# has ended is taken over. taveno_env_release gives it back.
taveno_env_claim() {
  local top="$1" name="$2" env claim pid holder attempt
  env="${TAVENO_TEST_ENV:-$top/build/test-env}"
  claim="$env/in-use"
  mkdir -p "$env"
  for attempt in 1 2; do
    if (set -C; printf '%s %s\n' "$$" "$name" >"$claim") 2>/dev/null; then
      TAVENO_ENV_CLAIM="$claim"
      return 0
    fi
    read -r pid holder <"$claim" 2>/dev/null
    if [ -n "${pid:-}" ] && kill -0 "$pid" 2>/dev/null &&
       tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "${holder##*/}"; then
      echo "$holder is already running in this folder (process $pid) and uses its Wine prefix;" \
           "end it first (Ctrl-C there), or run this from another clone" >&2
      return 1
    fi
    rm -f "$claim"
  done
  echo "cannot mark $env as in use (is the folder writable?)" >&2
  return 1
}

taveno_env_release() {
  [ -n "${TAVENO_ENV_CLAIM:-}" ] && rm -f "$TAVENO_ENV_CLAIM"
  TAVENO_ENV_CLAIM=""
  return 0
}

# taveno_env_start TOP [win32|win64]: the X server and the prefix of that kind
# (win32 when not given).
taveno_env_start() {
  local top="$1" arch="${2:-win32}"
  export TAVENO_TEST_ENV="${TAVENO_TEST_ENV:-$top/build/test-env}"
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

  taveno_prefix_start "$arch"
}

# taveno_prefix_start win32|win64: stops the prefix in use, if any, and makes
# the one of that kind current, with a wineserver of its own. The X server
# stays.
taveno_prefix_start() {
  local arch="$1"
  taveno_prefix_stop
  case "$arch" in
    win32) export WINEPREFIX="$TAVENO_TEST_ENV/prefix" ;;
    win64) export WINEPREFIX="$TAVENO_TEST_ENV/prefix-win64" ;;
    *) echo "unknown kind of Wine prefix: $arch (win32 or win64)" >&2; return 1 ;;
  esac
  # Wine would make a 64-bit prefix whenever wine64 is installed, and refuses
  # to run one of the other kind.
  export WINEARCH="$arch"
  if [ -f "$WINEPREFIX/system.reg" ] && ! grep -qx "#arch=$arch" "$WINEPREFIX/system.reg"; then
    echo "== $WINEPREFIX is not a $arch prefix; making it anew"
    rm -rf "$WINEPREFIX"
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== creating the $arch Wine prefix (once; later runs reuse it)"
    wineboot -i >/dev/null 2>&1
    wineserver -w
    [ -f "$WINEPREFIX/system.reg" ] || {
      echo "Wine could not make the $arch prefix (is wine32, or wine64 for win64, installed?)" >&2
      return 1
    }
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
  # The first program of a session starts Wine's background services and the
  # desktop (explorer.exe), and they inherit its output: a test's pipe they
  # held would never close. Wine also closes the desktop a second after the
  # last program on it ends, and the next program starts it again: slower,
  # holding that program's output, and two programs starting at once then
  # may wait for it forever. So the first program here is one that stays for
  # the whole session, its output in a file, waiting for input that never
  # comes (the fifo, open for reading and writing, never ends); once it has
  # said "ready" the desktop is up.
  local keeper="$TAVENO_TEST_ENV/desktop-$arch"
  rm -f "$keeper.fifo" "$keeper.log"; mkfifo "$keeper.fifo"
  wine cmd /c "echo ready&pause" <>"$keeper.fifo" >"$keeper.log" 2>&1 &
  local tries
  for tries in $(seq 300); do
    grep -q ready "$keeper.log" 2>/dev/null && break
    sleep 0.1
  done
  grep -q ready "$keeper.log" || { echo "the Wine desktop did not start in the $arch prefix" >&2; return 1; }
  local user; user=$(id -un)
  export TAVENO_APPDATA="$WINEPREFIX/drive_c/users/$user/AppData/Roaming"
  export TAVENO_MODULE_DIR="$TAVENO_APPDATA/Lyrabel 6/Module"
  mkdir -p "$TAVENO_MODULE_DIR"
}

# Ends every Wine program of the prefix in use and its wineserver.
taveno_prefix_stop() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  rm -f "$TAVENO_TEST_ENV/desktop-$WINEARCH".{fifo,log}
  unset WINEPREFIX TAVENO_APPDATA TAVENO_MODULE_DIR
  return 0
}

taveno_env_stop() {
  taveno_prefix_stop
  [ -n "${TAVENO_XVFB_PID:-}" ] && kill "$TAVENO_XVFB_PID" 2>/dev/null && wait "$TAVENO_XVFB_PID" 2>/dev/null
  return 0
}
