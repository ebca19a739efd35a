#!/bin/sh
# Runs a command in a private mount and network namespace where "localhost"
# names 127.0.0.1 and ::1, so that a name has an address of each family
# whatever the machine's own hosts file says.  Needs root to make the
# namespaces; without them the run is skipped (status 77).
hosts=$(mktemp) || exit 77
trap 'rm -f "$hosts"' EXIT
printf '127.0.0.1 localhost\n::1 localhost\n' >"$hosts"
unshare -m -n true 2>/dev/null || exit 77
unshare -m -n sh -c 'ip link set lo up && mount --bind "$0" /etc/hosts && exec "$@"' "$hosts" "$@"
