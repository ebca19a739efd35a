#!/usr/bin/env bash
# Usage: check-run-script.sh RUN_SH
# Runs scripts/run.sh in a throwaway tree where the set-up script and cmake
# do nothing and both programs are stand-ins that record their process ids
# and arguments, and checks that the server it started is gone whenever the
# script ends (the client closes, the client is killed, or the script gets a
# signal) and that the script's arguments went to the client only.
set -euo pipefail
run_sh=$1

work=$(mktemp -d)
leftovers=()
cleanup() {
  local pid
  for pid in "${leftovers[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tree=$work/tree
mkdir -p "$tree/scripts" "$tree/build/server" "$tree/build/client" "$work/bin"
cp "$run_sh" "$tree/scripts/run.sh"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/install-deps.sh"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
# The stand-ins write their pid where the test finds it, then keep it
# (exec) so the recorded pid is the process run.sh has to stop.
cat >"$tree/build/server/transfer-server" <<'EOF'
#!/bin/sh
echo "$*" >"$PIDS/server-args"
echo $$ >"$PIDS/server"
exec sleep 300
EOF
cat >"$tree/build/client/transfer-client" <<'EOF'
#!/bin/sh
echo "$*" >"$PIDS/client-args"
echo $$ >"$PIDS/client"
case $CLIENT in
  closes) sleep 0.3; exit 0 ;;
  fails) sleep 0.3; exit 3 ;;
  killed) sleep 0.3; kill -KILL $$ ;;
  stays) exec sleep 300 ;;
esac
EOF
chmod +x "$tree/scripts/"*.sh "$tree/build/server/transfer-server" "$tree/build/client/transfer-client" "$work/bin/cmake"
export PATH="$work/bin:$PATH"

wait_for_file() {
  local i
  for i in $(seq 100); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# Job control gives run.sh its own process group, the way a terminal starts
# it, so a signal to that group is what Ctrl-C sends: the programs, started
# in the background by a script, ignore it and only run.sh acts on it.
set -m

# how the client ends | signal | sent to | run.sh's exit status
cases=(
  "closes - - 0"
  "fails - - 3"
  "killed - - 137"
  "stays INT group 130"
  "stays TERM script 143"
  "stays HUP script 129"
)
for c in "${cases[@]}"; do
  read -r client signal target expected <<<"$c"
  name="client $client, signal $signal"
  export PIDS=$work/pids-$client-$signal CLIENT=$client
  mkdir -p "$PIDS"
  bash "$tree/scripts/run.sh" --connect 127.0.0.1 "/tmp/a file" >"$PIDS/log" 2>&1 &
  script=$!
  leftovers+=("$script")
  if ! wait_for_file "$PIDS/server" || ! wait_for_file "$PIDS/client"; then
    cat "$PIDS/log"
    fail "$name: the programs did not start"
    continue
  fi
  server=$(cat "$PIDS/server") client_pid=$(cat "$PIDS/client")
  leftovers+=("$server" "$client_pid")
  case $target in
    group) kill -"$signal" -- -"$script" ;;
    script) kill -"$signal" "$script" ;;
  esac
  status=0
  timeout 20 tail --pid="$script" -f /dev/null || fail "$name: run.sh did not end"
  wait "$script" || status=$?
  [ "$status" = "$expected" ] || fail "$name: run.sh exited with $status, expected $expected"
  if kill -0 "$server" 2>/dev/null; then fail "$name: the server is still running"; fi
  if kill -0 "$client_pid" 2>/dev/null; then fail "$name: the client is still running"; fi
  [ "$(cat "$PIDS/client-args")" = "--connect 127.0.0.1 /tmp/a file" ] ||
    fail "$name: the client got '$(cat "$PIDS/client-args")'"
  [ -z "$(cat "$PIDS/server-args")" ] || fail "$name: the server got '$(cat "$PIDS/server-args")'"
done

# --help tells the usage and starts nothing.
export PIDS=$work/pids-help
mkdir -p "$PIDS"
if ! usage=$(bash "$tree/scripts/run.sh" --help 2>&1); then
  fail "run.sh --help failed"
fi
grep -q "client only" <<<"$usage" || fail "run.sh --help does not say the arguments go to the client: $usage"
[ ! -e "$PIDS/server" ] && [ ! -e "$PIDS/client" ] || fail "run.sh --help started the programs"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "run.sh stops the server in every case"
