#!/usr/bin/env bash
# The guest stage of the test run: the shipped 32-bit (i686) Windows test
# programs under a second Wine, in a 64-bit Wine prefix, after the host's
# suite has run them under its own Wine.
#  - A host whose kernel cannot execute 32-bit code boots the guest machine
#    (scripts/guest/image.sh builds it once and keeps it), shares the source
#    and build trees in at their own paths, and runs the programs there.
#  - A host that runs 32-bit code itself runs them in the newer Wine's root
#    (scripts/wine-root.sh: Debian 13's Wine 10 with its 32-bit part), at
#    the host's own speed, each share with a fresh prefix and display.
# Each test's result lands in the build tree's guest-results folder, where
# CTest's i686.* tests read it (scripts/guest/result.py).
#   TUMBLET_GUESTS              guest machines (or shares in the root) run
#                               side by side (default: one per processor,
#                               at most 2)
#   TUMBLET_GUEST_ONLY          labels of the programs to run (default "win e2e")
#   TUMBLET_GUEST_FILTER_e2e    a gtest filter for a program (label after _)
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/scripts/wine-env.sh"
build="$TUMBLET_BUILD"
results="$build/guest-results"
started=$(date +%s)

fail() { echo "guest stage: $*" >&2; exit 1; }

case "$root$build" in *" "*) fail "the source and build paths may not hold blanks (they go on the guest's kernel command line)" ;; esac

mkdir -p "$build"
if [ "$TUMBLET_TEST_ARCH" = i686 ]; then
  mode=root
  wine_root="$("$root/scripts/wine-root.sh" path)" || fail "the newer Wine's root could not be made"
  cache="$(dirname "$wine_root")"
  times_file="$cache/times-root.json"
  scale_default=1
else
  mode=guest
  "$here/image.sh" "$build/guest-image-path" || fail "the guest image could not be built"
  image="$(cat "$build/guest-image-path")"
  [ -f "$image/ready" ] || fail "the guest image $image is not complete"
  cache="$(dirname "$image")"
  times_file="$cache/times.json"
  scale_default=4
fi
image_ready=$(( $(date +%s) - started ))

out_dir="$build/out"
programs=""
for label in ${TUMBLET_GUEST_ONLY:-win e2e}; do
  case "$label" in
    win) exe=tumblet_win_unit_tests.exe ;;
    e2e) exe=tumblet_e2e_tests.exe ;;
    *) fail "unknown program label $label" ;;
  esac
  [ -f "$out_dir/$exe" ] || fail "$out_dir/$exe is missing (make build)"
  programs+="$label=$exe "
done

rm -rf "$results"
mkdir -p "$results"
# The shares are balanced by the last run's test times; a machine that has
# never run the stage starts from the times kept with the scripts.
if [ -f "$times_file" ]; then
  cp "$times_file" "$results/times.json"
elif [ -f "$here/times.json" ]; then
  cp "$here/times.json" "$results/times.json"
fi
# One round of every way a movie can end (the soak's default is about three).
# A test's time limit only guards against a hang: the longest test (every
# damaged package in turn) takes about five minutes in the emulated machine.
soak_default=17
cat > "$results/settings.sh" <<SETTINGS
TUMBLET_BUILD='$build'
TUMBLET_OUT_DIR='$out_dir'
TUMBLET_GUEST_PROGRAMS='$programs'
TUMBLET_GUEST_TEST_TIMEOUT='${TUMBLET_GUEST_TEST_TIMEOUT:-600}'
TUMBLET_TIME_SCALE='${TUMBLET_TIME_SCALE:-$scale_default}'
TUMBLET_SOAK_SESSIONS='${TUMBLET_SOAK_SESSIONS:-$soak_default}'
TUMBLET_GUEST_FILTER_win='${TUMBLET_GUEST_FILTER_win:-}'
TUMBLET_GUEST_FILTER_e2e='${TUMBLET_GUEST_FILTER_e2e:-}'
SETTINGS

cpus=$(nproc)
guests="${TUMBLET_GUESTS:-$(( cpus < 2 ? 1 : 2 ))}"
shares="tumblet.share=src:$root"
virtfs=(-virtfs "local,path=$root,mount_tag=src,security_model=none,id=src")
case "$build/" in
  "$root"/*) ;;
  *) shares+=" tumblet.share=build:$build"
     virtfs+=(-virtfs "local,path=$build,mount_tag=build,security_model=none,id=build") ;;
esac

# The stage's account, also kept with the results.
note() { echo "guest stage: $*" | tee -a "$results/stage.log"; }
pids=()
if [ "$mode" = root ]; then
  note "the newer Wine's root ready after ${image_ready} s; starting $guests share(s) there"
  for ((i = 0; i < guests; i++)); do
    # Each share ends with this script, however it ends: its death signals
    # the time limit's process, and the root's run ends every process it
    # started when it is ended itself.
    setpriv --pdeathsig TERM -- timeout "${TUMBLET_GUEST_TIMEOUT:-4800}" \
      "$root/scripts/wine-root.sh" run env TUMBLET_JOB_PREFIX=/tmp/prefix64 TUMBLET_JOB_SMALL=/tmp/small-volume \
      scripts/guest/job-tests.sh "$i" "$guests" "$results" >"$results/guest$i.log" 2>&1 </dev/null &
    pids+=($!)
  done
else
  note "image ready after ${image_ready} s; starting $guests guest machine(s)"
  for ((i = 0; i < guests; i++)); do
    printf '#!/bin/bash\nexec %q %d %d %q\n' "$here/job-tests.sh" "$i" "$guests" "$results" > "$results/guest$i.job"
    chmod +x "$results/guest$i.job"
    # The emulators end with this script, however it ends (Ctrl-C, CTest's
    # time limit, a kill): its death signals the time limit's process, and the
    # limit's death the emulator. `timeout` runs in a process group of its own,
    # which a terminal's Ctrl-C does not reach.
    setpriv --pdeathsig TERM -- timeout "${TUMBLET_GUEST_TIMEOUT:-4800}" \
      setpriv --pdeathsig KILL -- qemu-system-x86_64 -machine pc -accel tcg,thread=multi -cpu qemu64 \
      -m 3072 -smp 1 -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
      -append "root=/dev/vda rw console=ttyS0 init=/sbin/tumblet-init quiet panic=1 tsc=reliable ia32_emulation=1 $shares tumblet.job=$results/guest$i.job" \
      -drive "file=$image/root.img,if=virtio,format=raw,cache=unsafe" -snapshot \
      "${virtfs[@]}" -display none -serial "file:$results/guest$i.log" -monitor none -nic none -no-reboot &
    pids+=($!)
  done
fi
status=0
for ((i = 0; i < guests; i++)); do
  wait "${pids[$i]}"
  if [ ! -f "$results/guest$i.done" ]; then
    echo "guest stage: guest $i did not finish its tests; its console:" >&2
    tail -40 "$results/guest$i.log" >&2
    status=1
  fi
done
grep -h "^guest\|^guest-run" "$results"/guest*.log

python3 "$here/result.py" --summary "$results" --save-times "$times_file"
note "$(( $(date +%s) - started )) s in all (image ${image_ready} s)"
exit $status
