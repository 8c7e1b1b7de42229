#!/usr/bin/env bash
# Runs the tests of the program's windows, flows and share helper once more from inside a desktop
# session: a display and a session bus on which a file manager (Thunar's FileManager1) can be
# started, as on a user's desktop. Every test must give the same result as outside a session,
# since none may reach the session's bus, display or file manager.
# Uses the build of scripts/test.sh (or the build folder given).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
labels='screens|app|extension'

for tool in Xvfb dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "test-in-session: $tool is missing" >&2; exit 1; }
done
if ! grep -qs 'Name=org.freedesktop.FileManager1' /usr/share/dbus-1/services/*.service; then
    echo "test-in-session: no file manager offers org.freedesktop.FileManager1 (install thunar)" >&2
    exit 1
fi

# The session's own display, which the tests must not reach.
number=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$number" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$number"' EXIT
for _ in $(seq 300); do
    [ -s "$number" ] && break
    sleep 0.1
done
display=$(head -n1 "$number")
[ -n "$display" ] || { echo "test-in-session: the X server did not start" >&2; exit 1; }

cd "$build"
DISPLAY=":$display" XDG_CURRENT_DESKTOP=XFCE XDG_SESSION_TYPE=x11 LANG=de_DE.UTF-8 \
    dbus-run-session -- ctest --output-on-failure -j "$(nproc)" -L "$labels"
