#!/usr/bin/env bash
# Builds both programs and starts them: the server, then the client.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target transfer-server transfer-client
"$here/build/server/transfer-server" "$@" &
server=$!
"$here/build/client/transfer-client" "$@"
kill "$server" 2>/dev/null || true
