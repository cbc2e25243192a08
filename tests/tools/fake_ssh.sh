#!/bin/sh
# A stand-in for ssh, for GNU parallel's --ssh: "fake_ssh.sh [options] HOST [--] COMMAND..." runs
# COMMAND as the remote shell would, in a home directory of HOST's own under $FAKE_SSH_ROOT, so
# that copying files to a host and back is exercised without a network. A host named "broken"
# refuses every connection. Every command is logged in $FAKE_SSH_ROOT/calls.log.
while [ $# -gt 0 ]; do
  case "$1" in
    -l|-p|-o|-S|-i|-F) shift 2 ;;
    -*) shift ;;
    *) break ;;
  esac
done
host=$1
shift
[ "${1:-}" = "--" ] && shift
if [ "$host" = broken ]; then
  echo "ssh: connect to host broken port 22: Connection refused" >&2
  exit 255
fi
home="${FAKE_SSH_ROOT:?}/$host"
mkdir -p "$FAKE_SSH_ROOT" && echo "$host: $*" | cut -c 1-200 >>"$FAKE_SSH_ROOT/calls.log"
mkdir -p "$home" && cd "$home" || exit 255
HOME="$home" exec sh -c "$*"
