#!/usr/bin/env bash
# Runs a test on an X server of its own. Xvfb picks a free display itself (-displayfd), so tests
# started at once never race for a number as `xvfb-run -a` does; it listens on its local socket
# only, which needs no cookie. -noreset: a test that looks for the server before it starts
# (useOwnXServerWhenThereIsOne) is its first client, and a server that resets when that client
# leaves refuses the test's own connection during the reset.
set -uo pipefail

number=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$number" >/dev/null 2>&1 &
server=$!
cleanup() { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$number"; }
trap cleanup EXIT

for _ in $(seq 300); do
    [ -s "$number" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
display=$(head -n1 "$number")
if [ -z "$display" ]; then
    echo "run-on-own-xserver: Xvfb did not start" >&2
    exit 1
fi

DISPLAY=":$display" "$@"
