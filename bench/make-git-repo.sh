#!/bin/bash
# Makes a Git repository for `velmora-bench git-status`: FILES files (default 100000) in folders
# of 100, committed, then 100 of them changed, 100 staged and 100 new files added.
# Usage: bench/make-git-repo.sh DIR [FILES]
#   then: velmora-bench git-status DIR   and   time git -C DIR status --porcelain | wc -l
set -euo pipefail
dir=${1:?usage: make-git-repo.sh DIR [FILES]}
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
git add -A
git commit -q -m "Many files"
# Files written in the same second as the index look "racily clean" and would be read again
# on every status; let the clock move on and have git refresh the index once.
sleep 2
git update-index -q --refresh
git status --porcelain > /dev/null
for i in $(seq 0 99); do echo changed >> "d$(printf %04d $((i * 7 % (files / 100))))/f$(printf %06d $((i * 7 % (files / 100) * 100)))".txt; done
for i in $(seq 0 99); do
    f="d$(printf %04d $((i % (files / 100))))/f$(printf %06d $((i % (files / 100) * 100 + 1)))".txt
    echo staged >> "$f"
    git add "$f"
done
mkdir -p new
for i in $(seq 0 99); do echo new > "new/n$i.txt"; done
echo "made $dir: $(git status --porcelain | wc -l) changed entries"
