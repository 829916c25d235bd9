#!/usr/bin/env bash
# Pictures of what the end user sees, for docs/packaging.md and the README:
# one movie per layout (packed with the stand-in projector), the right-click
# menu, the password prompt, the setup dialog and the extraction's progress
# window, each played under Wine on this build tree's virtual display, and
# the packager window with a small project. Writes
# docs/img/*.png. `make screenshots` builds first; after `make build` this
# script can run on its own.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh

build="$TUMBLET_BUILD"
out="$TUMBLET_WIN_OUT"
packer="$build/out/tumblet-pack"
work="$build/screenshots"
images="docs/img"
# Where no window is, the virtual screen shows this colour, so that a
# window's edges stand out from the desktop.
desktop_colour=3a6ea5
# Full-screen pictures are scaled down to this width.
picture_width=480

for f in "$out/tumblet.exe" "$out/vellorun.dll" "$out/demo-projector.exe" "$out/tumblet-studio.exe" "$packer"; do
  [ -f "$f" ] || { echo "screenshots: $f is missing; run make build first" >&2; exit 1; }
done
rm -rf "$work"
mkdir -p "$work" "$images"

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

# Packs a movie named $1 with the settings given on standard input, after
# these: no password, mouse and keyboard working, Escape ends it, no sound.
pack_movie() {
  local name="$1"
  {
    printf '[Settings]\nVello Screen Name=%s\nPassword=0\nInteraction=1\nKeyInteraction=1\n' "$name"
    printf 'ExitOnESC=1\nSound=1\nMidi=1\n'
    cat
  } > "$work/$name.ini"
  "$packer" pack --engine "$out/tumblet.exe" --output "$work/$name.exe" --ini "$work/$name.ini" \
    "$out/demo-projector.exe" "$out/vellorun.dll" >/dev/null
  movies+=("$name")
}

