#!/usr/bin/env bash
# Builds the tests (with the tools they drive and the fuzz corpus replays) under
# AddressSanitizer and UndefinedBehaviorSanitizer with clang in build-asan/, and runs them.
# Any memory error, leak or undefined behaviour fails the test it happens in. Arguments go to
# ctest, e.g. scripts/test_sanitize.sh -R Zcb to run some tests only.
#   JOBS   parallel build and test jobs (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-asan
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DOMBREL_SANITIZE=ON -DOMBREL_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target ombrel_tests

# Leaks are checked at every exit; the only ones allowed are the GL driver's own (see the file).
# Mesa unloads its driver at eglTerminate; LeakSanitizer then cannot see the driver's globals
# and reports what they still point to (112 bytes) as leaked, from an unknown module that no
# suppression can name. Loaded from the start, the driver stays until exit and nothing is
# reported. Every test process gets it, whichever test makes a context (about 80 ms each).
for dir in /usr/lib/"$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)"/dri /usr/lib64/dri /usr/lib/dri; do
  if [ -f "$dir/swrast_dri.so" ]; then
    export LD_PRELOAD="$dir/swrast_dri.so${LD_PRELOAD:+:$LD_PRELOAD}"
    break
  fi
done
# The tests that count allocations replace the global operator new and delete; memory that the
# sanitizer's own operator new handed out (to the GL driver's compiler, to the nothrow form)
# then reaches the replacement delete, which would read as a new/free mismatch.
export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1:alloc_dealloc_mismatch=0
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
# The content build's own tests, and the ones that run the player carrying the film, need the
# film's archive and spoken lines in the build tree, which only the normal build makes (make
# test runs them). The sound tests that time playback
# against the wall clock measure the instrumentation here, which slows the audio thread several
# times over, not the code; make test runs them too.
realtime='Playback\.(PositionFollowsRealTimePastTheEndOfTheFile|DeviceGetsTheMusicConvertedToItsFormat|SetTimeReadsAtOnceAndPlaysOnFromThere)|SoundtrackTest\.ClockFollowsTheMusicAndOutlastsIt'
ctest --output-on-failure -j"$jobs" -E "^(film_cli|narration_words|film_in_player|farm_capture|$realtime)\$" "$@"
