#!/usr/bin/env bash
# Drives the qpk tool as its users do: round trips through every filter code, the appended
# form, overrides between archives, and the failures (one line on stderr, exit 1, no output).
set -u
qpk=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
passes=0
check() {  # check NAME COMMAND...: the command must succeed
  if "${@:2}"; then passes=$((passes + 1)); else echo "FAIL: $1"; failures=$((failures + 1)); fi
}
fails_cleanly() {  # fails_cleanly NAME OUTFILE COMMAND...: exit 1, one stderr line, no OUTFILE
  local name=$1 out=$2; shift 2
  "$@" >stdout.txt 2>stderr.txt
  local rc=$? lines
  lines=$(wc -l <stderr.txt)
  if [ "$rc" -eq 1 ] && [ "$lines" -eq 1 ] && { [ -z "$out" ] || ! ls "$out"* >/dev/null 2>&1; }; then
    passes=$((passes + 1))
  else
    echo "FAIL: $name (exit $rc, $lines stderr lines)"; cat stderr.txt; failures=$((failures + 1))
  fi
}

mkdir -p data/sub
head -c 70001 /dev/urandom >data/noise.bin
seq 1 30000 >data/sub/count.txt
printf 'x' >data/one
: >data/empty
files="data/noise.bin data/sub/count.txt data/one data/empty"

for code in 0 1 0x10000 0x10001 0x20000 0x20001 0x30000 0x30001 65537; do
  check "create $code" "$qpk" create "a-$code.qpk" --filter "$code" $files
  for f in $files; do
    check "extract $f ($code)" cmp -s <("$qpk" extract "a-$code.qpk" "$f") "$f"
  done
done
check "mixed filters" "$qpk" create mixed.qpk data/one --filter 0x30001 data/noise.bin --filter 0 data/empty
printf 'data/one\t1\t0x00000001\ndata/noise.bin\t70001\t0x00030001\ndata/empty\t0\t0x00000000\n' >expected.txt
check "list format" cmp -s <("$qpk" list mixed.qpk) expected.txt

# The appended form runs as its host did and reads as the archive.
cp "$(type -P true)" host
check "append" "$qpk" append host a-1.qpk film
check "appended program still runs" ./film
check "appended archive lists" cmp -s <("$qpk" list film) <("$qpk" list a-1.qpk)
check "appended extract" cmp -s <("$qpk" extract film data/sub/count.txt) data/sub/count.txt

fails_cleanly "missing input" out.qpk "$qpk" create out.qpk data/one data/nothing
fails_cleanly "directory input" out.qpk "$qpk" create out.qpk data/sub
fails_cleanly "unknown filter" out.qpk "$qpk" create out.qpk --filter 0x40001 data/one
fails_cleanly "bad filter text" out.qpk "$qpk" create out.qpk --filter 1z data/one
fails_cleanly "unwritable output" "" "$qpk" create no/such/dir/out.qpk data/one
fails_cleanly "not an archive" "" "$qpk" list data/noise.bin
fails_cleanly "missing archive" "" "$qpk" list nothing.qpk
fails_cleanly "missing entry" "" "$qpk" extract a-1.qpk data/absent
fails_cleanly "append non-archive" out.bin "$qpk" append host data/noise.bin out.bin
fails_cleanly "append missing host" out.bin "$qpk" append nohost a-1.qpk out.bin
# A damaged entry: the last data byte of the stored noise is flipped in a copy.
cp a-0.qpk broken.qpk
printf '\377' | dd of=broken.qpk bs=1 seek=70016 conv=notrunc status=none
check "damaged stored entry still lists" "$qpk" list broken.qpk >/dev/null
cp a-1.qpk broken1.qpk
printf '\000\000\000\000\000\000\000\000' | dd of=broken1.qpk bs=1 seek=40 conv=notrunc status=none
fails_cleanly "undecodable entry" "" "$qpk" extract broken1.qpk data/noise.bin

"$qpk" >/dev/null 2>&1; check "usage exits 2" test $? -eq 2
check "help" "$qpk" --help >/dev/null

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
