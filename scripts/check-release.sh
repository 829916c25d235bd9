#!/usr/bin/env bash
# Checks that the release archive is reproducible: the shipped programs are
# built a second time from a copy of the same sources in another folder (at
# another time, with other build paths), and the archive made from them must
# equal, byte for byte, the one made from the build tree's products.
# Run by the test suite after `make build`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/wine-env.sh"
work="$TUMBLET_BUILD/release-check"
started=$(date +%s)
rm -rf "$work"
mkdir -p "$work"

# One time for both archives: the commit's, as a release takes it.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct)"
fi
export SOURCE_DATE_EPOCH

# The sources as they are in the work tree (committed or not), in a folder
# of another name and depth.
copy="$work/elsewhere/a longer path/tumblet-src"
mkdir -p "$copy"
(cd "$root" && git ls-files -z --cached --others --exclude-standard \
  | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done \
  | xargs -0 cp --parents -t "$copy")

echo "release-check: building the shipped programs again in $work/elsewhere"
cmake -S "$copy" -B "$work/elsewhere/build" -DCMAKE_TOOLCHAIN_FILE="$copy/cmake/toolchain-mingw.cmake" \
  -DTUMBLET_TARGET_PROCESSOR=i686 -DCMAKE_BUILD_TYPE=Release -DTUMBLET_OUT_DIR="$work/elsewhere/out" \
  -DTUMBLET_WIN_TESTS=OFF >"$work/configure.log" 2>&1 || { tail -20 "$work/configure.log"; exit 1; }
cmake --build "$work/elsewhere/build" -j "$(nproc)" --target tumblet vellorun tumblet-pack tumblet-studio \
  >"$work/build.log" 2>&1 || { tail -30 "$work/build.log"; exit 1; }

"$root/scripts/release.sh" "$TUMBLET_BUILD/out" "$work/first"
"$copy/scripts/release.sh" "$work/elsewhere/out" "$work/second"

status=0
for f in "$work"/first/*; do
  name="$(basename "$f")"
  if ! cmp -s "$f" "$work/second/$name"; then
    echo "release-check: $name differs between the two builds" >&2
    status=1
  fi
done
if [ $status -ne 0 ]; then
  for product in tumblet.exe vellorun.dll tumblet-pack.exe tumblet-studio.exe; do
    cmp "$TUMBLET_BUILD/out/$product" "$work/elsewhere/out/$product" >&2 || true
  done
  exit 1
fi
# What an author needs is in it: the programs, the guide with every picture
# it shows, the README with this version, the licence and the notices.
python3 - "$work/first" "$(head -n 1 "$root/VERSION")" <<'CHECK'
import re, sys, zipfile
folder, version = sys.argv[1], sys.argv[2]
top = f"tumblet-{version}-win32/"
z = zipfile.ZipFile(f"{folder}/tumblet-{version}-win32.zip")
names = set(z.namelist())
need = {top + n for n in ["tumblet.exe", "vellorun.dll", "tumblet-pack.exe", "tumblet-studio.exe", "README.txt", "LICENSE.txt",
                          "THIRD-PARTY-NOTICES.txt", "guide/packaging.md"]}
guide = z.read(top + "guide/packaging.md").decode()
need |= {top + "guide/" + p for p in re.findall(r"\]\((img/[^)]+\.png)\)", guide)}
need.add(top + "movie.ini")
missing = sorted(need - names)
readme = z.read(top + "README.txt").decode()
problems = [f"missing {m}" for m in missing]
# Every link of every text in the archive leads into it (web addresses and
# places in the same text aside), and every file the README lists is there.
for name in sorted(n for n in names if n.endswith(".md")):
    text = z.read(name).decode()
    folder_of = name.rsplit("/", 1)[0] + "/"
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"[a-z]+:", target) or target.startswith("#"):
            continue
        path = target.split("#", 1)[0]
        parts = []
        for step in (folder_of + path).split("/"):
            if step == "..":
                parts = parts[:-1]
            elif step not in ("", "."):
                parts.append(step)
        if "/".join(parts) not in names:
            problems.append(f"{name} links to {target}, which the archive does not hold")
listing = readme.replace("\r\n", "\n").split("In this folder", 1)[1].split("\n\n", 1)[0]
for listed in re.findall(r"^  (\S+)", listing, re.M):
    if top + listed.replace("\\", "/") not in names:
        problems.append(f"README.txt lists {listed}, which the archive does not hold")
if f"Tumblet {version} for Windows" not in readme or "@VERSION@" in readme:
    problems.append("README.txt does not name the version")
if "\r\n" not in readme:
    problems.append("README.txt lacks Windows line ends")
sums = open(f"{folder}/SHA256SUMS").read()
if not re.fullmatch(rf"[0-9a-f]{{64}}  tumblet-{re.escape(version)}-win32\.zip\n", sums):
    problems.append("SHA256SUMS is not one line for the archive")
for p in problems:
    print(f"release-check: {p}", file=sys.stderr)
sys.exit(1 if problems else 0)
CHECK
echo "release-check: both archives are the same, byte for byte ($(( $(date +%s) - started )) s)"
rm -rf "$work/elsewhere"
