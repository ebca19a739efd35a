#!/usr/bin/env bash
# Usage: scripts/run.sh [CLIENT OPTION...] [PATH...]
# Installs what building and running need (not the test tools), builds both
# programs and starts them: the server with its defaults, then the client
# with this script's arguments (they go to the client only, for example
# --connect 127.0.0.1).  The server is stopped whenever this script ends:
# when the client is closed or killed, on Ctrl-C, on TERM or HUP, and when a
# step fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
case ${1:-} in
  -h | --help)
    echo "usage: $0 [CLIENT OPTION...] [PATH...]"
    echo "Builds and starts transfer-server (with its defaults) and transfer-client; the arguments go to"
    echo "the client only (for example --connect 127.0.0.1; transfer-client --help lists its options)."
    exit 0
    ;;
esac
"$here/scripts/install-deps.sh" --run
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target transfer-server transfer-client

server='' client=''
stop_programs() {
  local pid
  for pid in $client $server; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $client $server; do
    wait "$pid" 2>/dev/null || true
  done
}
trap stop_programs EXIT
# Leaving through exit runs the EXIT trap; the status says which signal.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

"$here/build/server/transfer-server" &
server=$!
# The client runs in the background too and the script waits for it: a
# signal to the script then takes effect at once instead of only after the
# client has ended.
"$here/build/client/transfer-client" "$@" &
client=$!
status=0
wait "$client" || status=$?
client=''
exit "$status"
