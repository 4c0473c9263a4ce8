#!/bin/sh
# Builds the fuzz targets with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, replays the seed corpus through each, then
# fuzzes each target for the given number of seconds (default 60).
#
#   fuzz/run.sh [seconds]
#
# Needs clang++ with libFuzzer (on Debian: clang and libclang-rt-14-dev).
# Builds in build-fuzz/ (or $CALLROLL_FUZZ_BUILD); inputs found while fuzzing
# go to its corpus/ folder, never into the seed corpus. Exits non-zero on any
# crash, leak, sanitizer report or input that runs longer than a second; the
# input is then kept under build-fuzz/artifacts/.
set -eu

SECONDS_EACH=${1:-60}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${CALLROLL_FUZZ_BUILD:-$ROOT/build-fuzz}
CXX=${FUZZ_CXX:-clang++}
TARGETS="config_fuzz drop_file_fuzz bulletin_reader_fuzz list_forms_fuzz"

SANITIZE="-fsanitize=address,undefined -fno-sanitize-recover=all"
# The version the bulletins carry, as CMake gives it from CMakeLists.txt.
VERSION=$(sed -n 's/^project(callroll VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
CXXFLAGS="-std=c++20 -g -O1 -fno-omit-frame-pointer $SANITIZE -I$ROOT/src -I$ROOT/tests -DCALLROLL_VERSION=\"$VERSION\""

mkdir -p "$OUT/obj" "$OUT/artifacts"

# The core the targets read through, built once with coverage for libFuzzer.
OBJECTS=""
for source in "$ROOT"/src/base/*.cc "$ROOT"/src/config/*.cc "$ROOT"/src/caller/*.cc \
              "$ROOT"/src/bulletin/*.cc "$ROOT"/src/platform/line_reader.cc \
              "$ROOT"/src/platform/fake/platform.cc; do
  object="$OUT/obj/$(basename "$(dirname "$source")")_$(basename "$source" .cc).o"
  $CXX $CXXFLAGS -fsanitize=fuzzer-no-link -c "$source" -o "$object"
  OBJECTS="$OBJECTS $object"
done

for target in $TARGETS; do
  # shellcheck disable=SC2086
  $CXX $CXXFLAGS -fsanitize=fuzzer "$ROOT/fuzz/$target.cc" $OBJECTS \
    -o "$OUT/$target"
done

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
