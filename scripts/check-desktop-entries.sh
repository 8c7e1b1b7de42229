#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the application entries it puts there
# with the desktop's own validator, as a distribution's packaging would.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
DESTDIR= cmake --install "$build" --prefix "$prefix" >/dev/null
entries=("$prefix"/share/applications/*.desktop)
[ -e "${entries[0]}" ] || { echo "no application entry was installed" >&2; exit 1; }
status=0
for entry in "${entries[@]}"; do
    # Hints are suggestions; errors and warnings fail the check.
    report=$(desktop-file-validate --no-hints "$entry" 2>&1) || true
    if [ -n "$report" ]; then
        echo "$report" >&2
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "desktop entries valid: ${#entries[@]}"
exit "$status"
