/*
 * Turns one hunk into side-by-side rows in a single pass, holding unpaired deletions in a queue
 * and counting old and new line numbers up from the hunk's two start values.
 */
#include "gitviews/DiffSideBySideRows.h"

#include <deque>

QString diffDisplayText(const QString &content)
{
    qsizetype end = content.size();
    while (end > 0 && (content.at(end - 1) == u'\n' || content.at(end - 1) == u'\r'))
        --end;
    return content.left(end);
}

QList<DiffSideBySidePair> pairSideBySide(const GitDiffHunk &hunk)
{
    QList<DiffSideBySidePair> rows;
    std::deque<DiffSideRow> waiting;
    const DiffSideRow filler;
    const auto flushDeletions = [&] {
        for (const DiffSideRow &deletion : waiting)
            rows.append(DiffSideBySidePair{deletion, filler});
        waiting.clear();
    };
    int oldLine = hunk.oldStart;
    int newLine = hunk.newStart;
    for (const GitDiffLine &line : hunk.lines) {
        const QString text = diffDisplayText(line.content());
        switch (line.type) {
        case GitDiffLineType::deletion:
        case GitDiffLineType::deletionEOF:
            waiting.push_back({DiffSideRow::Kind::deletion, oldLine++, text});
            break;
        case GitDiffLineType::addition:
        case GitDiffLineType::additionEOF: {
            DiffSideRow left = filler;
            if (!waiting.empty()) {
                left = waiting.front();
                waiting.pop_front();
            }
            rows.append(DiffSideBySidePair{left, {DiffSideRow::Kind::addition, newLine++, text}});
            break;
        }
        case GitDiffLineType::context:
        case GitDiffLineType::contextEOF:
            flushDeletions();
            rows.append(DiffSideBySidePair{{DiffSideRow::Kind::context, oldLine++, text},
                                           {DiffSideRow::Kind::context, newLine++, text}});
            break;
        }
    }
    // A hunk can end in deletions with no context line after them; without this call they would be
    // lost.
    flushDeletions();
    return rows;
}
