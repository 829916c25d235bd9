#!/bin/bash
# Runs inside the guest at image-build time: makes the 64-bit Wine prefix
# that every test run starts from (TUMBLET_PREFIX: another place, as the
# newer Wine's root makes one for each run).
export HOME=/root
export WINEPREFIX="${TUMBLET_PREFIX:-/root/prefix64}" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
start=$(date +%s)
wineboot -i >/dev/null 2>&1
# Without a window manager Wine waits about 2 s whenever a managed window
# is hidden; unmanaged windows skip that wait.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
# Windows never clips the cursor to a full-screen window by itself; Wine
# grabs the pointer for one, and its 32-bit side then blocks the window's
# thread inside PeekMessage (the full-screen movie hangs). No grab, as on
# Windows (the host's prefixes: scripts/wine-session.sh).
wine reg add 'HKCU\Software\Wine\X11 Driver' /v GrabPointer /t REG_SZ /d N /f >/dev/null 2>&1
wineserver -w
# Wine's own fonts in the prefix: caption buttons and dialogs measure as on
# Windows (the host's prefixes get them from scripts/wine-session.sh).
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
cp -L /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
if [ -f "$WINEPREFIX/system.reg" ] && [ -d "$WINEPREFIX/drive_c/windows/syswow64" ] \
   && [ -f "$WINEPREFIX/drive_c/windows/Fonts/marlett.ttf" ]; then
  echo "guest: prefix ready in $(( $(date +%s) - start )) s"
else
  echo "guest: wineboot failed"
fi
