# Sourced by the tool tests: a scratch directory to work in, removed on exit, and `expect`,
# which runs a command and checks its exit status, standard output and standard error.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
expect() {  # expect NAME STATUS STDOUT STDERR-PATTERN COMMAND...  (STDOUT '*': any; pattern '': no stderr)
  local name=$1 status=$2 out=$3 err=$4; shift 4
  "$@" >stdout.txt 2>stderr.txt
  local rc=$? errok=1
  if [ -z "$err" ]; then [ -s stderr.txt ] && errok=0; else grep -qE -- "$err" stderr.txt || errok=0; fi
  if [ "$rc" -ne "$status" ] || { [ "$out" != '*' ] && [ "$(cat stdout.txt)" != "$out" ]; } || [ "$errok" -eq 0 ]; then
    echo "FAIL: $name (exit $rc)"; echo "--- stdout"; cat stdout.txt; echo "--- stderr"; cat stderr.txt
    failures=$((failures + 1))
  fi
}
