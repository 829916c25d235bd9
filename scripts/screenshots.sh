#!/usr/bin/env bash
# Pictures of what the end user sees, for docs/packaging.md and the README:
# one movie per layout (packed with the stand-in projector), the right-click
# menu, the password prompt, the setup dialog and the extraction's progress
# window, each played under Wine on this build tree's virtual display, and
# the packager window with a small project. Writes docs/img/*.png.
# `make screenshots` builds first. The movies are packed here; they play
# under the newer Wine of scripts/wine-root.sh (which draws the projector's
# picture inside the engine window, as Windows does), in a prefix with Wine's
# own fonts, so that every picture shows what a user sees.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh

build="$TUMBLET_BUILD"
# The newer Wine runs the 64-bit build of the same sources.
out="$build/out/x86_64"
packer="$build/out/tumblet-pack"
work="$build/screenshots"
images="docs/img"
# Where no window is, the virtual screen shows this colour, so that a
# window's edges stand out from the desktop.
desktop_colour=3a6ea5
# Full-screen pictures are scaled down to this width.
picture_width=480

# Packs a movie named $1 with the settings given on standard input, after
# these: no password, mouse and keyboard working, Escape ends it, no sound.
# Further arguments are files packed besides the projector and the library.
pack_movie() {
  local name="$1"
  shift
  {
    printf '[Settings]\nVello Screen Name=%s\nPassword=0\nInteraction=1\nKeyInteraction=1\n' "$name"
    printf 'ExitOnESC=1\nSound=1\nMidi=1\n'
    cat
  } > "$work/$name.ini"
  "$packer" pack --engine "$out/tumblet.exe" --output "$work/$name.exe" --ini "$work/$name.ini" \
    "$out/demo-projector.exe" "$out/vellorun.dll" "$@" >/dev/null
}

# --- Packing, here --------------------------------------------------------

if [ -z "${TUMBLET_IN_WINE_ROOT:-}" ]; then
  for f in "$out/tumblet.exe" "$out/vellorun.dll" "$out/demo-projector.exe" "$out/tumblet-studio.exe" \
           "$out/tumblet-pack.exe" "$packer"; do
    [ -f "$f" ] || { echo "screenshots: $f is missing; run make screenshots, which builds them" >&2; exit 1; }
  done
  rm -rf "$work"
  mkdir -p "$work" "$images"

  pack_movie "Full screen" <<<$'FullScreen=1\nCustomSize=0'
  pack_movie "Maximised" <<<$'FullScreen=1\nCustomSize=1'
  pack_movie "Custom size" <<<$'FullScreen=0\nCustomSize=1\nWidth=640\nHeight=480'
  pack_movie "No title" <<<$'FullScreen=0\nCustomSize=1\nWidth=640\nHeight=480\nNoTitle=1'
  pack_movie "No border" <<<$'FullScreen=0\nCustomSize=1\nWidth=640\nHeight=480\nNoBorder=1\nAlignmentH=3\nAlignmentV=3'
  pack_movie "Natural size" <<<$'FullScreen=0\nCustomSize=0'
  pack_movie "Aspect ratio" <<<$'FullScreen=0\nCustomSize=1\nWidth=640\nHeight=480\nMaintainRatio=1\nAllowResize=1'
  pack_movie "Menu" <<<$'FullScreen=0\nCustomSize=1\nWidth=640\nHeight=480\nRightClickMenu=1\nCloseMenu=1\nSetupMenu=1\nMinimizeMenu=1'

  # The password prompt and the setup dialog: a movie with a password that
  # leaves the options to the user.
  printf '%s\n' '[Settings]' 'Vello Screen Name=Tumblet demo' Password=1 Interaction=2 RightClickMenu=2 \
    KeyInteraction=2 Sound=2 Midi=2 > "$work/settings.ini"
  "$packer" pack --engine "$out/tumblet.exe" --output "$work/Tumblet demo.exe" --ini "$work/settings.ini" \
    --password secret >/dev/null

  # A movie whose extraction outlasts the progress window's delay: a large
  # data file (zeros, which the extractor's threads write at several hundred
  # MB a second: a gigabyte of them).
  head -c $((1024 * 1024 * 1024)) /dev/zero > "$work/video.dat"
  pack_movie "Large movie" "$work/video.dat" <<<'FullScreen=0'
  rm -f "$work/video.dat"

  exec scripts/wine-root.sh run scripts/screenshots.sh
fi

# --- Playing, under the newer Wine ------------------------------------------

