#!/bin/sh
# The test suite under AddressSanitizer and UndefinedBehaviorSanitizer:
# builds everything with clang in its own build directory (build-asan, with
# the fuzz targets), runs every test there, then runs each fuzz target over
# its seed corpus and for a short bounded time.
#   scripts/sanitize.sh [--configure-only] [fuzz seconds per target, default 20]
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${ASAN_BUILD_DIR:-build-asan}"
CXX_CLANG="${CXX_CLANG:-clang++-14}"

launcher=""
if command -v ccache >/dev/null 2>&1; then
    launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi
cmake -S . -B "$BUILD_DIR" -DCMAKE_CXX_COMPILER="$CXX_CLANG" -DSPEAKER_FUZZ=ON -DBUILD_TESTING=ON \
    -DSPEAKER_QT="${SPEAKER_SANITIZE_QT:-5}" \
    -DBUILD_BENCHMARKS=OFF $launcher >/dev/null
if [ "${1:-}" = "--configure-only" ]; then
    exit 0
fi
FUZZ_SECONDS="${1:-20}"

cmake --build "$BUILD_DIR" -j2

# Leaks: only the frames listed in the suppressions file (Qt's start-up);
# every other leak fails its test. Undefined behaviour stops the test.
# Full stacks for every allocation (Qt is built without frame pointers), so
# that a suppression can name the start-up frame that owns a leak.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0"
export LSAN_OPTIONS="suppressions=$(pwd)/scripts/sanitize-lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
# Sanitized tests use the processor far more than the plain ones: as many at
# once as there are cores (SPEAKER_TEST_JOBS=N sets the number).
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "${SPEAKER_TEST_JOBS:-$(nproc 2>/dev/null || echo 1)}"

# Every fuzz target over its seed corpus, then a short run of new inputs.
status=0
for src in fuzz/fuzz_*.cpp; do
    target=$(basename "$src" .cpp)
    if ! "$BUILD_DIR/fuzz/$target" -runs=0 "fuzz/corpus/$target" >/dev/null 2>&1; then
        echo "sanitize: $target fails on its seed corpus" >&2
        status=1
    fi
done
# The fuzzers run with their own sanitizer options (fast allocation stacks).
ASAN_OPTIONS= LSAN_OPTIONS= ASAN_BUILD_DIR="$BUILD_DIR" ./scripts/fuzz.sh "$FUZZ_SECONDS" || status=1
exit $status
