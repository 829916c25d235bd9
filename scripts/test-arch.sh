#!/usr/bin/env bash
# Prints the architecture of the Windows build that runs the tests here.
source "$(dirname "$0")/wine-env.sh"
echo "$TUMBLET_TEST_ARCH"