source scripts/screen.sh
scripts/wine-session.sh start
engine_pid=""
movies=()
stop_engine() {
  if [ -n "$engine_pid" ] && kill -0 "$engine_pid" 2>/dev/null; then
    kill "$engine_pid" 2>/dev/null || true
    wait "$engine_pid" 2>/dev/null || true
  fi
  engine_pid=""
}
backdrop_pid=""
cleanup() {
  stop_engine
  if [ -n "$backdrop_pid" ]; then kill "$backdrop_pid" 2>/dev/null || true; wait "$backdrop_pid" 2>/dev/null || true; fi
  for name in "${movies[@]}"; do
    "$WINE_LOADER" reg delete "HKCU\\Software\\Halvane Labs\\$name" /f >/dev/null 2>&1 || true
  done
  scripts/wine-session.sh stop
}
trap cleanup EXIT
source scripts/wine-env.sh  # the display that start chose

scripts/backdrop.py "$DISPLAY" "$desktop_colour" &
backdrop_pid=$!

# Starts the movie $1 and waits until it plays (the stand-in projector logs
# "shown" once the engine has shown its window).
play_movie() {
  local name="$1" log="$work/$1.log"
  movies+=("$name")
  TUMBLET_PROJECTOR_LOG="Z:${log//\//\\}" "$WINE_LOADER" "$work/$name.exe" &
  engine_pid=$!
  for _ in $(seq 1 200); do
    grep -q '^shown' "$log" 2>/dev/null && break
    kill -0 "$engine_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^shown' "$log" 2>/dev/null || { echo "screenshots: the movie \"$name\" did not start" >&2; exit 1; }
  sleep 1.5  # let the layout settle and the windows paint
}

# Presses Escape, as a user would, and waits for the engine's end; $1 says
# what Escape should have ended.
escape_and_wait() {
  scripts/press-keys.py "$DISPLAY" Escape
  for _ in $(seq 1 300); do
    kill -0 "$engine_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$engine_pid" 2>/dev/null; then
    echo "screenshots: $1 did not end on Escape" >&2
    exit 1
  fi
  wait "$engine_pid" 2>/dev/null || true
  engine_pid=""
}

# Ends the playing movie.
end_movie() {
  escape_and_wait "the movie"
}

# The whole virtual screen, scaled to the picture width.
shoot_screen() {
  local file="$1"
  import -window root -display "$DISPLAY" -resize "${picture_width}x" -colors 64 -depth 8 "$file"
  echo "screenshots: $file"
}

# A part of the screen (WxH+X+Y), at the size a user sees it.
shoot_part() {
  local geometry="$1" file="$2"
  import -window root -display "$DISPLAY" -crop "$geometry" +repage -colors 64 -depth 8 "$file"
  echo "screenshots: $file ($geometry)"
}

# Fails unless the movie $1 shows inside its window: the projector's picture,
# not a black or empty area.
check_movie_shows() {
  local name="$1" geometry shot="$work/check.png"
  geometry="$(geometry_of "$name")" || { echo "screenshots: no window \"$name\"" >&2; exit 1; }
  import -window root -display "$DISPLAY" "$shot"
  scripts/movie-visible.py "$shot" "$geometry" >/dev/null \
    || { echo "screenshots: the movie \"$name\" does not show inside its window ($geometry)" >&2; exit 1; }
}

shoot_window() {
  local title="$1" file="$2" geometry
  geometry="$(geometry_of "$title")" || { echo "screenshots: no window \"$title\"" >&2; exit 1; }
  sleep 1  # let it paint
  shoot_part "$geometry" "$file"
}

# --- The layouts ----------------------------------------------------------

for layout in "Full screen:full-screen" "Maximised:maximised" "Custom size:custom-size" "No title:no-title" \
              "No border:no-border" "Natural size:natural-size"; do
  play_movie "${layout%%:*}"
  check_movie_shows "${layout%%:*}"
  shoot_screen "$images/layout-${layout#*:}.png"
  end_movie
done

# Aspect ratio kept: the right edge of the 640 x 480 window (centred on the
# 1024 x 768 screen, so its right edge is at x 831) dragged 160 pixels to
# the right; the window keeps 4:3 and becomes 800 x 600.
play_movie "Aspect ratio"
scripts/pointer.py "$DISPLAY" move 830 384 down 1 glide 990 384 up 1
sleep 1
shoot_screen "$images/layout-kept-ratio.png"
end_movie

# --- The right-click menu --------------------------------------------------

