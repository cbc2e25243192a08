#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/, runs each for the given number of
# seconds (default 600) from its committed corpus, and minimizes the corpora in place.
#   scripts/fuzz.sh [SECONDS [NAME...]]   NAME: a target (default all)
#   FUZZ_JOBS   targets run at once (default: the number of processors); each one is a single
#               process, so more than there are processors only starves them all
#
# fuzz/corpus/NAME holds each target's seeds and every input found interesting so far; the
# tests replay it (replay_NAME, under the sanitizers in `make test-sanitize`). A run works on a
# copy in build-fuzz/corpus/NAME. Then the committed inputs and the run's finds are merged into
# a fresh directory, which replaces fuzz/corpus/NAME, ready to be reviewed and committed as one
# change: inputs named by hand (seeds, inputs that once failed) are always kept; the fuzzer's own,
# named by their content hash, only while they reach code that nothing else in the set does.
# Crashes, leaks and hangs land in build-fuzz/crashes/; each one found goes into
# fuzz/corpus/NAME with its fix, named as there without the target (crash-HASH), so that it stays.
set -euo pipefail
seconds=${1:-600}
shift $(($# > 0 ? 1 : 0))
cd "$(dirname "$0")/.."
build=build-fuzz
jobs=${FUZZ_JOBS:-$(nproc)}
all="qpk_open decode_chain image_decode vs11_assemble script_compile script_exec mp3_decode particles zcb_parse
  gltf_import"
names=${*:-$all}
# The same limits for the run and the merge, so that the merge sees each input as the run did.
limits=(-max_len=65536 -rss_limit_mb=4096)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DOMBREL_FUZZ=ON -DOMBREL_TESTS=OFF -DOMBREL_BENCH=OFF >/dev/null
targets=()
for name in $names; do
  [ -d "fuzz/corpus/$name" ] || { echo "fuzz.sh: no target '$name' (fuzz/corpus/$name)" >&2; exit 2; }
  targets+=(--target "fuzz_$name")
done
# Only the fuzzers: the rest of the tree (the player, the tools) has nothing to do with them.
cmake --build "$build" -j"$(nproc)" "${targets[@]}"

mkdir -p "$build/crashes"
for name in $names; do
  rm -rf "$build/corpus/$name"
  mkdir -p "$build/corpus/$name"
  cp fuzz/corpus/"$name"/* "$build/corpus/$name/"
done

status=0
running=0
for name in $names; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  echo "fuzzing $name for ${seconds}s"
  "$build/bin/fuzz_$name" "$build/corpus/$name" -max_total_time="$seconds" "${limits[@]}" \
    -artifact_prefix="$build/crashes/$name-" -print_final_stats=1 >"$build/$name.log" 2>&1 &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done

# The merge runs each input in a child process, so an input that still crashes is left out
# rather than stopping it.
for name in $names; do
  log=$build/$name.log
  echo "== $name"
  grep -E 'stat::number_of_executed_units|^==[0-9]+== ?ERROR|^SUMMARY|Test unit written' "$log" || true
  start=$(grep -m1 'INITED' "$log" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
  end=$(grep -E '^#[0-9]+.* ft: ' "$log" | tail -1 | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
  merged=$build/merged/$name
  rm -rf "$merged"
  mkdir -p "$merged"
  for file in fuzz/corpus/"$name"/*; do
    [[ $(basename "$file") =~ ^[0-9a-f]{40}$ ]] || cp "$file" "$merged/"
  done
  before=$(ls fuzz/corpus/"$name" | wc -l)
  if "$build/bin/fuzz_$name" -merge=1 "${limits[@]}" "$merged" fuzz/corpus/"$name" "$build/corpus/$name" \
    >"$build/$name.merge.log" 2>&1 && [ -n "$(ls "$merged")" ]; then
    rm -f fuzz/corpus/"$name"/*
    mv "$merged"/* fuzz/corpus/"$name"/
    kept=$(grep -E '^#[0-9]+[[:space:]]+DONE .* ft: ' "$build/$name.merge.log" | tail -1 | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
    echo "features: ${start:-?} at the start of the run, ${end:-?} at its end, ${kept:-?} in the merged corpus"
    echo "fuzz/corpus/$name: $before -> $(ls fuzz/corpus/"$name" | wc -l) inputs, $(du -sh fuzz/corpus/"$name" | cut -f1)"
  else
    echo "merge failed, fuzz/corpus/$name left as it was: see $build/$name.merge.log"
    status=1
  fi
done
exit $status
