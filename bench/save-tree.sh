#!/usr/bin/env bash
# Times a save of a tree of many small files (200,000 by default) with savebench: the cost of a save
# that writes under a temporary name, flushes once at its end and takes its name by a rename.
# usage: bench/save-tree.sh [BUILD_DIR] [FILES] [WORK_DIR]
set -euo pipefail
build=${1:-build}
files=${2:-200000}
work=${3:-$(mktemp -d "${TMPDIR:-/tmp}/save-tree.XXXXXX")}
source_tree="$work/tree"
if [ ! -d "$source_tree" ]; then
    echo "making $files files under $source_tree"
    python3 - "$source_tree" "$files" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
per_folder = 1000
for i in range(count):
    folder = os.path.join(root, "d%04d" % (i // per_folder))
    if i % per_folder == 0:
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%06d.txt" % i), "wb") as f:
        f.write(b"x" * (100 + i % 3000))
PY
fi
"$build/bench/savebench/savebench" --type 4 --runs 3 "$source_tree" "$work/saved"
echo "tree kept in $work (remove it when done)"
