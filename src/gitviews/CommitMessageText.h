#pragma once

#include <QString>

// A commit's message made fit for a text view or a table cell. A message is the author's text
// and may be megabytes long or one line of megabytes; laying all of that out would hold the
// GUI thread for seconds on every selection. So the views show the first part, lines broken
// for display, and say how much is left ("Show all" brings the rest at the user's request).
// Display only: copying the commit or acting on it uses the message itself.
class CommitMessageText
{
public:
    // The most characters shown before "Show all".
    static constexpr qsizetype previewLimit = 20000;
    // A line longer than this shows as several.
    static constexpr qsizetype lineLimit = 2000;
    // The longest subject a table cell gets.
    static constexpr qsizetype subjectLimit = 300;

    struct Shown {
        QString text;
        // Characters of the message not in `text` (0: it is all there).
        qsizetype omitted = 0;
    };

    // At most `limit` characters of `message` (negative: all of it), long lines broken.
    static Shown forDisplay(const QString &message, qsizetype limit = previewLimit);
    // The note that ends a cut message; `showAllOffered` when a "Show all" button is beside it.
    static QString omissionNote(qsizetype omitted, bool showAllOffered = true);
    // A subject cut for a one-line cell, with "…" where it was cut.
    static QString subject(const QString &summary);
};
