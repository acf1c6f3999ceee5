/*
 * Keeps a text and its format runs in step and copies both into a QTextDocument. Text enters
 * through the first append, which merges it into the last run when the formats are equal; the
 * second append feeds it run by run. formatAt's search relies on the result: non-empty, contiguous
 * runs starting at 0.
 */
#include "preview/StyledText.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

void StyledText::append(const QString &text, const QTextCharFormat &format)
{
    // An empty run would share its start with the run after it.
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
    // Finds the first run starting after the position; the one before it holds the character. With
    // runs at 0 and 5, position 4 stops at the second and returns the first.
    auto it = std::upper_bound(m_runs.cbegin(), m_runs.cend(), position,
                               [](qsizetype pos, const StyledRun &run) { return pos < run.start; });
    return std::prev(it)->format;
}

bool StyledText::fillDocument(QTextDocument *document, const std::function<bool()> &stopRequested,
                              qsizetype maxBlockLength) const
{
    document->setUndoRedoEnabled(false);
    document->clear();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    if (!m_runs.isEmpty())
        cursor.setBlockCharFormat(m_runs.first().format);
    qsizetype lineLength = 0; // code units since the last line break
    for (const StyledRun &run : m_runs) {
        if (stopRequested && stopRequested()) {
            cursor.endEditBlock();
            return false;
        }
        const QStringView text = QStringView(m_text).mid(run.start, run.length);
        if (maxBlockLength <= 0) {
            cursor.insertText(text.toString(), run.format);
            continue;
        }
        qsizetype from = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char('\n') || c == QChar::ParagraphSeparator) {
                lineLength = 0;
                continue;
            }
            // Breaks before the character that would exceed the limit, so a line of exactly that
            // length stays whole: with a limit of 4, ten characters become blocks of 4, 4 and 2.
            // The count runs on across format runs.
            if (lineLength >= maxBlockLength && !c.isLowSurrogate()) {
                cursor.insertText(text.mid(from, i - from).toString(), run.format);
                cursor.insertBlock();
                cursor.block().setUserState(ContinuedLineState);
                from = i;
                lineLength = 0;
            }
            ++lineLength;
        }
        cursor.insertText(text.mid(from).toString(), run.format);
    }
    cursor.endEditBlock();
    return true;
}
