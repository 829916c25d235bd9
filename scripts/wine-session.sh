#!/usr/bin/env bash
# start: a private Xvfb display and this build tree's Wine prefix (created
#        on first use); stop: ends only the processes that start began.
set -euo pipefail
source "$(dirname "$0")/wine-env.sh"
state="$TUMBLET_WINE_STATE"
mkdir -p "$state"

# A display of this run's own. It listens on its socket file alone, not on
# the abstract socket that Linux shares between all file system roots of a
# machine, so the display of a run in another root (a container, a chroot)
# can neither take its number nor be taken for it.
start_display() {
  local n pid
  for n in $(seq 71 99); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -nolisten local >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 300); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
      echo "$pid" > "$state/xvfb.pid"
      echo ":$n" > "$state/wine-display"
      export DISPLAY=":$n"
      return 0
    fi
    kill "$pid" 2>/dev/null || true
  done
  echo "wine-session: no virtual display could be started" >&2
  return 1
}

start() {
  start_display
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine-session: creating the Wine prefix $WINEPREFIX"
    "$WINE_LOADER" wineboot -i >/dev/null 2>&1 || true
  else
    "$WINE_LOADER" wineboot >/dev/null 2>&1 || true
  fi
  # Without a window manager Wine waits about 2 s whenever a managed window
  # is hidden; unmanaged windows skip that wait.
  "$WINE_LOADER" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
  # Wine grabs the pointer for a foreground window that covers the screen
  # (its stand-in for a game's cursor clip); Windows never clips the cursor
  # by itself. Wine 10's 32-bit side blocks such a window's thread inside
  # PeekMessage while it grabs, so the full-screen movie would hang there.
  "$WINE_LOADER" reg add 'HKCU\Software\Wine\X11 Driver' /v GrabPointer /t REG_SZ /d N /f >/dev/null 2>&1 || true
  # Wine's own fonts (Debian's fonts-wine) in the prefix's font folder:
  # Marlett draws the caption buttons, and the bitmap "MS Sans Serif" is what
  # a dialog template's small "MS Sans Serif" maps to, as on Windows, so that
  # dialogs come out at their real size.
  local fonts="$WINEPREFIX/drive_c/windows/Fonts"
  if [ -d /usr/share/wine/fonts ] && [ ! -f "$fonts/marlett.ttf" ]; then
    mkdir -p "$fonts"
    cp -L /usr/share/wine/fonts/* "$fonts/"
  fi
  # A null ALSA device gives Wine a wave-out device and mixers to work with.
  if [ ! -f "$HOME/.asoundrc" ]; then
    printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$HOME/.asoundrc"
  fi
}

stop() {
  "$(dirname "$WINE_LOADER")/wineserver" -k >/dev/null 2>&1 || wineserver -k >/dev/null 2>&1 || true
  if [ -f "$state/xvfb.pid" ]; then
    kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
    rm -f "$state/xvfb.pid" "$state/wine-display"
  fi
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
