#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine.
# Idempotent: a machine that has everything is left alone quickly.
#   setup.sh        everything (build, tests, release, benchmarks)
#   setup.sh demo   only what the demo and the pictures need here: the
#                   64-bit Windows toolchain, the native packer's build and
#                   debootstrap for the newer Wine's root, which brings its
#                   own Wine, display and tools
set -euo pipefail

demo_packages=(
  cmake make g++ python3 zlib1g-dev
  g++-mingw-w64-x86-64 libz-mingw-w64-dev
  googletest libgtest-dev
  debootstrap util-linux
)
if [ "${1:-}" = demo ]; then
  packages=("${demo_packages[@]}")
else
  packages=(
    "${demo_packages[@]}" clang
    g++-mingw-w64-i686
    wine wine32:i386 wine64 fonts-wine xvfb xauth x11-utils imagemagick
    libbenchmark-dev
    osslsigncode openssl locales
  )
fi
# The Linux locales the tests run Wine in: a Japanese one gives Wine a
# double-byte ANSI code page (932), and Wine can name non-ASCII files on the
# Linux side only in a UTF-8 locale that exists.
locales_needed=(ja_JP.UTF-8)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  started=$(date +%s)
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  echo "setup: installed in $(( $(date +%s) - started )) s"
fi

[ "${1:-}" = demo ] && exit 0
for l in "${locales_needed[@]}"; do
  # locale -a lists "ja_JP.utf8" for "ja_JP.UTF-8".
  if ! locale -a 2>/dev/null | grep -qix "${l%%.*}.utf8"; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    echo "setup: making the locale $l"
    $SUDO localedef -i "${l%%.*}" -c -f UTF-8 "$l"
  fi
done
