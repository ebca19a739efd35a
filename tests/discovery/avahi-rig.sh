#!/usr/bin/env bash
# A private Avahi daemon for the discovery tests: a command runs in a
# network and mount namespace of its own (loopback only, multicast on), with
# a private D-Bus system bus and an avahi-daemon on it, so nothing reaches
# the real network or the machine's own daemon, and tests running at once
# never see each other's services.
#   avahi-rig.sh run COMMAND [ARG...]   runs COMMAND there (needs root);
#                                       exit 77 (skipped) where it cannot
#   avahi-rig.sh stop | start           inside a run: the daemon goes away /
#                                       comes back (ZELVO_AVAHI_RIG names
#                                       this script there)
set -euo pipefail
self=$(readlink -f "$0")

# Until the daemon's server state is running (2) on the private bus, or it
# is gone when want=gone.
wait_for_daemon() {
  local want=$1
  for _ in $(seq 200); do
    if dbus-send --system --print-reply --dest=org.freedesktop.Avahi / org.freedesktop.Avahi.Server.GetState \
      2>/dev/null | grep -q 'int32 2'; then
      [ "$want" = running ] && return 0
    else
      [ "$want" = gone ] && return 0
    fi
    sleep 0.05
  done
  echo "avahi-rig: the daemon did not become $want" >&2
  return 1
}

start_daemon() {
  avahi-daemon -f "$ZELVO_AVAHI_STATE/avahi.conf" --no-drop-root --no-chroot --no-rlimits -D
  wait_for_daemon running
}

stop_daemon() {
  avahi-daemon -k 2>/dev/null || true
  wait_for_daemon gone
}

case ${1:-} in
  run)
    shift
    if [ "$(id -u)" -ne 0 ]; then echo "avahi-rig: needs root (private namespaces): skipped"; exit 77; fi
    for tool in unshare ip dbus-daemon dbus-send avahi-daemon; do
      command -v "$tool" >/dev/null || { echo "avahi-rig: $tool missing: skipped"; exit 77; }
    done
    exec unshare -n -m "$self" inside "$@"
    ;;
  inside)
    shift
    mount -t tmpfs tmpfs /run
    mkdir -p /run/avahi-daemon /run/dbus
    ip link set lo up
    ip link set lo multicast on
    state=$(mktemp -d)
    export ZELVO_AVAHI_STATE=$state ZELVO_AVAHI_RIG=$self
    cat >"$state/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$state/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
    cat >"$state/avahi.conf" <<CONF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[publish]
publish-workstation=no
CONF
    bus_pid=$(dbus-daemon --config-file="$state/bus.conf" --fork --print-pid)
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$state/system_bus_socket
    cleanup() {
      avahi-daemon -k 2>/dev/null || true
      kill "$bus_pid" 2>/dev/null || true
      rm -rf "$state"
    }
    trap cleanup EXIT
    start_daemon
    status=0
    "$@" || status=$?
    exit "$status"
    ;;
  stop) stop_daemon ;;
  start) start_daemon ;;
  *) echo "usage: $0 run COMMAND [ARG...] | stop | start" >&2; exit 1 ;;
esac