play_movie "Menu"
scripts/pointer.py "$DISPLAY" move 512 384 click 3
sleep 1
# The menu opens at the pointer; the picture shows it with some of the movie
# around it.
shoot_part "180x110+482+364" "$images/popup-menu.png"
scripts/press-keys.py "$DISPLAY" Escape  # closes the menu
sleep 0.5
end_movie

# --- The password prompt and the setup dialog ------------------------------

name="Tumblet demo"
movies+=("$name")

# Preferences to show in the setup dialog's boxes.
for pair in MouseExit=0 AnyKeyExit=0 Mute=1 MidiMute=0 DisplayRightClickMenu=1; do
  "$WINE_LOADER" reg add "HKCU\\Software\\Halvane Labs\\$name" /v "${pair%%=*}" /t REG_SZ /d "${pair#*=}" /f >/dev/null 2>&1
done

# Before a movie the prompt carries the movie's screen name.
"$WINE_LOADER" "$work/$name.exe" &
engine_pid=$!
shoot_window "$name" "$images/password-prompt.png"
stop_engine

# Configuration mode: the prompt first (here with an empty caption), then the
# dialog. The prompt is answered on the virtual keyboard.
"$WINE_LOADER" "$work/$name.exe" /C &
engine_pid=$!
sleep 3
scripts/press-keys.py "$DISPLAY" s e c r e t Return
shoot_window "$name - Setup" "$images/setup-dialog.png"
stop_engine

# --- The extraction's progress window ---------------------------------------

# The large movie, and an engine that runs only a few milliseconds in every
# fifty, as on slow media, every thread of it. Once the window shows, the engine is held still for the picture.
name="Large movie"
movies+=("$name")
"$WINE_LOADER" "$work/$name.exe" &
engine_pid=$!
geometry=""
for _ in $(seq 1 400); do
  kill -STOP "$engine_pid" 2>/dev/null || break
  if geometry="$(geometry_of_now "$name")"; then break; fi
  sleep 0.05
  kill -CONT "$engine_pid" 2>/dev/null || break
  sleep 0.003
done
[ -n "$geometry" ] || { echo "screenshots: no progress window" >&2; exit 1; }
# Paints what the last moments changed, then holds still again: a moment
# short enough for the extractor's threads not to finish meanwhile.
kill -CONT "$engine_pid"; sleep 0.003; kill -STOP "$engine_pid"
sleep 0.5
# The window must still be the only one of the movie on the screen: the
# movie itself would cover it once the extraction is done.
[ "$(geometries_of_now "$name")" = "$geometry" ] \
  || { echo "screenshots: the extraction ended before its window's picture was taken (on the screen:" \
            $(geometries_of_now "$name") "; the window: $geometry)" >&2; exit 1; }
shoot_part "$geometry" "$images/extraction-progress.png"
# Escape cancels: the engine removes what it wrote and ends.
kill -CONT "$engine_pid" 2>/dev/null || true
escape_and_wait "the extraction"

# --- The packager window ------------------------------------------------------

# A project of the stand-in projector and the hook library in the project's
# folder, as an author would have it after adding them and setting a few keys.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
project_dir="$work/My Movie"
mkdir -p "$project_dir"
cp "$out/tumblet.exe" "$out/demo-projector.exe" "$out/vellorun.dll" "$project_dir/"
cat > "$project_dir/My Movie.tumblet" <<'EOF2'
[Project]
Format=1
Output=My Movie.exe
Engine=tumblet.exe
[Version]
ProductName=My Movie
FileVersion=1.0
[Files]
projector=demo-projector.exe
hook library=vellorun.dll
[Settings]
Password=0
Vello Screen Name=My Movie
Interaction=1
KeyInteraction=1
EOF2
"$WINE_LOADER" "$out/tumblet-studio.exe" "$(winpath "$project_dir/My Movie.tumblet")" &
studio_pid=$!
geometry="$(geometry_of "My Movie.tumblet - Tumblet Studio")" || { echo "screenshots: no packager window" >&2; exit 1; }
sleep 1.5  # let it paint
import -window root -display "$DISPLAY" -crop "$geometry" +repage -colors 64 -depth 8 "$images/studio.png"
echo "screenshots: $images/studio.png ($geometry)"
kill "$studio_pid" 2>/dev/null || true
wait "$studio_pid" 2>/dev/null || true
"$WINE_LOADER" reg delete 'HKCU\Software\Halvane Labs\Tumblet Studio' /f >/dev/null 2>&1 || true
