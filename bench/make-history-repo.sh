#!/bin/bash
# Makes a Git repository for `velmora-bench git-history`: COMMITS commits (default 100000) on
# main, with a side branch of three commits merged back every 100 commits, written in one
# fast-import run.
# Usage: bench/make-history-repo.sh DIR [COMMITS]
#   then: velmora-bench git-history DIR
#   and:  time git -C DIR log --format=%H%x00%P%x00%an%x00%at%x00%s | wc -l
set -euo pipefail
dir=${1:?usage: make-history-repo.sh DIR [COMMITS]}
commits=${2:-100000}
if [ -e "$dir" ]; then
    echo "$dir exists; give a new folder" >&2
    exit 1
fi
mkdir -p "$dir"
cd "$dir"
git init -q
git symbolic-ref HEAD refs/heads/main
python3 - "$commits" <<'PY' | git fast-import --quiet
import sys
count = int(sys.argv[1])
out = sys.stdout.buffer
mark = 0
main_tip = None
stamp = 1600000000
def commit(ref, parents, message, path, content):
    global mark, stamp
    mark += 1
    stamp += 60
    msg = message.encode() + b"\n"
    data = content.encode()
    out.write(b"commit %s\nmark :%d\n" % (ref.encode(), mark))
    out.write(b"author Bench <bench@example.com> %d +0000\n" % stamp)
    out.write(b"committer Bench <bench@example.com> %d +0000\n" % stamp)
    out.write(b"data %d\n%s" % (len(msg), msg))
    if parents:
        out.write(b"from :%d\n" % parents[0])
        for p in parents[1:]:
            out.write(b"merge :%d\n" % p)
    out.write(b"M 644 inline %s\ndata %d\n%s\n" % (path.encode(), len(data), data))
    return mark
made = 0
while made < count:
    main_tip = commit("refs/heads/main", [main_tip] if main_tip else [], "Commit %d" % made, "main.txt", "%d\n" % made)
    made += 1
    if made % 100 == 0 and made + 4 <= count:
        side = main_tip
        for k in range(3):
            side = commit("refs/heads/side", [side], "Side %d.%d" % (made, k), "side%d.txt" % (made // 100 % 10), "%d %d\n" % (made, k))
        made += 3
        main_tip = commit("refs/heads/main", [main_tip, side], "Merge side at %d" % made, "main.txt", "merge %d\n" % made)
        made += 1
PY
git reset -q --hard main
echo "$(git rev-list --count main) commits in $dir"
