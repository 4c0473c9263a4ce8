#!/bin/sh
# Builds the fuzz targets with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, replays the seed corpus through each, then
# fuzzes each target for the given number of seconds (default 60).
#
#   fuzz/run.sh [seconds]
#
# Needs CMake and clang++ with libFuzzer (on Debian: clang and
# libclang-rt-14-dev).
# Builds in build-fuzz/ (or $CALLROLL_FUZZ_BUILD); inputs found while fuzzing
# go to its corpus/ folder, never into the seed corpus. Exits non-zero on any
# crash, leak, sanitizer report or input that runs longer than a second; the
# input is then kept under build-fuzz/artifacts/.
set -eu

SECONDS_EACH=${1:-60}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${CALLROLL_FUZZ_BUILD:-$ROOT/build-fuzz}
CXX=${FUZZ_CXX:-clang++}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# The targets are CMake's (CALLROLL_FUZZ): each fuzz/*_fuzz.cc against the
# libraries, all built with libFuzzer's coverage, at -O1 with assertions on,
# warnings as errors.
SANITIZE="-fsanitize=address,undefined -fno-sanitize-recover=all"
cmake -S "$ROOT" -B "$OUT" -DCMAKE_CXX_COMPILER="$CXX" -DCALLROLL_FUZZ=ON \
  -DCALLROLL_TESTS=OFF -DCALLROLL_WERROR=ON -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DCMAKE_CXX_FLAGS="-fno-omit-frame-pointer $SANITIZE" >/dev/null
cmake --build "$OUT" -j "$JOBS" --target callroll_fuzz
TARGETS=$(cat "$OUT/fuzz_targets.txt")
mkdir -p "$OUT/artifacts"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
OPTIONS="-timeout=1 -rss_limit_mb=2048 -max_len=65536"

for target in $TARGETS; do
  seeds="$ROOT/fuzz/corpus/$target"
  echo "== $target: replaying the seed corpus"
  # shellcheck disable=SC2086
  "$OUT/$target" $OPTIONS -artifact_prefix="$OUT/artifacts/$target-" \
    "$seeds"/*
done

for target in $TARGETS; do
  echo "== $target: fuzzing for $SECONDS_EACH seconds"
  mkdir -p "$OUT/corpus/$target"
  # shellcheck disable=SC2086
  "$OUT/$target" $OPTIONS -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
    -artifact_prefix="$OUT/artifacts/$target-" \
    "$OUT/corpus/$target" "$ROOT/fuzz/corpus/$target"
done
echo "== no crash in any target"
