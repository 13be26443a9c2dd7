#!/bin/sh
# Installs what is missing, builds everything, checks that the whole tree
# builds for Windows (scripts/windows-check.sh) and runs the whole test suite.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh -DBUILD_TESTING=ON
./scripts/windows-check.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure "$@"
