#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs them side by side for the
# given number of seconds each (default 600), starting from the committed corpora.
#
# fuzz/corpus/NAME holds each target's seeds and every input found interesting so far; the
# tests replay it (replay_NAME, under the sanitizers in `make test-sanitize`). A run works on a
# copy in build-fuzz/corpus/NAME, then merges the inputs that reach new code back into
# fuzz/corpus/NAME, ready to be reviewed and committed (keep each corpus to a few hundred KiB:
# `du -sh fuzz/corpus/*`). Crashes and hangs land in build-fuzz/crashes/; each one found goes
# into fuzz/corpus/NAME with its fix.
set -euo pipefail
seconds=${1:-600}
cd "$(dirname "$0")/.."
build=build-fuzz
names="qpk_open decode_chain image_decode vs11_assemble script_compile script_exec mp3_decode particles zcb_parse
  gltf_import"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DOMBREL_FUZZ=ON -DOMBREL_TESTS=OFF -DOMBREL_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

mkdir -p "$build/crashes"
for name in $names; do
  rm -rf "$build/corpus/$name"
  mkdir -p "$build/corpus/$name"
  cp fuzz/corpus/"$name"/* "$build/corpus/$name/"
done

pids=()
for name in $names; do
  "$build/bin/fuzz_$name" "$build/corpus/$name" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 \
    -artifact_prefix="$build/crashes/$name-" -print_final_stats=1 >"$build/$name.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
done
for name in $names; do
  echo "== $name"; grep -E 'stat::number_of_executed_units|stat::peak_rss_mb|ERROR|SUMMARY' "$build/$name.log" || true
  before=$(ls fuzz/corpus/"$name" | wc -l)
  "$build/bin/fuzz_$name" -merge=1 -max_len=65536 fuzz/corpus/"$name" "$build/corpus/$name" >"$build/$name.merge.log" 2>&1 ||
    echo "merge into fuzz/corpus/$name failed: see $build/$name.merge.log"
  echo "fuzz/corpus/$name: $before -> $(ls fuzz/corpus/"$name" | wc -l) inputs"
done
exit $status
