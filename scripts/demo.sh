#!/usr/bin/env bash
# Plays the film from the build directory given (default build/) with the first archive found:
# the one appended to build/bin/ombrel, else ombrel.dat in the current directory, else
# ombrel.dat in the build directory. Further arguments go to the player (see ombrel --help).
set -euo pipefail
build=${1:-build}
shift || true
player="$build/bin/ombrel"
if [ ! -x "$player" ]; then
  echo "demo: $player is not built; run 'make build' first" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: no display found (DISPLAY and WAYLAND_DISPLAY are unset); the film needs a desktop" >&2
fi
if "$build/bin/qpk" list "$player" >/dev/null 2>&1 || [ -f ombrel.dat ]; then
  exec "$player" "$@"
fi
if [ -f "$build/ombrel.dat" ]; then
  exec "$player" --data "$build/ombrel.dat" "$@"
fi
echo "demo: there is no film data yet: no archive is appended to $player and there is no" >&2
echo "ombrel.dat here or in $build/. The player is built; the film's content build makes the" >&2
echo "archive. Any archive holding farmi.zcb, farmi.scr, fontbold.tga, fontfine.tga, white.tga," >&2
echo "subtitles.txt, credits.txt, greetings.txt and ombrel.mp3 plays with:" >&2
echo "  $player --data ARCHIVE" >&2
exit 1
