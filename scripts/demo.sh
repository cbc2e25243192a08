#!/usr/bin/env bash
# Shows the film from the build directory given (default build/) with the first archive found:
# the one appended to build/bin/ombrel, else ombrel.dat in the current directory, else
# ombrel.dat in the build directory. With a display (DISPLAY or WAYLAND_DISPLAY set) it plays;
# without one it captures the whole film to BUILD/ombrel.mp4 instead. Further arguments go to
# the player (see ombrel --help).
set -euo pipefail
build=${1:-build}
shift || true
player="$build/bin/ombrel"
if [ ! -x "$player" ]; then
  echo "demo: $player is not built; run 'make build' first" >&2
  exit 1
fi
data=()
if "$build/bin/qpk" list "$player" >/dev/null 2>&1 || [ -f ombrel.dat ]; then
  :
elif [ -f "$build/ombrel.dat" ]; then
  data=(--data "$build/ombrel.dat")
else
  echo "demo: there is no film data yet: no archive is appended to $player and there is no" >&2
  echo "ombrel.dat here or in $build/. The player is built; the film's content build makes the" >&2
  echo "archive. Any archive holding farmi.zcb, farmi.scr, fontbold.tga, fontfine.tga, white.tga," >&2
  echo "subtitles.txt, credits.txt, greetings.txt and ombrel.mp3 plays with:" >&2
  echo "  $player --data ARCHIVE" >&2
  exit 1
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$player" "${data[@]}" "$@"
fi
out="$build/ombrel.mp4"
echo "demo: no display (DISPLAY and WAYLAND_DISPLAY are unset), so the film is captured to $out"
"$player" --capture "$out" "${data[@]}" "$@"
echo "demo: the film is in $out"
