#!/bin/sh
# Runs a command in a private network namespace whose ports of the system's
# choice are 40000-40002 only, so that a test can decide which of them are
# taken.  Needs root to make the namespace; without it the run is skipped
# (status 77).
unshare -n true 2>/dev/null || exit 77
exec unshare -n sh -c 'ip link set lo up && echo "40000 40002" >/proc/sys/net/ipv4/ip_local_port_range && exec "$@"' sh "$@"
