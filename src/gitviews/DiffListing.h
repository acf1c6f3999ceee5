#pragma once

#include "git/GitFileDiff.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QTextCharFormat>

#include <memory>

class QTextDocument;

// The diff viewer's listings as finished text documents. A listing of a large file takes seconds
// to build, so it is built on a worker, from formats made on the GUI thread (`Styles::current`),
// and the document is moved to the GUI thread before it is handed over.
class DiffListing
{
public:
    struct Styles {
        // The application's palette and fixed-pitch fonts; call on the GUI thread.
        static Styles current();

        QFont listing;
        QFont numbers;
        QColor text, secondary, base, alternate;
        QTextCharFormat format(const QFont &font, const QColor &color, const QColor &background) const;
    };

    // A document on its way from a worker to the GUI thread. Whoever shows it takes it; one
    // nobody took (the viewer closed meanwhile) is deleted later on the GUI thread.
    class Document {
    public:
        explicit Document(QTextDocument *document) : m_document(document) {}
        ~Document();
        Document(const Document &) = delete;
        Document &operator=(const Document &) = delete;
        QTextDocument *take();

    private:
        QTextDocument *m_document;
    };
    using DocumentPtr = std::shared_ptr<Document>;

    // Where a hunk's header line lies in the unified text.
    struct HunkRange {
        int hunkIndex = 0;
        int start = 0; // character position
        int length = 0;
        friend bool operator==(const HunkRange &, const HunkRange &) = default;
    };

    struct Unified {
        DocumentPtr document;
        QList<HunkRange> hunkRanges;
    };
    struct SideBySide {
        DocumentPtr left, right;
        QString leftTitle, rightTitle;
    };

    // One listing with two line-number columns; the hunk headers read "[Unstage]" for the staged
    // diff, "[Stage]" otherwise.
    static Unified unified(const GitFileDiff &diff, bool staged, const Styles &styles);
    // Old and new side by side, deletions paired with the additions that follow them.
    static SideBySide sideBySide(const GitFileDiff &diff, const Styles &styles);
    // git's combined diff of a conflicted file, coloured by its marker columns.
    static DocumentPtr combined(const QByteArray &gitOutput, const Styles &styles);
    // A plain text in the view's font, for a plain text view without margins (the blame window's
    // text of a long file).
    static DocumentPtr plainText(const QString &text, const QFont &font);

    static const QColor red, green, purple, blue;
};
