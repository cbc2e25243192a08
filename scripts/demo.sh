#!/usr/bin/env bash
# Runs the film from the build directory given (default build/). Until the player is built,
# says so and shows what exists: the archive tool packing and unpacking a file in every filter.
set -euo pipefail
build=${1:-build}
shift || true
if [ -x "$build/bin/ombrel" ]; then
  exec "$build/bin/ombrel" "$@"
fi

echo "The film player (ombrel) is not built yet; its engine layers and tools are (graphics, sound,"
echo "archive, scripts, particles; see README.md)."
echo "Self-check of the archive tool:"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp README.md "$work/sample.txt"
cd "$work"
for code in 0 1 0x10001 0x20001 0x30001; do
  "$OLDPWD/$build/bin/qpk" create "sample-$code.qpk" --filter "$code" sample.txt
  "$OLDPWD/$build/bin/qpk" extract "sample-$code.qpk" sample.txt | cmp -s - sample.txt
  printf '  filter %-8s %6d -> %6d bytes, read back identical\n' "$code" "$(stat -c %s sample.txt)" "$(stat -c %s "sample-$code.qpk")"
done
