#!/bin/sh
# Builds the whole tree for Windows, 64-bit and 32-bit, with Debian's
# mingw-w64 cross compilers: every target, with the project's warnings and
# -Werror, against Qt's headers, with empty stand-ins for Qt's libraries
# (cmake/QtStandIns.cmake). A link may miss only Qt's own symbols; a missing
# Windows API or C runtime symbol fails the check. Prints, per architecture,
# what was built, how many objects, which Qt symbols were left, and the time.
# The tools must be window programs (Windows GUI subsystem).
#
#   scripts/windows-check.sh [x86_64] [i686]
#
# Build trees go to $WINDOWS_BUILD_DIR/<arch> (default build-windows/<arch>).
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
WINDOWS_BUILD_DIR=${WINDOWS_BUILD_DIR:-build-windows}
JOBS=$(nproc 2>/dev/null || echo 2)
ARCHES=${*:-x86_64 i686}
# The six tools' programs, each checked once it is built.
TOOLS="brackwell dunmere fenwright harrowgate ostrel pellory"

# The host's Qt: its headers and CMake configuration stand in for Qt for
# Windows.
QT5_DIR=${QT5_DIR:-/usr/lib/$(gcc -dumpmachine)/cmake/Qt5}
if [ ! -f "$QT5_DIR/Qt5Config.cmake" ]; then
    echo "windows-check: no Qt 5 CMake configuration in $QT5_DIR (set QT5_DIR)" >&2
    exit 1
fi

launcher=
if command -v ccache >/dev/null 2>&1; then
    launcher=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache
fi

seconds_since() {
    echo $(($(date +%s) - $1))
}

check() {
    arch=$1
    triple=$arch-w64-mingw32
    dir=$WINDOWS_BUILD_DIR/$arch
    if ! command -v "$triple-g++-posix" >/dev/null 2>&1; then
        echo "windows-check $arch: $triple-g++-posix is missing (scripts/install-deps.sh)" >&2
        return 1
    fi
    start=$(date +%s)
    mkdir -p "$dir"
    log=$dir/windows-check.log
    # shellcheck disable=SC2086
    if ! cmake -S "$ROOT" -B "$dir" -G "Unix Makefiles" \
            -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-$arch.cmake" \
            -DSPEAKER_QT=5 -DQt5_DIR="$QT5_DIR" -DQT_STANDINS=ON \
            -DBUILD_TESTING=ON -DBUILD_BENCHMARKS=ON \
            -DCMAKE_CXX_FLAGS=-Werror $launcher >"$log" 2>&1; then
        cat "$log" >&2
        echo "windows-check $arch: FAILED to configure" >&2
        return 1
    fi
    # Every failure at once, not just the first.
    if ! cmake --build "$dir" -j "$JOBS" -- -k >>"$log" 2>&1; then
        # The compiler's and the link check's own words, without make's.
        grep -E -A10 ': (fatal )?error:|windows-check:' "$log" |
            grep -v -E '^(\[ *[0-9]+%\]|g?make(\[[0-9]+\])?:)' >&2 || tail -n 40 "$log" >&2
        echo "windows-check $arch: FAILED after $(seconds_since "$start") s (whole log: $log)" >&2
        return 1
    fi

    # The tools are window programs: a console program opens a console
    # beside its window when started from Explorer, and closing that console
    # kills the tool.
    for tool in $TOOLS; do
        exe=$(find "$dir" -name "$tool.exe" -not -path '*/CMakeFiles/*' -not -path '*/stage/*')
        [ -n "$exe" ] || continue
        if ! "$triple-objdump" -p "$exe" | grep -q '^Subsystem[[:space:]]*00000002'; then
            echo "windows-check $arch: $tool.exe is not a Windows GUI program:" >&2
            "$triple-objdump" -p "$exe" | grep '^Subsystem' >&2
            return 1
        fi
    done

    # The install rules of a Windows folder: every program and the DLLs it
    # imports that Windows does not have (a Windows DLL is one the cross
    # root has an import library of). Qt's DLLs are windeployqt's part and
    # SQLite's the recipe's (README), so the stand-ins of both are left out.
    stage=$dir/stage
    rm -rf "$stage"
    if ! cmake --install "$dir" --prefix "$stage" --component tools >>"$log" 2>&1; then
        tail -n 20 "$log" >&2
        echo "windows-check $arch: FAILED to install into $stage" >&2
        return 1
    fi
    for program in $TOOLS ostrel-cli xmodem-send; do
        if [ ! -f "$stage/bin/$program.exe" ]; then
            echo "windows-check $arch: $program.exe is not installed into $stage/bin" >&2
            return 1
        fi
    done
    for exe in "$stage"/bin/*.exe; do
        for dll in $("$triple-objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
            lower=$(echo "$dll" | tr 'A-Z' 'a-z')
            case "$lower" in
                qtstandin.dll|sqlite3.dll) continue ;;
            esac
            [ -f "/usr/$triple/lib/lib${lower%.dll}.a" ] && continue
            if [ ! -f "$stage/bin/$dll" ]; then
                echo "windows-check $arch: $(basename "$exe") needs $dll, not installed beside it" >&2
                return 1
            fi
        done
    done
    echo "windows-check $arch: installed folder $stage/bin:" $(cd "$stage/bin" && ls)

    leftovers=$dir/qt-standins/leftovers
    # One list of Qt symbols per program linked.
    programs=$(find "$leftovers" -name '*.exe.txt' | wc -l)
    cat "$leftovers"/*.exe.txt | sort -u >"$leftovers/all-targets.list"
    libraries=$(find "$dir" -name 'lib*.a' -not -path '*/qt-standins/*' \
        -not -path '*/CMakeFiles/*' | wc -l)
    objects=$(find "$dir" -name '*.obj' -not -path '*/CMakeTmp/*' \
        -not -path '*/qt-standin-probe/*' | wc -l)
    symbols=$(wc -l <"$leftovers/all-targets.list")
    by_library=$(cut -f 1 "$leftovers/all-targets.list" | sort | uniq -c |
        awk '{ printf "%s%s %d", sep, $2, $1; sep = ", " }')
    demangled=$(grep -c "	demangled	" "$leftovers/all-targets.list" || true)
    by_class=$(grep -c "	class	" "$leftovers/all-targets.list" || true)
    echo "windows-check $arch: passed in $(seconds_since "$start") s:" \
         "$programs programs and $libraries static libraries from $objects objects;" \
         "$symbols symbols left to Qt ($by_library; $demangled of them matched" \
         "after demangling, $by_class only by their Qt class);" \
         "list: $leftovers/all-targets.list"
}

status=0
total_start=$(date +%s)
for arch in $ARCHES; do
    check "$arch" || status=1
done
if [ "$status" -eq 0 ]; then
    echo "windows-check: Windows builds pass ($ARCHES) in $(seconds_since "$total_start") s"
else
    echo "windows-check: Windows builds FAILED ($ARCHES)" >&2
fi
exit "$status"
