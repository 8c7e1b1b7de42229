#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Vaultine and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
"$root/scripts/configure.sh" "$build"
# Only what it starts: the program and the share helper it hands files through, not the tests.
cmake --build "$build" --target vaultine VaultineSharingExtension
exec "$build/app/vaultine" "$@"
