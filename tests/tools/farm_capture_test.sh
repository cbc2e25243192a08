#!/usr/bin/env bash
# scripts/farm-capture as a user runs it, on the film: frames captured in pieces by several jobs
# are the frames of a single capture, byte for byte as PNG files and as decoded pictures in a
# video with the same sound; the host mechanism (ssh stood in by a local script, so the player
# and the pieces really travel) gives the same frames, leaves nothing on the hosts and reports a
# host that fails; a stopped run leaves nothing behind.
set -u
script=$1
player=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/cli_expect.sh"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
span=(--start 110000 --end 113000 --fps 10 --size 160x120)  # 30 frames of rain over the pond
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

"$player" --capture whole "${span[@]}" >/dev/null 2>&1 || fail "single capture"
expect "three pieces on two local jobs" 0 '' 'wrote .*/farm \(' "$script" farm "${span[@]}" --span 1 --jobs 2 --player "$player"
diff -r whole farm >/dev/null || fail "pieces differ from the single capture: $(diff -rq whole farm | head -3)"

# A video: the same 30 decoded pictures and the same soundtrack samples.
"$player" --capture whole.mkv "${span[@]}" >/dev/null 2>&1 || fail "single video capture"
expect "a video in pieces" 0 '' 'wrote .*/farm.mkv ' "$script" farm.mkv "${span[@]}" --span 1 --jobs 2 --player "$player"
frames() { ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }
[ "$(frames farm.mkv)" = 30 ] && [ "$(frames whole.mkv)" = 30 ] || fail "video frames: $(frames whole.mkv) and $(frames farm.mkv)"
decoded() { ffmpeg -v error -i "$1" -map "0:$2" -f md5 - 2>/dev/null; }
[ -n "$(decoded farm.mkv v)" ] && [ "$(decoded farm.mkv v)" = "$(decoded whole.mkv v)" ] || fail "the pictures differ"
[ -n "$(decoded farm.mkv a)" ] && [ "$(decoded farm.mkv a)" = "$(decoded whole.mkv a)" ] || fail "the soundtracks differ"

# Through GNU parallel's hosts: the player is shipped, the pieces come back.
export FAKE_SSH_ROOT="$work/remote-homes" FARM_CAPTURE_SSH="$here/fake_ssh.sh"
printf '1/alpha\n1/beta\n' >hosts
# Without $SHELL, as a CI runner or a service starts it: GNU parallel needs a shell for the jobs.
expect "two hosts" 0 '' 'wrote .*/remote ' env -u SHELL "$script" remote "${span[@]}" --span 1 --hosts hosts --player "$player"
diff -r whole remote >/dev/null || fail "pieces from the hosts differ from the single capture"
# rsync runs as the remote end of the copies: receiving the player, sending the pieces back.
for host in alpha beta; do
  grep -q "^$host: rsync --server -" "$FAKE_SSH_ROOT/calls.log" || fail "the player was not shipped to $host"
done
grep -q ': cd .*rsync --server --sender .*piece-' "$FAKE_SSH_ROOT/calls.log" || fail "no piece was sent back"
left=$(cd "$FAKE_SSH_ROOT" && find alpha beta -mindepth 1 | head -3)
[ -z "$left" ] || fail "the hosts keep files after the run: $left"
printf '1/broken\n' >broken
expect "a host that fails" 1 '' 'piece 000000 on broken, exit status 255' "$script" nothing "${span[@]}" --span 3 \
  --hosts broken --player "$player"
grep -q 'Connection refused' stderr.txt || fail "the failing host's own message is not shown"
[ ! -e nothing ] || fail "a failed run left its output"

# Stopped part way: no output, no pieces, no jobs.
timeout --preserve-status -s INT 5 "$script" stopped.mkv --start 0 --end 60000 --fps 10 --size 160x120 --jobs 2 \
  --player "$player" >/dev/null 2>stderr.txt
status=$?
[ "$status" = 130 ] || fail "Ctrl-C ended with status $status"
[ -z "$(ls -A "$TMPDIR")" ] && ! ls -a | grep -q stopped || fail "a stopped run left files: $(ls -A "$TMPDIR") $(ls -a | grep stopped)"
sleep 1
pgrep -f "capture piece-.*--start 0 --end 60000" >/dev/null && fail "jobs still run after the stop"

: >plain
expect "a file where frames would go" 2 '' 'is a file' "$script" plain --player "$player"
expect "no player" 2 '' 'no player at' "$script" out.mkv --player "$work/none"
exit $((failures > 0))
