#!/bin/bash
# Makes a Git repository for `velmora-bench git-stage-all`: one commit of a README, then FILES new
# files (default 100000) in folders of 100, none staged.
# Usage: bench/make-stage-repo.sh DIR [FILES]
set -euo pipefail
dir=${1:?usage: make-stage-repo.sh DIR [FILES]}
files=${2:-100000}
if [ -e "$dir" ]; then
    echo "$dir exists; give a new folder" >&2
    exit 1
fi
mkdir -p "$dir"
cd "$dir"
export GIT_AUTHOR_DATE="2024-01-02T03:04:05Z" GIT_COMMITTER_DATE="2024-01-02T03:04:05Z"
git init -q
git config user.name "Bench"
git config user.email "bench@example.com"
echo "bench" > README
git add README
git commit -q -m "Start"
python3 - "$files" <<'PY'
import os, sys
count = int(sys.argv[1])
for i in range(count):
    folder = "d%04d" % (i // 100)
    if i % 100 == 0:
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%06d.txt" % i), "w") as f:
        f.write("file %d\n" % i)
PY
