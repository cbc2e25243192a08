#!/bin/sh
# Installs the Debian packages that building, testing and making the film's content need,
# and only those that are missing. Safe to run again; silent when there is nothing to do.
#   scripts/deps.sh          build and test
#   scripts/deps.sh --fuzz   also the clang toolchain and libFuzzer runtime for fuzz/
#   scripts/deps.sh --sanitize   also clang and its sanitizer runtimes (make test-sanitize)
set -eu

packages="make cmake g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev liblua5.4-dev
  libepoxy-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libsdl2-dev libstb-dev libmpg123-dev lame"
# glTF import in the zcb tool.
packages="$packages libtinygltf-dev"
# The glTF validator the tests run is an npm package: Debian's Node.js where there is none.
command -v npm >/dev/null 2>&1 || packages="$packages nodejs npm"
# Capture to video: the ffmpeg program encodes and muxes the frames and the soundtrack;
# scripts/farm-capture spreads a capture over jobs and hosts with GNU parallel, which copies
# files to and from hosts with rsync.
packages="$packages ffmpeg parallel rsync"
# The film's content: speech, music, MP3 encoding, resampling, fonts; and the speech recogniser
# the narration test measures intelligibility with.
packages="$packages flite1-dev libfluidsynth-dev fluid-soundfont-gm libmp3lame-dev libsamplerate0-dev
  libfreetype-dev fonts-dejavu-core fonts-dejavu-extra pocketsphinx pocketsphinx-en-us"

for arg in "$@"; do
  case "$arg" in
    --fuzz|--sanitize) packages="$packages clang libclang-rt-14-dev" ;;
    -h|--help) sed -n '2,6p' "$0"; exit 0 ;;
    *) echo "deps.sh: unknown option '$arg'" >&2; exit 2 ;;
  esac
done

missing=""
for p in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing="$missing $p" ;;
  esac
done
# The validator at the version tools/gltf_validate/package-lock.json pins, once per change.
validator() {
  dir="$(dirname "$0")/../tools/gltf_validate"
  [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ] && return 0
  echo "deps.sh: installing the glTF validator (npm ci in tools/gltf_validate)"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
}
[ -z "$missing" ] && { validator; exit 0; }

if [ "$(id -u)" -ne 0 ]; then
  echo "deps.sh: missing packages:$missing; run this script as root to install them" >&2
  exit 1
fi
echo "deps.sh: installing$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing >/dev/null
validator
