#!/bin/bash
# Makes a Git repository for `velmora-bench git-diff` and `commit-diff-window`: a first commit of
# 1000 files of 1000 lines, then one commit that changes every tenth line of 600 of them, adds 50
# files and deletes 50 (about 36 MB of diff text, 580,000 lines), written in one fast-import run.
# Usage: bench/make-diff-repo.sh DIR
#   then: velmora-bench git-diff DIR $(git -C DIR rev-parse HEAD)
#   and:  time git -C DIR diff HEAD^ HEAD | wc -c
set -euo pipefail
dir=${1:?usage: make-diff-repo.sh DIR}
if [ -e "$dir" ]; then
    echo "$dir exists; give a new folder" >&2
    exit 1
fi
mkdir -p "$dir"
cd "$dir"
git init -q
git symbolic-ref HEAD refs/heads/main
python3 - <<'PY' | git fast-import --quiet
import sys, random
out = sys.stdout.buffer
words = "alpha beta gamma delta epsilon zeta theta iota kappa lambda mu nu xi omicron pi rho sigma tau".split()
# File f's n lines; generation gen differs from 0 on every tenth line.
def text(f, n, gen):
    random.seed(f)
    return "".join("%s line %d of file %d gen %d %s\n" % (random.choice(words), i, f, gen if i % 10 == 3 else 0, " ".join(random.sample(words, 4))) for i in range(n)).encode()
stamp = 1600000000
def commit(mark, parent, files, deletes=()):
    global stamp
    stamp += 60
    out.write(b"commit refs/heads/main\nmark :%d\n" % mark)
    out.write(b"author Bench <bench@example.com> %d +0000\ncommitter Bench <bench@example.com> %d +0000\n" % (stamp, stamp))
    msg = b"Commit %d\n" % mark
    out.write(b"data %d\n%s" % (len(msg), msg))
    if parent: out.write(b"from :%d\n" % parent)
    for p in deletes: out.write(b"D %s\n" % p.encode())
    for p, data in files:
        out.write(b"M 644 inline %s\ndata %d\n%s\n" % (p.encode(), len(data), data))
commit(1, None, [("src/d%02d/file%04d.txt" % (f // 50, f), text(f, 1000, 0)) for f in range(1000)])
# The big commit: 600 files with every tenth line changed, 50 files added, 50 deleted.
files = []
for f in range(600):
    files.append(("src/d%02d/file%04d.txt" % (f // 50, f), text(f, 1000, 1)))
files += [("new/n%03d.txt" % k, text(5000 + k, 1000, 0)) for k in range(50)]
commit(2, 1, files, deletes=["src/d%02d/file%04d.txt" % (f // 50, f) for f in range(950, 1000)])
PY
git reset -q --hard main
echo "made $dir: $(git diff --shortstat HEAD^ HEAD)"
