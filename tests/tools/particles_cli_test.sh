#!/usr/bin/env bash
# Drives the particles tool as a user would: a script run over several frames with its dumps,
# the emitter and time conversion, compile failures (status 1, message on stderr) and bad usage.
set -u
particles=$1
. "$(dirname "$0")/cli_expect.sh"

cat >two.sma <<'SMA'
public shader(x, y, z, t)
{
    pTimeStep(500)
    pSource(4000, PDPoint, 0, 0, 0)
    pMove()
}
SMA
row() { printf '0 0 0 0 0 0 1 1 1 0 0 0 0 0 0 1 1 1 1 %s' "$1"; }
expect "two births a frame, last dump" 0 "frame 2 count 6
$(row 1.5)
$(row 1.5)
$(row 1)
$(row 1)
$(row 0.5)
$(row 0.5)" '' "$particles" run two.sma --frames 3
expect "dump every frame" 0 "frame 0 count 2
$(row 0.5)
$(row 0.5)
frame 1 count 4
$(row 1)
$(row 1)
$(row 0.5)
$(row 0.5)" '' "$particles" run two.sma --frames 2 --dump all
expect "capacity" 0 "frame 0 count 1
$(row 0.5)" '' "$particles" run two.sma --capacity 1

# The script sees thousandths: the emitter lands in the colour, the time in the alpha.
cat >inputs.sma <<'SMA'
public shader(x, y, z, t)
{
    pColor(x, y, z, t)
    pVertex(0, 0, 0)
}
SMA
expect "emitter and time" 0 "frame 1 count 2
0 0 0 0 0 0 1 1 1 0 0 0 0 0 0 1.23400009 0 -0.5 10.500001 0
0 0 0 0 0 0 1 1 1 0 0 0 0 0 0 1.23400009 0 -0.5 12.750001 0" '' \
  "$particles" run inputs.sma --frames 2 --emitter 1.2345,0,-0.5 --time 10.5 --time-step 2.25

# --dt sets the engine time step before each frame.
printf 'public shader(x, y, z, t) { pVertex(0, 0, 0); pMove(); }\n' >dt.sma
expect "time step" 0 "frame 0 count 1
0 0 0 0 0 0 1 1 1 0 0 0 0 0 0 1 1 1 1 0.25" '' "$particles" run dt.sma --dt 0.25

# A shader that never ends is stopped every frame, and named once on stderr.
printf 'public shader(x, y, z, t)\n{\n    pVertex(0, 0, 0)\n    for (;;) {}\n}\n' >endless.sma
expect "endless shader" 0 "frame 2 count 3
$(row 0)
$(row 0)
$(row 0)" '^Particle shader script endless\.sma ran past its budget of 200000 steps and was stopped' \
  "$particles" run endless.sma --frames 3
[ "$(grep -c budget stderr.txt)" -eq 1 ] || { echo "FAIL: endless shader named more than once"; failures=$((failures + 1)); }

printf 'public shader(x, y, z, t)\n{\n    pSize(500;\n}\n' >broken.sma
expect "compile error" 1 '*' 'Unable to compile particle shader script\.' "$particles" run broken.sma
expect "compile error box" 1 '*' '^\[Error in script\] ' "$particles" run broken.sma
printf 'public other(x, y, z, t) pMove()\n' >noshader.sma
expect "no shader" 1 "" '^No "shader" function in particle shader script\.$' "$particles" run noshader.sma

expect "help" 0 '*' '' "$particles" --help
expect "no command" 1 "" 'missing command' "$particles"
expect "unknown command" 1 "" 'unknown command' "$particles" go two.sma
expect "missing script" 1 "" 'cannot read' "$particles" run missing.sma
expect "bad frames" 1 "" 'bad value for --frames' "$particles" run two.sma --frames 0
expect "bad emitter" 1 "" 'bad value for --emitter' "$particles" run two.sma --emitter 1,2
expect "bad dump" 1 "" 'bad value for --dump' "$particles" run two.sma --dump some
expect "unknown option" 1 "" 'unknown option --fast' "$particles" run two.sma --fast 1

if [ "$failures" -ne 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "all particles cli checks passed"
