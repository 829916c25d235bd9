# Sourced by the scripts that look at what Wine shows on the virtual display
# ($DISPLAY): where a window is on the screen.

# The geometry (WxH+X+Y, on the screen) of the viewable X window with that
# title, once there is one (10 s at most). The engine's hidden window may
# carry the same title, so each candidate's map state is checked.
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
  local all
  all="$(geometries_of_now "$1")"
  [ -n "$all" ] || return 1
  printf '%s\n' "${all%%$'\n'*}"
}

# Every window of that title that is on the screen now, one geometry a line.
geometries_of_now() {
  local title="$1" id info
  for id in $(xwininfo -root -tree -display "$DISPLAY" 2>/dev/null | grep -F "\"$title\":" | awk '{print $1}'); do
    info="$(xwininfo -id "$id" -display "$DISPLAY" 2>/dev/null)" || continue
    grep -q 'Map State: IsViewable' <<<"$info" || continue
    printf '%sx%s+%s+%s\n' \
      "$(awk -F: '/  Width:/ {gsub(/ /, "", $2); print $2}' <<<"$info")" \
      "$(awk -F: '/  Height:/ {gsub(/ /, "", $2); print $2}' <<<"$info")" \
      "$(awk -F: '/Absolute upper-left X:/ {gsub(/ /, "", $2); print $2}' <<<"$info")" \
      "$(awk -F: '/Absolute upper-left Y:/ {gsub(/ /, "", $2); print $2}' <<<"$info")"
  done
}
