#!/usr/bin/env bash
# Packs the demo movie (the stand-in projector, the hook library and a
# settings file) into a copy of the engine, plays it under the newer Wine
# (scripts/wine-root.sh) on a virtual display of its own, takes a screenshot
# while it plays and checks that the movie shows inside the engine window,
# closes it with the Escape key as a user would, and checks that the
# workspace is gone. `make demo` builds first; this script only packs and
# plays. The packing runs here, the playing in the root.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${TUMBLET_IN_WINE_ROOT:-}" ]; then
  phase=pack
else
  phase=play
fi
source scripts/wine-env.sh

build="$TUMBLET_BUILD"
# The newer Wine runs the 64-bit build of the same sources.
out="$build/out/x86_64"
packer="$build/out/tumblet-pack"
demo="$build/demo"
movie="$demo/tumblet-demo.exe"
shot="$build/demo.png"
# The engine window's title, from the settings below.
title="Tumblet demo"

if [ "$phase" = pack ]; then
  for f in "$out/tumblet.exe" "$out/vellorun.dll" "$out/demo-projector.exe" "$packer"; do
    [ -f "$f" ] || { echo "demo: $f is missing; run make demo, which builds them" >&2; exit 1; }
  done
  rm -rf "$demo" "$shot"
  mkdir -p "$demo"
  # A 640 x 480 window with a title bar, centred; the mouse and keyboard work
  # in the movie and Escape ends it.
  printf '%s\n' '[Settings]' "Vello Screen Name=$title" Password=0 FullScreen=0 CustomSize=1 \
    Width=640 Height=480 AlignmentH=2 AlignmentV=2 AllowResize=1 Interaction=1 KeyInteraction=1 \
    RightClickMenu=1 ExitOnESC=1 Sound=1 Midi=1 > "$demo/tumblet-demo.ini"
  "$packer" pack --engine "$out/tumblet.exe" --output "$movie" --ini "$demo/tumblet-demo.ini" \
    "$out/demo-projector.exe" "$out/vellorun.dll" >/dev/null
  echo "demo: packed $(basename "$movie") ($(stat -c %s "$movie") bytes)"
  exec scripts/wine-root.sh run scripts/demo.sh
fi

source scripts/screen.sh
scripts/wine-session.sh start
engine_pid=""
cleanup() {
  if [ -n "$engine_pid" ] && kill -0 "$engine_pid" 2>/dev/null; then kill "$engine_pid" 2>/dev/null || true; fi
  scripts/wine-session.sh stop
}
trap cleanup EXIT
source scripts/wine-env.sh  # picks up the display that start chose

# Where the engine makes its workspaces: the prefix's temp directory.
temp_win="$("$WINE_LOADER" cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')"
temp_dir="$("$WINE_LOADER" winepath -u "$temp_win" 2>/dev/null | tr -d '\r')"
workspaces() { find "$temp_dir" -maxdepth 1 -name 'Tbl_Rt*' -printf '%f\n' 2>/dev/null; }
if [ -n "$(workspaces)" ]; then
  echo "demo: removing workspaces left by an earlier run: $(workspaces | tr '\n' ' ')"
  find "$temp_dir" -maxdepth 1 -name 'Tbl_Rt*' -exec rm -rf {} +
fi

# The stand-in projector writes what happens to it into this log.
log="$demo/projector.log"
export TUMBLET_PROJECTOR_LOG="Z:${log//\//\\}"

started=$(date +%s%N)
"$WINE_LOADER" "$movie" &
engine_pid=$!

# The movie plays once the projector window has been taken in and shown.
for _ in $(seq 1 150); do
  grep -q '^shown' "$log" 2>/dev/null && break
  kill -0 "$engine_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^shown' "$log" 2>/dev/null; then
  echo "demo: the movie did not start" >&2
  exit 1
fi
echo "demo: the movie plays ($(( ($(date +%s%N) - started) / 1000000 )) ms after start); workspace: $(workspaces | tr '\n' ' ')"
sleep 1
geometry="$(geometry_of "$title")" || { echo "demo: no window \"$title\" on the screen" >&2; exit 1; }
import -window root -display "$DISPLAY" "$shot"
echo "demo: screenshot $shot"
# What a user sees: the projector's picture inside the engine window, not a
# black or empty area.
if share="$(scripts/movie-visible.py "$shot" "$geometry")"; then
  echo "demo: the movie shows inside the engine window ($geometry; $share of its middle in the movie's colours)"
else
  echo "demo: the engine window ($geometry) does not show the movie: $share of its middle in the movie's colours" >&2
  exit 1
fi

# Escape, pressed on the virtual display's keyboard.
scripts/press-keys.py "$DISPLAY" Escape
echo "demo: Escape pressed"

closed=$(date +%s%N)
for _ in $(seq 1 300); do
  kill -0 "$engine_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$engine_pid" 2>/dev/null; then
  echo "demo: the engine did not end within 30 s" >&2
  exit 1
fi
status=0
wait "$engine_pid" || status=$?
engine_pid=""
echo "demo: the engine ended with status $status, $(( ($(date +%s%N) - closed) / 1000000 )) ms after Escape"

left="$(workspaces)"
if [ -n "$left" ]; then
  echo "demo: left behind in $temp_win: $left" >&2
  exit 1
fi
echo "demo: the workspace is gone; nothing is left in $temp_win"
[ "$status" -eq 0 ]
