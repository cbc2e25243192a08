#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs them side by side for the
# given number of seconds each (default 600). Corpora live in build-fuzz/corpus/NAME, seeded
# from small valid inputs; crashes land in build-fuzz/crashes/.
set -euo pipefail
seconds=${1:-600}
cd "$(dirname "$0")/.."
build=build-fuzz
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DOMBREL_FUZZ=ON -DOMBREL_TESTS=OFF -DOMBREL_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

mkdir -p "$build/crashes" "$build/seeds"
# Seeds: a small archive in each filter, one appended to a host, and filter-code-prefixed blocks.
seeds=$build/seeds
printf 'hello hello hello archive\n' >"$seeds/a.txt"
head -c 300 /dev/urandom >"$seeds/b.bin"
for code in 0 1 0x20001 0x30000; do
  "$build/bin/qpk" create "$seeds/archive-$code.qpk" --filter "$code" "$seeds/a.txt" "$seeds/b.bin"
done
printf 'host' >"$seeds/host"
"$build/bin/qpk" append "$seeds/host" "$seeds/archive-1.qpk" "$seeds/appended.qpk"

for name in qpk_open decode_chain image_decode vs11_assemble script_compile script_exec mp3_decode particles zcb_parse; do mkdir -p "$build/corpus/$name"; done
cp "$seeds"/*.qpk "$build/corpus/qpk_open/"
for code in 00000000 01000000 01000100 01000300; do
  { printf "\\x${code:0:2}\\x${code:2:2}\\x${code:4:2}\\x${code:6:2}"; cat "$seeds/a.txt"; } >"$build/corpus/decode_chain/seed-$code"
done
# Images: a few tiny files of each kind the decoder accepts, committed under fuzz/seeds/image.
cp fuzz/seeds/image/* "$build/corpus/image_decode/"
# MP3: two tiny lame files (8 kHz mono, 44.1 kHz stereo), committed under fuzz/seeds/mp3.
cp fuzz/seeds/mp3/* "$build/corpus/mp3_decode/"
# ZCB: the header alone, MAIN once and twice, a bare object record, and the sample scene of the
# scene tests (tests/tools/zcb_sample_main.cpp) whole and in its device-less form, under fuzz/seeds/zcb.
cp fuzz/seeds/zcb/* "$build/corpus/zcb_parse/"
# vs.1.1: the post-effect shader as text, and "mov oPos, v0" as a token stream (0xFF marks tokens).
printf 'vs.1.1\nrcp r0.y, c2.y\nrcp r0.xzw, c2.x\nmul r0.xy, v0.xy, r0.xy\nmov r0.z, v0.z\nmov r0.w, c0.z\nmov oPos, r0\nadd r0, v1.xy, -c1.xy\nmov oT0.xy, r0\nadd r0, v1.xy, c1.xy\nmov oT1.xy, r0\nadd r0, v1.xy, -c1.zw\nmov oT2.xy, r0\nadd r0, v1.xy, c1.zw\nmov oT3.xy, r0\n' \
  >"$build/corpus/vs11_assemble/post-effect.vs"
printf '\xff\x01\x01\x00\x70\x01\x00\x02\x10\x00\x00\x0f\x24\x00\x00\xe4\x31\x00\x00\x00\xf0' \
  >"$build/corpus/vs11_assemble/mov-opos.tokens"

# Scripts: the test scripts as sources, and the images smallc makes of the valid ones.
cp tests/script/*/*.sma tests/script/*/*.inc "$build/corpus/script_compile/" 2>/dev/null || true
for f in tests/script/*/*.sma; do
  case "$f" in */errors/*) continue ;; esac
  "$build/bin/smallc" compile "$f" -o "$build/corpus/script_exec/$(basename "$f" .sma).amx" >/dev/null 2>&1 || true
done

pids=()
for name in qpk_open decode_chain image_decode vs11_assemble script_compile script_exec mp3_decode particles zcb_parse; do
  "$build/bin/fuzz_$name" "$build/corpus/$name" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 \
    -artifact_prefix="$build/crashes/$name-" -print_final_stats=1 >"$build/$name.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
done
for name in qpk_open decode_chain image_decode vs11_assemble script_compile script_exec mp3_decode particles zcb_parse; do
  echo "== $name"; grep -E 'stat::number_of_executed_units|stat::peak_rss_mb|ERROR|SUMMARY' "$build/$name.log" || true
done
exit $status
