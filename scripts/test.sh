#!/bin/sh
# Installs what is missing, checks the formatting (scripts/format-check.sh),
# builds everything, checks that the whole tree builds for Windows
# (scripts/windows-check.sh) and runs the whole test suite; then a short
# production soak, and the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer with the fuzz targets (scripts/sanitize.sh, its
# own build in build-asan).
# The suite runs twice where Qt 6 is installed: with Qt 6 (build), then with
# Qt 5.15 (build-qt5); the Debian packages are built and checked after the
# first (scripts/package-check.sh). SPEAKER_SANITIZE=0 leaves the sanitizer
# run out.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/format-check.sh
./scripts/build.sh -DBUILD_TESTING=ON
./scripts/windows-check.sh
export QT_QPA_PLATFORM=offscreen
# The tests mostly wait on the speaker's timings, not on the processor: twice
# as many test programs at once as there are cores (SPEAKER_TEST_JOBS=N sets
# the number; 1 runs them one after another). Each has its own terminals,
# registry, files and servers.
jobs=${SPEAKER_TEST_JOBS:-$(( $(nproc 2>/dev/null || echo 1) * 2 ))}
# The whole suite with each Qt the tools are built with: the default build
# (Qt 6 where it is installed), then Qt 5.15 in its own tree.
# SPEAKER_QT5=0 leaves the second one out.
qt_of() { sed -n 's/^SPEAKER_QT_VERSION:INTERNAL=//p' "$1/CMakeCache.txt"; }
echo "test: the suite with Qt $(qt_of "${BUILD_DIR:-build}") (${BUILD_DIR:-build})"
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$jobs" "$@"
# The Debian packages of that build, unpacked, each program started from them.
BUILD_DIR=${BUILD_DIR:-build} ./scripts/package-check.sh
case "$(qt_of "${BUILD_DIR:-build}")" in
    6.*)
        if [ "${SPEAKER_QT5:-1}" != 0 ]; then
            BUILD_DIR=build-qt5 ./scripts/build.sh -DBUILD_TESTING=ON -DSPEAKER_QT=5
            echo "test: the suite with Qt $(qt_of build-qt5) (build-qt5)"
            ctest --test-dir build-qt5 --output-on-failure -j "$jobs" "$@"
        fi ;;
esac
# Short production soaks: Dunmere, then Harrowgate in database mode, each
# killed at random moments (bench/soak); then both again keeping the
# production ledger on a PostgreSQL server that the soak starts and stops.
soak="${BUILD_DIR:-build}/bench/soak/bench_soak"
if [ -x "$soak" ]; then
    "$soak" --speakers 30 --kills 3
    "$soak" --tool-kind harrowgate --speakers 30 --kills 3
    "$soak" --speakers 30 --kills 5 --ledger --seed 3
    "$soak" --tool-kind harrowgate --speakers 30 --kills 5 --ledger --seed 3
fi
if [ "${SPEAKER_SANITIZE:-1}" != 0 ]; then
    ./scripts/sanitize.sh
fi
