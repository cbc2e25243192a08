#!/usr/bin/env bash
# Drives film-scene as a user would: it writes the scene and its cut script into a folder it
# makes when missing, parents included, and fails with a message when it cannot.
set -u
scene=$1
. "$(dirname "$0")/cli_expect.sh"

expect "missing folders are made" 0 '' '' "$scene" out/nested/scene
[ -s out/nested/scene/farmi.zcb ] && [ -s out/nested/scene/farmi.scr ] ||
  { echo "FAIL: farmi.zcb and farmi.scr not written"; failures=$((failures + 1)); }
expect "an existing folder" 0 '' '' "$scene" out/nested/scene
: >plain
expect "a file where a folder belongs" 1 '' "^film-scene: cannot make plain/scene: " "$scene" plain/scene
expect "no folder" 2 '' "missing OUT_DIR" "$scene"
exit $((failures > 0))
