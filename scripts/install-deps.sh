#!/bin/sh
# Installs the Debian 12 packages the suite needs to build, run and test.
# Only what is missing is installed; nothing is done when all are present.
set -eu

PACKAGES="
cmake
g++
make
pkg-config
qtbase5-dev
qtbase5-dev-tools
libqt5serialport5-dev
libqt5sql5-sqlite
qt6-base-dev
qt6-base-dev-tools
qt6-serialport-dev
libqt6sql6-sqlite
libudev-dev
g++-mingw-w64-x86-64-posix
g++-mingw-w64-i686-posix
lrzsz
socat
sqlite3
postgresql
libpq5
fonts-wqy-zenhei
tigervnc-standalone-server
openbox
desktop-file-utils
dpkg-dev
xauth
x11-utils
libsqlite3-dev
clang-14
clang-format-14
libclang-rt-14-dev
llvm-14
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        SUDO="sudo"
    else
        echo "install-deps: missing packages:$missing (run as root to install them)" >&2
        exit 1
    fi
fi

echo "install-deps: installing$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
