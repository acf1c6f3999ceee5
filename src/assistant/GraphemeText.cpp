/*
 * Counts and cuts text at grapheme boundaries found by Qt. The results count characters as seen,
 * while positions inside are UTF-16 units.
 */
#include "assistant/GraphemeText.h"

#include <QTextBoundaryFinder>

namespace GraphemeText {

qsizetype length(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The end of the text counts as a boundary, so "e", a combining accent and "x" give boundaries
    // at 2 and 3, a length of 2.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString prefix(const QString &text, qsizetype count)
{
    if (count <= 0)
        return QString();
    // Every character is at least one UTF-16 unit: a text no longer than `count` units is whole.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype position = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        position = next;
        ++seen;
    }
    return text.left(position);
}

QString truncated(const QString &text, qsizetype count)
{
    const QString head = prefix(text, count);
    // The head is a prefix, so fewer units means something was cut.
    return head.size() < text.size() ? head + QStringLiteral("...") : text;
}

} // namespace GraphemeText