# Starts the movie $1 and waits until it plays (the stand-in projector logs
# "shown" once the engine has shown its window).
play_movie() {
  local name="$1" log="$work/$1.log"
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

# The geometry (WxH+X+Y, on the screen) of the viewable X window with that
# title, once there is one. The engine's hidden window may carry the same
# title, so each candidate's map state is checked.
geometry_of() {
  local title="$1"
  for _ in $(seq 1 100); do
    geometry_of_now "$title" && return 0
    sleep 0.1
  done
  return 1
}

# The same, looked for once.
geometry_of_now() {
  local title="$1" id info
  for id in $(xwininfo -root -tree -display "$DISPLAY" 2>/dev/null | grep -F "\"$title\":" | awk '{print $1}'); do
    info="$(xwininfo -id "$id" -display "$DISPLAY" 2>/dev/null)" || continue
    grep -q 'Map State: IsViewable' <<<"$info" || continue
    printf '%sx%s+%s+%s\n' \
      "$(awk -F: '/  Width:/ {gsub(/ /, "", $2); print $2}' <<<"$info")" \
      "$(awk -F: '/  Height:/ {gsub(/ /, "", $2); print $2}' <<<"$info")" \
      "$(awk -F: '/Absolute upper-left X:/ {gsub(/ /, "", $2); print $2}' <<<"$info")" \
      "$(awk -F: '/Absolute upper-left Y:/ {gsub(/ /, "", $2); print $2}' <<<"$info")"
    return 0
  done
  return 1
}

# A part of the screen (WxH+X+Y), enlarged three times pixel by pixel: the
# dialogs and the menu are small under Wine.
shoot_part() {
  local geometry="$1" file="$2"
  import -window root -display "$DISPLAY" -crop "$geometry" +repage -filter point -resize 300% "$file"
  echo "screenshots: $file ($geometry)"
}

shoot_window() {
  local title="$1" file="$2" geometry
  geometry="$(geometry_of "$title")" || { echo "screenshots: no window \"$title\"" >&2; exit 1; }
  sleep 1  # let it paint
  shoot_part "$geometry" "$file"
}

# --- The layouts ----------------------------------------------------------

pack_movie "Full screen" <<'EOF'
FullScreen=1
CustomSize=0
EOF
pack_movie "Maximised" <<'EOF'
FullScreen=1
CustomSize=1
EOF
pack_movie "Custom size" <<'EOF'
FullScreen=0
CustomSize=1
Width=640
Height=480
EOF
pack_movie "No title" <<'EOF'
FullScreen=0
CustomSize=1
Width=640
Height=480
NoTitle=1
EOF
pack_movie "No border" <<'EOF'
FullScreen=0
CustomSize=1
Width=640
Height=480
NoBorder=1
AlignmentH=3
AlignmentV=3
EOF
pack_movie "Natural size" <<'EOF'
FullScreen=0
CustomSize=0
EOF

for layout in "Full screen:full-screen" "Maximised:maximised" "Custom size:custom-size" "No title:no-title" \
              "No border:no-border" "Natural size:natural-size"; do
  play_movie "${layout%%:*}"
  shoot_screen "$images/layout-${layout#*:}.png"
  end_movie
done

# Aspect ratio kept: the right edge of the 640 x 480 window (centred on the
# 1024 x 768 screen, so its right edge is at x 831) dragged 160 pixels to
# the right; the window keeps 4:3 and becomes 800 x 600.
pack_movie "Aspect ratio" <<'EOF'
FullScreen=0
CustomSize=1
Width=640
Height=480
MaintainRatio=1
AllowResize=1
EOF
play_movie "Aspect ratio"
scripts/pointer.py "$DISPLAY" move 830 384 down 1 glide 990 384 up 1
sleep 1
shoot_screen "$images/layout-kept-ratio.png"
end_movie

# --- The right-click menu --------------------------------------------------

pack_movie "Menu" <<'EOF'
FullScreen=0
CustomSize=1
Width=640
Height=480
RightClickMenu=1
CloseMenu=1
SetupMenu=1
MinimizeMenu=1
EOF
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
cat > "$work/settings.ini" <<'EOF'
[Settings]
Vello Screen Name=Tumblet demo
Password=1
Interaction=2
RightClickMenu=2
KeyInteraction=2
Sound=2
Midi=2
EOF
"$packer" pack --engine "$out/tumblet.exe" --output "$work/$name.exe" --ini "$work/settings.ini" --password secret >/dev/null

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

# A movie whose extraction outlasts the window's delay: a large data file,
# and an engine that runs only a few milliseconds in every fifty, as on slow
# media. Once the window shows, the engine is held still for the picture.
name="Large movie"
head -c $((256 * 1024 * 1024)) /dev/zero > "$work/video.dat"
pack_movie "$name" <<EOF2
FullScreen=0
EOF2
"$packer" pack --engine "$out/tumblet.exe" --output "$work/$name.exe" --ini "$work/$name.ini" \
  "$out/demo-projector.exe" "$out/vellorun.dll" "$work/video.dat" >/dev/null
"$WINE_LOADER" "$work/$name.exe" &
engine_pid=$!
geometry=""
for _ in $(seq 1 400); do
  kill -STOP "$engine_pid" 2>/dev/null || break
  if geometry="$(geometry_of_now "$name")"; then break; fi
  sleep 0.05
  kill -CONT "$engine_pid" 2>/dev/null || break
  sleep 0.005
done
[ -n "$geometry" ] || { echo "screenshots: no progress window" >&2; exit 1; }
# Paints what the last moments changed, then holds still again.
kill -CONT "$engine_pid"; sleep 0.02; kill -STOP "$engine_pid"
sleep 0.5
shoot_part "$geometry" "$images/extraction-progress.png"
# Escape cancels: the engine removes what it wrote and ends.
kill -CONT "$engine_pid" 2>/dev/null || true
escape_and_wait "the extraction"
rm -f "$work/video.dat"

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
