#!/usr/bin/env bash
# Pictures of the password prompt and the setup dialog for the README: packs
# a movie with a password and every option left to the user, opens each
# dialog under Wine on this build tree's virtual display, and crops the
# screen to the dialog. Needs `make build` first. Writes docs/img/*.png.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh

build="$TUMBLET_BUILD"
if [ "$TUMBLET_TEST_ARCH" = i686 ]; then out="$build/out"; else out="$build/out/$TUMBLET_TEST_ARCH"; fi
packer="$build/out/tumblet-pack"
work="$build/screenshots"
movie="$work/Tumblet demo.exe"
images="docs/img"

for f in "$out/tumblet.exe" "$packer"; do
  [ -f "$f" ] || { echo "screenshots: $f is missing; run make build first" >&2; exit 1; }
done
rm -rf "$work"
mkdir -p "$work" "$images"
cat > "$work/settings.ini" <<'EOF2'
[Settings]
Vello Screen Name=Tumblet demo
Password=1
Interaction=2
RightClickMenu=2
KeyInteraction=2
Sound=2
Midi=2
EOF2
"$packer" pack --engine "$out/tumblet.exe" --output "$movie" --ini "$work/settings.ini" --password secret >/dev/null

scripts/wine-session.sh start
engine_pid=""
stop_engine() {
  if [ -n "$engine_pid" ] && kill -0 "$engine_pid" 2>/dev/null; then
    kill "$engine_pid" 2>/dev/null || true
    wait "$engine_pid" 2>/dev/null || true
  fi
  engine_pid=""
}
cleanup() {
  stop_engine
  "$WINE_LOADER" reg delete 'HKCU\Software\Halvane Labs\Tumblet demo' /f >/dev/null 2>&1 || true
  scripts/wine-session.sh stop
}
trap cleanup EXIT
source scripts/wine-env.sh  # the display that start chose

# Preferences to show in the setup dialog's boxes.
for pair in MouseExit=0 AnyKeyExit=0 Mute=1 MidiMute=0 DisplayRightClickMenu=1; do
  "$WINE_LOADER" reg add 'HKCU\Software\Halvane Labs\Tumblet demo' /v "${pair%%=*}" /t REG_SZ /d "${pair#*=}" /f >/dev/null 2>&1
done

# The geometry (WxH+X+Y, on the screen) of the viewable X window with that
# title, once there is one. The engine's hidden window may carry the same
# title, so each candidate's map state is checked.
geometry_of() {
  local title="$1" id info
  for _ in $(seq 1 100); do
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
    sleep 0.1
  done
  return 1
}

shoot() {
  local title="$1" file="$2" geometry
  geometry="$(geometry_of "$title")" || { echo "screenshots: no window \"$title\"" >&2; exit 1; }
  sleep 1  # let it paint
  import -window root -display "$DISPLAY" -crop "$geometry" +repage "$file"
  echo "screenshots: $file ($geometry)"
}

# Before a movie the prompt carries the movie's screen name.
"$WINE_LOADER" "$movie" &
engine_pid=$!
shoot "Tumblet demo" "$images/password-prompt.png"
stop_engine

# Configuration mode: the prompt first (here with an empty caption), then the
# dialog. The prompt is answered on the virtual keyboard.
"$WINE_LOADER" "$movie" /C &
engine_pid=$!
sleep 3
scripts/press-keys.py "$DISPLAY" s e c r e t Return
shoot "Tumblet demo - Setup" "$images/setup-dialog.png"
stop_engine
