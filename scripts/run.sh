#!/bin/sh
# Installs what is missing, builds, and starts one tool:
#   ./scripts/run.sh brackwell|fenwright|ostrel|harrowgate|dunmere|pellory
# A device tool gets a simulated speaker first when no real one is attached.
# Without a display the window is served over VNC to this machine only
# (localhost), on port 5900 or, while that is taken, the next free one.
# Closing the window, Ctrl+C, closing the terminal or kill (TERM, INT, HUP)
# of this script stops everything it started.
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
# A new tree builds the tools only; one that exists (the test build) is
# built as it was configured.
if [ -f "$BUILD_DIR/CMakeCache.txt" ]; then
    ./scripts/build.sh
else
    ./scripts/build.sh -DBUILD_TESTING=OFF
fi

if [ ! -x "$BUILD_DIR/$exe" ]; then
    echo "$tool is not built yet in this version of the suite." >&2
    exit 1
fi

# The VNC screen fits the biggest tool window (1322 x 1052) with the frame
# and title bar the window manager adds.
SCREEN_SIZE=1400x1120
VNC_FIRST_PORT=5900
VNC_DISPLAYS=32      # displays tried, from :0 up
START_TENTHS=100     # how long a server or the simulator gets to be ready
STOP_TENTHS=50       # how long a process gets to end after TERM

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

# Everything this run starts, in start order; stopped in reverse order after
# the tool and a server still on trial.
started=""
tool_pid=""
trial_pid=""
RUN_DIR=""

alive() {
    # An ended child keeps /proc/PID as a zombie until it is waited for.
    [ -r "/proc/$1/stat" ] || return 1
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
    [ -n "$state" ] && [ "$state" != Z ]
}

