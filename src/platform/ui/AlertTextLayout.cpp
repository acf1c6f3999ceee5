#include "platform/ui/AlertTextLayout.h"

#include <QTextBoundaryFinder>

namespace {

bool isOpeningContext(const QString &text, qsizetype at)
{
    if (at == 0)
        return true;
    const QChar before = text.at(at - 1);
    return before.isSpace() || before == QLatin1Char('(') || before == QLatin1Char('[') || before == QLatin1Char(':');
}

bool isClosingContext(const QString &text, qsizetype at)
{
    if (at + 1 >= text.size())
        return true;
    const QChar after = text.at(at + 1);
    return after.isSpace() || after.isPunct();
}

// The closing quote of the span opened at `open`, or -1.
qsizetype closingQuote(const QString &text, qsizetype open)
{
    const QChar opener = text.at(open);
    if (opener == QChar(0x201C))
        return text.indexOf(QChar(0x201D), open + 1);
    if (opener != QLatin1Char('"') && opener != QLatin1Char('\''))
        return -1;
    // Straight quotes open after a space and close before a space or punctuation, so that the
    // apostrophe of "don't" opens nothing.
    if (!isOpeningContext(text, open))
        return -1;
    for (qsizetype at = open + 1; at < text.size(); ++at) {
        if (text.at(at) == QLatin1Char('\n'))
            return -1;
        if (text.at(at) == opener && isClosingContext(text, at))
            return at;
    }
    return -1;
}

} // namespace

QString AlertTextLayout::keepQuotedWhole(const QString &text, qsizetype longestKeptWhole)
{
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const qsizetype close = closingQuote(text, at);
        if (close < 0)
            continue;
        const qsizetype length = close - at + 1;
        if (length - 2 <= 0 || length - 2 > longestKeptWhole || text.mid(at + 1, length - 2).contains(QLatin1Char('\n'))) {
            at = close;
            continue;
        }
        result += QStringView(text).mid(copied, at - copied);
        // The quoted span alone: a break it would allow inside gets a joiner.
        const QString span = text.mid(at, length);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, span);
        qsizetype from = 0;
        for (qsizetype boundary = finder.toNextBoundary(); boundary > 0 && boundary < span.size();
             boundary = finder.toNextBoundary()) {
            result += QStringView(span).mid(from, boundary - from);
            result += wordJoiner;
            from = boundary;
        }
        result += QStringView(span).mid(from);
        copied = close + 1;
        at = close;
    }
    result += QStringView(text).mid(copied);
    return result;
}
