#!/bin/sh
# Builds the libFuzzer targets (fuzz/, clang with the fuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) in build-asan and runs each one for the
# given number of seconds (default 60) over its seed corpus in
# fuzz/corpus/<target>/. New inputs go to build-asan/fuzz-corpus/<target>/,
# never into the source tree; a failing input is left in build-asan/fuzz-crashes/.
# Prints each target's executions and time; exits non-zero on any finding.
set -eu
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET="${1:-60}"
BUILD_DIR="${ASAN_BUILD_DIR:-build-asan}"

./scripts/sanitize.sh --configure-only
cmake --build "$BUILD_DIR" -j2 --target fuzz_targets

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p "$BUILD_DIR/fuzz-crashes"
status=0
for src in fuzz/fuzz_*.cpp; do
    target=$(basename "$src" .cpp)
    work="$BUILD_DIR/fuzz-corpus/$target"
    mkdir -p "$work"
    log="$BUILD_DIR/fuzz-crashes/$target.log"
    if "$BUILD_DIR/fuzz/$target" -max_total_time="$SECONDS_PER_TARGET" -timeout=25 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$BUILD_DIR/fuzz-crashes/$target-" \
        "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
        result=ok
    else
        result=FAILED
        status=1
    fi
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
    echo "fuzz: $target $result: ${execs:-?} executions in ${secs:-?} s"
    if [ "$result" = FAILED ]; then
        tail -n 40 "$log"
    fi
done
exit $status
