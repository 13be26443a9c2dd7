#!/bin/sh
# Builds the Debian packages from a configured and built tree ($BUILD_DIR,
# default build) and proves them complete: their dependencies are packages
# this machine has, every desktop entry is valid, and every program starts
# from where the packages put it (the command-line programs with --help, each
# tool's window offscreen), with nothing but the packages' own files.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
# How long a tool must keep its window up to count as started.
TOOL_SECONDS=4

(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
packages=$(ls "$BUILD_DIR"/packages/*.deb)

root=$(mktemp -d "${TMPDIR:-/tmp}/speaker-packages.XXXXXX")
trap 'rm -rf "$root"' EXIT INT TERM
failed=0
fail() {
    echo "package-check: $*" >&2
    failed=1
}

for deb in $packages; do
    name=$(dpkg-deb -f "$deb" Package)
    echo "package-check: $(basename "$deb")"
    dpkg-deb -f "$deb" Depends | sed 's/^/  Depends: /'
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print "  " $6 }'
    # Every package named in Depends (alternatives: any one) is installed.
    dpkg-deb -f "$deb" Depends | tr ',' '\n' | while read -r alternatives; do
        [ -n "$alternatives" ] || continue
        ok=0
        for dep in $(echo "$alternatives" | tr '|' '\n' | sed 's/(.*)//'); do
            if dpkg-query -W -f='${Status}' "$dep" 2>/dev/null | grep -q "install ok installed"; then
                ok=1
            fi
        done
        [ "$ok" = 1 ] || { echo "package-check: $name depends on $alternatives, not installed here" >&2; exit 1; }
    done || failed=1
    dpkg-deb -x "$deb" "$root"
done

for entry in "$root"/usr/share/applications/*.desktop "$root"/usr/share/desktop-directories/*.directory; do
    desktop-file-validate "$entry" || fail "$(basename "$entry") is not a valid desktop entry"
    case "$entry" in
        *.desktop)
            program=$(sed -n 's/^Exec=//p' "$entry")
            icon=$(sed -n 's/^Icon=//p' "$entry")
            [ -x "$root/usr/bin/$program" ] || fail "$(basename "$entry") starts $program, not in the package"
            [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
                fail "$(basename "$entry") shows icon $icon, not in the package" ;;
    esac
done

work=$root/work
mkdir -p "$work/vports"
for program in fenwright-cli ostrel-cli xmodem-send speaker-ledger speakersim fenwright; do
    if ! out=$("$root/usr/bin/$program" --help 2>&1) || ! echo "$out" | grep -q "Usage:"; then
        fail "$program --help from the package failed: $out"
    else
        echo "package-check: $program --help: $(echo "$out" | head -n 1)"
    fi
done
for tool in brackwell fenwright ostrel harrowgate dunmere pellory; do
    rc=0
    (cd "$work" && QT_QPA_PLATFORM=offscreen SPEAKER_VPORT_DIR="$work/vports" \
        timeout "$TOOL_SECONDS" "$root/usr/bin/$tool" >"$work/$tool.log" 2>&1) || rc=$?
    # timeout's 124: still running, its window up, when it was stopped.
    if [ "$rc" != 124 ]; then
        fail "$tool from the package ended with $rc before $TOOL_SECONDS s: $(head -n 5 "$work/$tool.log")"
    else
        echo "package-check: $tool started from the package (window up for $TOOL_SECONDS s)"
    fi
done

if [ "$failed" != 0 ]; then
    echo "package-check: FAILED" >&2
    exit 1
fi
echo "package-check: packages complete ($(echo "$packages" | wc -w) packages)"
