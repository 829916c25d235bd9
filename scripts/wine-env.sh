# Sourced by the scripts that run Windows programs: the Wine prefix and the
# virtual display of this build tree, and the loader that can run the test
# programs on this machine.
TUMBLET_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export TUMBLET_BUILD="${TUMBLET_BUILD:-$TUMBLET_ROOT/build}"
# The prefix and the display's state: the build tree's own, or another
# folder for another Wine (scripts/wine-root.sh), whose prefix this Wine
# must not share.
export TUMBLET_WINE_STATE="${TUMBLET_WINE_STATE:-$TUMBLET_BUILD}"
export WINEPREFIX="${WINEPREFIX:-$TUMBLET_WINE_STATE/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ -f "$TUMBLET_WINE_STATE/wine-display" ]; then
  DISPLAY="$(cat "$TUMBLET_WINE_STATE/wine-display")"
  export DISPLAY
fi
# Some machines cannot execute 32-bit Linux code (no IA-32 emulation in the
# kernel); Wine's 32-bit loader then fails with "Exec format error". There the
# tests run a 64-bit build of the same sources under the 64-bit loader.
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  TUMBLET_TEST_ARCH=i686
  WINE_LOADER=/usr/bin/wine
else
  TUMBLET_TEST_ARCH=x86_64
  WINE_LOADER=/usr/lib/wine/wine64
fi
export TUMBLET_TEST_ARCH WINE_LOADER
# Where the Windows programs that this machine runs are built.
if [ "$TUMBLET_TEST_ARCH" = i686 ]; then
  TUMBLET_WIN_OUT="$TUMBLET_BUILD/out"
else
  TUMBLET_WIN_OUT="$TUMBLET_BUILD/out/$TUMBLET_TEST_ARCH"
fi
export TUMBLET_WIN_OUT
