#include "git/GitDiff.h"

namespace {

int countLines(const QList<GitFileDiff> &files, GitDiffLineType type)
{
    int count = 0;
    for (const GitFileDiff &file : files) {
        for (const GitDiffHunk &hunk : file.hunks) {
            for (const GitDiffLine &line : hunk.lines)
                count += line.type == type ? 1 : 0;
        }
    }
    return count;
}

} // namespace

int GitDiff::totalAdditions() const
{
    return countLines(fileDiffs, GitDiffLineType::addition);
}

int GitDiff::totalDeletions() const
{
    return countLines(fileDiffs, GitDiffLineType::deletion);
}
