#!/bin/sh
# A throwaway PostgreSQL server for the ledger's tests: a new cluster in its
# own directory, reachable only through a Unix socket in that directory,
# owned by an unprivileged user (the server refuses to run as root).
#
#   ledger-server.sh start DIR   create DIR's cluster and start it; prints the
#                                connection string
#   ledger-server.sh stop DIR    stop it (fast shutdown) and remove DIR
#   ledger-server.sh kill DIR    stop it at once (immediate), keep DIR
#   ledger-server.sh restart DIR start a stopped DIR's cluster again
set -eu

usage() {
    echo "usage: ledger-server.sh start|stop|kill|restart DIR" >&2
    exit 2
}
[ $# -eq 2 ] || usage
action=$1
dir=$2

bindir=""
for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V); do
    bindir=$d
done
if [ -z "$bindir" ] || [ ! -x "$bindir/pg_ctl" ]; then
    echo "ledger-server: no PostgreSQL server found (Debian package postgresql)" >&2
    exit 3
fi

# As root, the cluster belongs to nobody; otherwise to the caller.
as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u nobody -- "$@"
    else
        "$@"
    fi
}

pgctl() {
    as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 "$@" >/dev/null
}

case $action in
start)
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] && chown nobody:nogroup "$dir"
    chmod 700 "$dir"
    as_owner "$bindir/initdb" -D "$dir/data" -U ledger -A trust -E UTF8 --locale=C.UTF-8 \
        --no-sync >"$dir/initdb.log" 2>&1 || {
        cat "$dir/initdb.log" >&2
        exit 1
    }
    # Unix socket only, in the cluster's own directory; fsync off: the
    # data lives as long as the test.
    cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$dir'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 60
CONF
    pgctl start || {
        cat "$dir/server.log" >&2
        exit 1
    }
    echo "host=$dir user=ledger dbname=postgres"
    ;;
restart)
    pgctl start
    ;;
stop)
    if [ -f "$dir/data/postmaster.pid" ]; then
        pgctl -m fast stop || true
    fi
    rm -rf "$dir"
    ;;
kill)
    pgctl -m immediate stop
    ;;
*)
    usage
    ;;
esac
