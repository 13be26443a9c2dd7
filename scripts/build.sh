#!/bin/sh
# Configures and builds the suite into ./build (or $BUILD_DIR). A tree that
# is already configured keeps its settings (build type, sanitizers, tests):
# only the options given here change it.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd -P)
BUILD_DIR=${BUILD_DIR:-build}
JOBS=$(nproc 2>/dev/null || echo 2)

cache="$BUILD_DIR/CMakeCache.txt"
if [ -f "$cache" ]; then
    # A tree configured from another checkout cannot build this one.
    source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
    if [ -n "$source_dir" ] && [ "$(cd "$source_dir" 2>/dev/null && pwd -P)" != "$ROOT" ]; then
        echo "build: $BUILD_DIR was configured from another checkout ($source_dir)," >&2
        echo "  not from this one ($ROOT). Choose a build directory of this checkout" >&2
        echo "  (unset BUILD_DIR for ./build, or name a new directory), or remove $BUILD_DIR." >&2
        exit 2
    fi
    cmake -S . -B "$BUILD_DIR" ${CMAKE_BUILD_TYPE:+-DCMAKE_BUILD_TYPE=$CMAKE_BUILD_TYPE} "$@" >/dev/null
else
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
fi
cmake --build "$BUILD_DIR" -j "$JOBS"
