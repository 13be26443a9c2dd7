#!/bin/sh
# Installs what is missing, builds everything, checks that the whole tree
# builds for Windows (scripts/windows-check.sh) and runs the whole test suite;
# then the suite again under AddressSanitizer and UndefinedBehaviorSanitizer
# with the fuzz targets (scripts/sanitize.sh, its own build in build-asan).
# SPEAKER_SANITIZE=0 leaves the sanitizer run out.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh -DBUILD_TESTING=ON
./scripts/windows-check.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure "$@"
if [ "${SPEAKER_SANITIZE:-1}" != 0 ]; then
    ./scripts/sanitize.sh
fi
