#!/bin/sh
# Installs what is missing, builds, and starts one tool:
#   ./scripts/run.sh brackwell|fenwright|ostrel|harrowgate|dunmere|pellory
# A device tool gets a simulated speaker first when no real one is attached.
# Without a display the window is served over VNC on localhost:5900.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
export BUILD_DIR

tool=${1:-}
case "$tool" in
    brackwell) exe=brackwell/brackwell; model=u2 ;;
    fenwright) exe=fenwright/fenwright; model= ;;
    ostrel) exe=ostrel/ostrel; model=lte-19d1 ;;
    harrowgate) exe=harrowgate/harrowgate; model=lte-19d1 ;;
    dunmere) exe=burner/dunmere; model=lte-19d1 ;;
    pellory) exe=burner/pellory; model=u1 ;;
    *)
        echo "usage: $0 brackwell|fenwright|ostrel|harrowgate|dunmere|pellory" >&2
        exit 2 ;;
esac

./scripts/install-deps.sh
./scripts/build.sh -DBUILD_TESTING=OFF

if [ ! -x "$BUILD_DIR/$exe" ]; then
    echo "$tool is not built yet in this version of the suite." >&2
    exit 1
fi

real_speaker_attached() {
    # A USB serial device of one of the speakers' module vendors.
    for d in /sys/bus/usb/devices/*; do
        [ -r "$d/idVendor" ] || continue
        case "$(cat "$d/idVendor"):$(cat "$d/idProduct")" in
            19d1:0001|3505:0001|1f00:2012|2c7c:6001|1286:4e3c) return 0 ;;
        esac
    done
    return 1
}

sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT INT TERM

if [ -n "$model" ] && ! real_speaker_attached; then
    echo "No speaker attached: starting a simulated one ($model)."
    "$BUILD_DIR/speakersim/speakersim" --model "$model" &
    sim_pid=$!
    sleep 1
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display: the window is served over VNC on localhost:5900."
    export QT_QPA_PLATFORM="vnc:size=1280x860:port=5900"
fi

# Record files and databases are written to the working directory.
WORK_DIR=${WORK_DIR:-$HOME/cloud-speaker-tools/$tool}
mkdir -p "$WORK_DIR"
cd "$WORK_DIR"
echo "Working directory: $WORK_DIR"
"$BUILD_DIR/$exe"
