#include "preview/StyledText.h"

#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

void StyledText::append(const QString &text, const QTextCharFormat &format)
{
    if (text.isEmpty())
        return;
    if (!m_runs.isEmpty() && m_runs.last().format == format)
        m_runs.last().length += text.size();
    else
        m_runs.append({m_text.size(), text.size(), format});
    m_text += text;
}

void StyledText::append(const StyledText &other)
{
    for (const StyledRun &run : other.m_runs)
        append(other.m_text.mid(run.start, run.length), run.format);
}

QTextCharFormat StyledText::formatAt(qsizetype position) const
{
    if (position < 0 || position >= m_text.size())
        return {};
    auto it = std::upper_bound(m_runs.cbegin(), m_runs.cend(), position,
                               [](qsizetype pos, const StyledRun &run) { return pos < run.start; });
    return std::prev(it)->format;
}

bool StyledText::fillDocument(QTextDocument *document, const std::function<bool()> &stopRequested) const
{
    document->setUndoRedoEnabled(false);
    document->clear();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    if (!m_runs.isEmpty())
        cursor.setBlockCharFormat(m_runs.first().format);
    for (const StyledRun &run : m_runs) {
        if (stopRequested && stopRequested()) {
            cursor.endEditBlock();
            return false;
        }
        cursor.insertText(m_text.mid(run.start, run.length), run.format);
    }
    cursor.endEditBlock();
    return true;
}