stop_process() {
    kill -TERM "$1" 2>/dev/null || true
    n=0
    while alive "$1" && [ "$n" -lt "$STOP_TENTHS" ]; do
        sleep 0.1
        n=$((n + 1))
    done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# shellcheck disable=SC2317 # run by the traps below
stop_all() {
    trap '' INT TERM HUP
    trap - EXIT
    reversed=""
    for pid in $started; do
        reversed="$pid $reversed"
    done
    for pid in $tool_pid $trial_pid $reversed; do
        stop_process "$pid"
    done
    if [ -n "$RUN_DIR" ]; then
        rm -rf "$RUN_DIR"
    fi
}
trap stop_all EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits until the check $2 succeeds; fails when process $1 ends first or
# the time is up.
wait_ready() {
    n=0
    until "$2"; do
        if ! alive "$1" || [ "$n" -ge "$START_TENTHS" ]; then
            return 1
        fi
        sleep 0.1
        n=$((n + 1))
    done
}

# The checks wait_ready runs.
# shellcheck disable=SC2317
speaker_registered() { ls "$SPEAKER_VPORT_DIR"/*.json >/dev/null 2>&1; }
# shellcheck disable=SC2317
display_ready() { [ -s "$RUN_DIR/display" ]; }
# shellcheck disable=SC2317
window_manager_ready() { [ -e "$RUN_DIR/wm-ready" ]; }

# Writes the window manager's configuration to $1: the system's own (key and
# mouse bindings, so the window can be moved), with every window centred on
# the screen, frame included.
openbox_config() {
    rule='<application class="*"><position force="yes"><x>center</x><y>center</y></position></application>'
    if [ -r /etc/xdg/openbox/rc.xml ] && grep -q '</applications>' /etc/xdg/openbox/rc.xml; then
        sed "s|</applications>|$rule</applications>|" /etc/xdg/openbox/rc.xml >"$1"
    else
        printf '<?xml version="1.0"?>\n<openbox_config xmlns="http://openbox.org/3.4/rc"><applications>%s</applications></openbox_config>\n' \
            "$rule" >"$1"
    fi
}

# Files of this run: the simulator's registry and port name, server logs.
RUN_DIR=$(mktemp -d "${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}/cloud-speaker-$tool.XXXXXX")

sim_pid=""
if [ -n "$model" ] && ! real_speaker_attached; then
    # A registry of this run's own, so that the tool sees only this run's
    # speaker; a fixed port name, so that a port list read once at start-up
    # stays right across unplug and replug.
    SPEAKER_VPORT_DIR="$RUN_DIR/vports"
    export SPEAKER_VPORT_DIR
    sim_port="$RUN_DIR/ttySPEAKER"
    "$BUILD_DIR/speakersim/speakersim" --model "$model" --link "$sim_port" &
    sim_pid=$!
    started="$started $sim_pid"
    if ! wait_ready "$sim_pid" speaker_registered; then
        echo "run.sh: the simulated speaker did not start." >&2
        exit 1
    fi
fi

vnc_port=""
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    # An X server with VNC built in, on the first display whose X socket and
    # VNC port (5900 + display) are both free; it listens on the loopback
    # interface only, so a password is not needed to keep others out.
    # Only X clients that show this run's cookie are let in: without it any
    # account on the machine could read the screen and type into the tool.
    # The file sits in the run's own directory, readable by this user only.
    XAUTHORITY="$RUN_DIR/Xauthority"
    export XAUTHORITY
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    (umask 077 && : >"$XAUTHORITY")
    display=0
    while :; do
        if [ "$display" -ge "$VNC_DISPLAYS" ]; then
            echo "run.sh: no free display for the VNC server (tried :0 to :$((VNC_DISPLAYS - 1)))." >&2
            tail -n 5 "$RUN_DIR/vnc.log" >&2
            exit 1
        fi
        rm -f "$RUN_DIR/display"
        xauth -q -f "$XAUTHORITY" add ":$display" MIT-MAGIC-COOKIE-1 "$cookie"
        Xtigervnc ":$display" -displayfd 3 -geometry "$SCREEN_SIZE" -depth 24 \
            -auth "$XAUTHORITY" \
            -localhost -rfbport $((VNC_FIRST_PORT + display)) -SecurityTypes None \
            -AlwaysShared -desktop "$tool" -nolisten tcp \
            3>"$RUN_DIR/display" >"$RUN_DIR/vnc.log" 2>&1 &
        trial_pid=$!
        if wait_ready "$trial_pid" display_ready; then
            break
        fi
        stop_process "$trial_pid"
        trial_pid=""
        display=$((display + 1))
    done
    started="$started $trial_pid"
    trial_pid=""
    DISPLAY=":$display"
    export DISPLAY
    vnc_port=$((VNC_FIRST_PORT + display))
    # A window manager, so that the window has a frame and can be moved;
    # ready before the window is shown, or it would take the window over
    # where it stands, its title bar above the screen.
    # Windows are centred with their frame: placed by the client area alone,
    # the biggest tool window had its title bar above the screen.
    openbox_config "$RUN_DIR/openbox-rc.xml"
    openbox --config-file "$RUN_DIR/openbox-rc.xml" --startup "touch '$RUN_DIR/wm-ready'" \
        >"$RUN_DIR/openbox.log" 2>&1 &
    wm_pid=$!
    started="$started $wm_pid"
    if ! wait_ready "$wm_pid" window_manager_ready; then
        echo "run.sh: the window manager did not start:" >&2
        tail -n 5 "$RUN_DIR/openbox.log" >&2
        exit 1
    fi
fi

# Record files and databases are written to the working directory.
WORK_DIR=${WORK_DIR:-$HOME/cloud-speaker-tools/$tool}
mkdir -p "$WORK_DIR"
cd "$WORK_DIR"
"$BUILD_DIR/$exe" &
tool_pid=$!

echo
echo "$tool is running (pid $tool_pid)."
echo "Working directory: $WORK_DIR"
echo "  record files and databases are written here; rows accumulate across runs."
if [ -n "$sim_pid" ]; then
    echo "Simulated speaker ($model) on $sim_port, pid $sim_pid:"
    echo "  unplug it:  kill -USR1 $sim_pid"
    echo "  plug it in: kill -USR2 $sim_pid"
fi
if [ -n "$vnc_port" ]; then
    echo "No display: the window is served over VNC on localhost:$vnc_port (display $DISPLAY),"
    echo "  X authority $XAUTHORITY (only clients with it may connect),"
    echo "  to this machine only. Connect a VNC viewer to localhost:$vnc_port; from another"
    echo "  machine first run there: ssh -N -L $vnc_port:localhost:$vnc_port $(id -un)@$(uname -n)"
fi
echo "Stop: close the window, press Ctrl+C here, or kill $$."
echo

status=0
wait "$tool_pid" || status=$?
tool_pid=""
exit "$status"
