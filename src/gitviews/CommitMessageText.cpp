#include "gitviews/CommitMessageText.h"

CommitMessageText::Shown CommitMessageText::forDisplay(const QString &message, qsizetype limit)
{
    Shown shown;
    const qsizetype taken = limit < 0 ? message.size() : qMin(limit, message.size());
    // Never between the halves of a surrogate pair.
    qsizetype end = taken;
    if (end > 0 && end < message.size() && message.at(end - 1).isHighSurrogate())
        --end;
    shown.omitted = message.size() - end;
    shown.text.reserve(end + end / lineLimit + 1);
    qsizetype lineLength = 0;
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = message.at(i);
        if (c == u'\n') {
            lineLength = 0;
        } else if (lineLength >= lineLimit && !c.isLowSurrogate()) {
            shown.text += u'\n';
            lineLength = 0;
        }
        shown.text += c;
        if (c != u'\n')
            ++lineLength;
    }
    return shown;
}

QString CommitMessageText::omissionNote(qsizetype omitted, bool showAllOffered)
{
    return QStringLiteral("\n[… %1 more characters not shown%2]")
        .arg(omitted)
        .arg(showAllOffered ? QStringLiteral(": Show all") : QString());
}

QString CommitMessageText::subject(const QString &summary)
{
    if (summary.size() <= subjectLimit)
        return summary;
    qsizetype end = subjectLimit;
    if (summary.at(end - 1).isHighSurrogate())
        --end;
    return summary.left(end) + QStringLiteral("…");
}
