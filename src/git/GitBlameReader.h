#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// git's porcelain blame output ("blame --porcelain"), read a batch of lines at a time. git
// describes each origin of lines (a commit and the path the file had there) once, at its first
// line; every line names its origin by its place in that order, so a million lines from a few
// commits keep a few origin records instead of a million copies of them. Line texts are decoded
// one by one (a file in another encoding still blames, with replacement characters).
class GitBlameReader
{
public:
    struct Origin {
        QString commitHash; // 40 hexadecimal characters
        QString author;
        QString authorEmail; // without the angle brackets
        QDateTime authorTime;
        std::optional<QString> filename;
    };
    struct Line {
        qint32 origin = -1;             // index into origins()
        qint64 lineNumber = 0;          // in the blamed file, from 1
        qint64 originalLineNumber = 0;  // in that commit's version of the file
    };

    // A run of lines of the blamed file from one origin (incremental output).
    struct Range {
        qint32 origin = -1;
        qint64 lineNumber = 0;         // the run's first line in the blamed file, from 1
        qint64 originalLineNumber = 0; // where that line was in the origin's version
        qint64 count = 0;
        friend bool operator==(const Range &, const Range &) = default;
    };

    // Porcelain output, or incremental output ("blame --incremental": the same descriptions of
    // origins, one per run of lines and no line texts, in the order git settles them).
    explicit GitBlameReader(QByteArray output);
    // A reader of output still being written: its runs are read with readRanges(chunk, ...).
    GitBlameReader() = default;

    // Up to `count` further lines: their records appended to `lines`, their texts to `texts`.
    // Returns how many were read; 0 at the end.
    qsizetype read(qsizetype count, QList<Line> &lines, QStringList &texts);
    // The lines of porcelain output that arrives in pieces (cut anywhere): each piece in its
    // order, then finish once the output is complete. A line is read once it is whole.
    void read(QByteArrayView chunk, QList<Line> &lines, QStringList &texts);
    void finish(QList<Line> &lines, QStringList &texts);
    bool atEnd() const { return m_position >= m_output.size(); }
    // Every run described by the output (incremental or porcelain), appended to `ranges`; the
    // line texts of porcelain output are passed over.
    void readRanges(QList<Range> &ranges);
    // The runs of output that arrives in pieces (cut anywhere, inside a line or a character):
    // each piece in its order, then finishRanges once the output is complete. A line is read
    // once it is whole; only an unfinished last line is kept until the next piece.
    void readRanges(QByteArrayView chunk, QList<Range> &ranges);
    void finishRanges(QList<Range> &ranges);
    // How many commit descriptions (each with an "author" line) the lines read so far held.
    qsizetype describedCommitsRead() const { return m_describedRead; }
    // The origins described so far, in the order git described them. An origin joins once its
    // description is whole, so one taken from here while output still arrives never changes.
    const QList<Origin> &origins() const { return m_origins; }

private:
    // A line of an origin's description (or the header line that names the origin); true for
    // the "filename" line that ends a description.
    bool describe(QByteArrayView line);
    // The origin being described joins origins(): at its "filename" line, at its first line's
    // text (porcelain output leaves the name out when it is the commit's only one) or at the end
    // of output cut short.
    void endDescription();
    // Each whole line of `chunk` (without its line feed) to `onLine`, the line cut by its end
    // kept until the next piece.
    template<typename OnLine>
    void wholeLines(QByteArrayView chunk, OnLine onLine);
    // One whole line of porcelain output for read; true for a line of the file (its text).
    bool porcelainLine(QByteArrayView line, QList<Line> &lines, QStringList &texts);
    // One whole line of output (without its line feed) for readRanges.
    void rangeLine(QByteArrayView line, QList<Range> &ranges);
    void closeRange(QList<Range> &ranges);

    QByteArray m_output;
    qsizetype m_position = 0;
    QList<Origin> m_origins;
    // A new origin whose description has not ended yet; its index is m_origins.size().
    std::optional<Origin> m_describing;
    // The origin each commit was last seen as, to find it again from a bare header line.
    QHash<QString, qint32> m_lastOrigin;
    QHash<std::pair<QString, QString>, qint32> m_byPath;
    qint32 m_current = -1;
    qint64 m_sourceLine = 0;
    qint64 m_finalLine = 0;
    qint64 m_runLength = 0;
    bool m_rangeOpen = false; // a run's header was read and its origin is being described
    qsizetype m_describedRead = 0;
};
