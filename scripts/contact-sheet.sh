#!/usr/bin/env bash
# One frame from the middle of every cut of the film, drawn by `zcb render` from the film's
# archive, and a contact sheet of them all: for looking at the film, and for comparing two
# builds picture by picture (scripts/contact-sheet.sh --compare BEFORE_DIR AFTER_DIR).
#
#   scripts/contact-sheet.sh [--build DIR] [--size WxH] OUT_DIR
#       writes OUT_DIR/cut-NN-CAMERA.png for every cut and OUT_DIR/sheet.png
#   scripts/contact-sheet.sh --compare BEFORE_DIR AFTER_DIR
#       prints, per picture, whether it is identical and otherwise its PSNR (ffmpeg)
set -euo pipefail

usage() {
    sed -n '6,9p' "$0" | sed 's/^#//' >&2
    exit 2
}

if [[ "${1:-}" == "--compare" ]]; then
    [[ $# -eq 3 ]] || usage
    before=$2 after=$3
    status=0
    for picture in "$before"/cut-*.png; do
        name=$(basename "$picture")
        if [[ ! -f "$after/$name" ]]; then
            echo "$name: missing in $after"
            status=1
        elif cmp -s "$picture" "$after/$name"; then
            echo "$name: identical"
        else
            psnr=$(ffmpeg -hide_banner -nostats -i "$picture" -i "$after/$name" -lavfi psnr -f null - 2>&1 |
                sed -n 's/.*average:\([^ ]*\).*/\1/p')
            echo "$name: differs, PSNR ${psnr:-?} dB"
        fi
    done
    exit $status
fi

build=build
size=640x480
while [[ $# -gt 1 ]]; do
    case "$1" in
    --build) build=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    *) usage ;;
    esac
done
[[ $# -eq 1 ]] || usage
out=$1
archive="$build/ombrel.dat"
[[ -f "$archive" ]] || { echo "contact-sheet: no film archive at $archive (build the film first)" >&2; exit 1; }
mkdir -p "$out"

frame_rate=$("$build/bin/zcb" dump farmi.zcb --archive "$archive" | sed -n 's/.*"frameRate":\([0-9]*\).*/\1/p')
cuts=$("$build/bin/qpk" extract "$archive" farmi.scr | tr -s ' \n' ' ' | xargs -n4 echo)
number=0
while read -r start end offset camera; do
    [[ -n "$camera" ]] || continue
    # The middle of the cut, in scene frames: the cut shows its offset at its start.
    time=$(awk -v s="$start" -v e="$end" -v o="$offset" -v r="$frame_rate" 'BEGIN { printf "%.2f", ((s + e) / 2 - s + o) * r / 1000 }')
    name=$(printf 'cut-%02d-%s.png' "$number" "$camera")
    printf '\r%s at frame %s        ' "$name" "$time" >&2
    "$build/bin/zcb" render farmi.zcb --archive "$archive" --time "$time" --camera "$camera" --size "$size" \
        --run-up 3 --out "$out/$name" >/dev/null
    number=$((number + 1))
done <<<"$cuts"
echo >&2
columns=6
rows=$(((number + columns - 1) / columns))
ffmpeg -hide_banner -loglevel error -y -pattern_type glob -i "$out/cut-*.png" \
    -vf "scale=320:-1,tile=${columns}x${rows}:padding=4:color=white" -frames:v 1 "$out/sheet.png"
echo "contact-sheet: $number cuts in $out, sheet $out/sheet.png"
