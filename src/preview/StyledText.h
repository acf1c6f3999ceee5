#pragma once

#include <QList>
#include <QString>
#include <QTextCharFormat>

#include <functional>

class QTextDocument;

// One stretch of text in one character format, in UTF-16 code units.
struct StyledRun {
    qsizetype start = 0;
    qsizetype length = 0;
    QTextCharFormat format;

    friend bool operator==(const StyledRun &, const StyledRun &) = default;
};

// A text with character formats (font, colours, underline, link) in runs: what the
// highlighter and the Markdown renderer produce, independent of any widget. Runs are
// contiguous, cover the whole text and adjacent runs differ.
class StyledText
{
public:
    StyledText() = default;

    const QString &text() const { return m_text; }
    const QList<StyledRun> &runs() const { return m_runs; }
    bool isEmpty() const { return m_text.isEmpty(); }

    void append(const QString &text, const QTextCharFormat &format);
    void append(const StyledText &other);

    // The format of the character at `position`; an empty format outside the text.
    QTextCharFormat formatAt(qsizetype position) const;

    // Replaces the document's content with this text in one edit, undo off. False when
    // `stopRequested` said yes before the last run was in (the document is then partial).
    // With `maxBlockLength` above 0, a line longer than that goes into consecutive blocks of
    // that many code units (one more where a surrogate pair would be cut): a view lays out a
    // block whole, and one line of megabytes would hold it up for seconds. Every block that
    // goes on the line before it carries `ContinuedLineState` as its user state.
    static constexpr int ContinuedLineState = 1;
    bool fillDocument(QTextDocument *document, const std::function<bool()> &stopRequested = {},
                      qsizetype maxBlockLength = 0) const;

    friend bool operator==(const StyledText &, const StyledText &) = default;

private:
    QString m_text;
    QList<StyledRun> m_runs;
};
