#!/bin/sh
# Installs what is missing, checks the formatting (scripts/format-check.sh),
# builds everything, checks that the whole tree builds for Windows
# (scripts/windows-check.sh) and runs the whole test suite; then a short
# production soak, and the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer with the fuzz targets (scripts/sanitize.sh, its
# own build in build-asan).
# SPEAKER_SANITIZE=0 leaves the sanitizer run out.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/format-check.sh
./scripts/build.sh -DBUILD_TESTING=ON
./scripts/windows-check.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure "$@"
# Short production soaks: Dunmere, then Harrowgate in database mode, each
# killed at random moments (bench/soak).
soak="${BUILD_DIR:-build}/bench/soak/bench_soak"
if [ -x "$soak" ]; then
    "$soak" --speakers 30 --kills 3
    "$soak" --tool-kind harrowgate --speakers 30 --kills 3
fi
if [ "${SPEAKER_SANITIZE:-1}" != 0 ]; then
    ./scripts/sanitize.sh
fi
