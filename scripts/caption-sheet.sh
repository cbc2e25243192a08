#!/usr/bin/env bash
# Every narration subtitle at its midpoint, captured by the player with the scene behind it, and
# a sheet of their caption bands at full size: for judging whether each caption reads against
# what stands behind it.
#
#   scripts/caption-sheet.sh [--build DIR] [--data ARCHIVE] OUT_DIR
#       writes OUT_DIR/caption-NN.png (whole frames, 640x480) and OUT_DIR/sheet.png
set -euo pipefail

usage() {
    sed -n '6,7p' "$0" | sed 's/^#//' >&2
    exit 2
}

build=build
data=
while [[ $# -gt 1 ]]; do
    case "$1" in
    --build) build=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    *) usage ;;
    esac
done
[[ $# -eq 1 ]] || usage
out=$1
here=$(cd "$(dirname "$0")/.." && pwd)
player="$build/player/ombrel"
[[ -x "$player" ]] || player="$build/bin/ombrel"
[[ -n "$data" ]] || data="$build/ombrel.dat"
[[ -f "$data" ]] || { echo "caption-sheet: no film archive at $data (build the film first)" >&2; exit 1; }
mkdir -p "$out"

# The subtitles' start times, from the timeline the player shows them by; each ends a gap
# before the next starts, the last at the timeline's own end.
table="$here/src/text/film_timeline.h"
starts=$(sed -n '/kSubtitleStartMs = {/,/};/p' "$table" | tr -c '0-9\n' ' ' | tr -s ' ' '\n' | sed -n '/^[0-9]\{4,\}$/p')
gap=$(sed -n 's/.*kSubtitleGapMs = \([0-9]*\);.*/\1/p' "$table")
last_end=$(sed -n 's/.*kLastSubtitleEndMs = \([0-9]*\);.*/\1/p' "$table")
[[ -n "$starts" && -n "$gap" && -n "$last_end" ]] || { echo "caption-sheet: no subtitle times in $table" >&2; exit 1; }
mapfile -t start <<<"$starts"
count=${#start[@]}
for ((i = 0; i < count; ++i)); do
    if ((i + 1 < count)); then end=$((start[i + 1] - gap)); else end=$last_end; fi
    middle=$(((start[i] + end) / 2))
    printf '\rcaption %d of %d at %d ms        ' $((i + 1)) "$count" "$middle" >&2
    frames=$(mktemp -d)
    "$player" --capture "$frames" --start "$middle" --end $((middle + 1)) --fps 30 --data "$data" >/dev/null 2>&1
    mv "$frames/frame-000000.png" "$(printf '%s/caption-%02d.png' "$out" $((i + 1)))"
    rm -rf "$frames"
done
echo >&2
# The band the subtitles stand in (their last line ends at y 424), two columns of them.
ffmpeg -hide_banner -loglevel error -y -pattern_type glob -i "$out/caption-*.png" \
    -vf "crop=600:72:30:364,tile=2x$(((count + 1) / 2)):padding=4:color=white" -frames:v 1 "$out/sheet.png"
echo "caption-sheet: $count captions in $out, sheet $out/sheet.png"
