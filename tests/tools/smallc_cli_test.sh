#!/usr/bin/env bash
# Drives smallc as a user would: running scripts (output, entry points, arguments, includes),
# compile errors (status 1, diagnostics on stderr), run-time errors (status 2, one line), and
# compile/disasm round trips, plus bad usage.
set -u
smallc=$1
. "$(dirname "$0")/cli_expect.sh"

cat >hello.sma <<'SMA'
#include "lib.inc"
native print(const s[]);
native printf(const format[], ...);
main() {
    print("hello^n")
    printf("%d %i %x %c %s %%^n", -5, twice(21), 255, 'A', "str")
}
public scaled(a, b) printf("%d^n", a * b)
SMA
printf 'twice(v) return v * 2\n' >lib.inc
expect "run main" 0 $'hello\n-5 42 ff A str %' '' "$smallc" run hello.sma
expect "run entry" 0 "-42" '' "$smallc" run hello.sma --entry scaled 6 -7
expect "unknown entry" 1 "" 'no public function "nope"' "$smallc" run hello.sma --entry nope

printf 'main() {\n    new x = 1\n    x = \n}\n' >broken.sma
expect "compile error" 1 "" '^broken\.sma\(3\) error \[029\]: ' "$smallc" run broken.sma

printf 'main() {\n    new a[2], i = 2\n    a[i] = 1\n}\n' >bounds.sma
expect "run-time error" 2 "" '^run time error 4: index out of bounds$' "$smallc" run bounds.sma
[ "$(wc -l <stderr.txt)" -eq 1 ] || { echo "FAIL: run-time error is not one line"; failures=$((failures + 1)); }

expect "compile to image" 0 "" '' "$smallc" compile hello.sma -o hello.amx
expect "disasm" 0 '*' '' "$smallc" disasm hello.amx
grep -q '^public scaled' stdout.txt && grep -q 'SYSREQ' stdout.txt || { echo "FAIL: disasm listing"; failures=$((failures + 1)); }
head -c 100 /dev/urandom >junk.amx
expect "disasm junk" 1 "not an image (bad header)" '' "$smallc" disasm junk.amx

expect "help" 0 "$("$smallc" --help)" '' "$smallc" --help
expect "no arguments" 1 "" 'usage: smallc run' "$smallc"
expect "unknown command" 1 "" 'unknown command "frob"' "$smallc" frob
expect "missing file" 1 "" 'cannot read missing\.sma' "$smallc" run missing.sma
expect "bad argument" 1 "" 'not an integer argument: x' "$smallc" run hello.sma --entry scaled x
printf 'helper() return 1\n' >noentry.sma
expect "no entry point" 1 "" 'error \[013\]' "$smallc" run noentry.sma

[ "$failures" -eq 0 ] && echo "smallc: all checks passed"
exit $((failures > 0))
