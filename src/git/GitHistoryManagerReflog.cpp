// HEAD's reflog for the reflog browser.
#include "git/GitHistoryManager.h"

#include "git/GitError.h"

namespace {

// "2024-01-02 03:04:05 +0100" (git's %ci); the time of parsing when it cannot be read.
QDateTime parseIsoLikeDate(const QString &text)
{
    // The text splits at fixed places: 19 characters of date and time, a space at index 19, then
    // the five-character zone from index 20.
    const QDateTime local = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString zone = text.mid(20);
    bool hoursOk = false;
    bool minutesOk = false;
    const int hours = zone.mid(1, 2).toInt(&hoursOk);
    const int minutes = zone.mid(3, 2).toInt(&minutesOk);
    // The length test comes before text.at(19) and zone.at(0), so neither index can run past the
    // end of a short text.
    if (!local.isValid() || text.size() != 25 || text.at(19) != QLatin1Char(' ') || !hoursOk || !minutesOk
        || (zone.at(0) != QLatin1Char('+') && zone.at(0) != QLatin1Char('-')))
        return QDateTime::currentDateTime();
    // The offset is in seconds east of UTC: "+0100" gives 3600, "-0530" gives -(5 * 3600 + 30 *
    // 60) = -19800.
    const int offset = (zone.at(0) == QLatin1Char('-') ? -1 : 1) * (hours * 3600 + minutes * 60);
    return QDateTime(local.date(), local.time(), QTimeZone(offset));
}

} // namespace

GitCommand GitHistoryManager::reflogCommand(int limit)
{
    // Fields end in NUL, records in a line break: an action or a subject may hold "|".
    return GitCommand(QStringLiteral("reflog"))
        .args({QStringLiteral("--format=%H%x00%h%x00%gd%x00%gs%x00%ci%x00%s"), QStringLiteral("-n"), QString::number(limit)});
}

// A failed run throws, so an empty list means that git succeeded but its output held no usable
// record.
QList<GitHistoryManager::ReflogEntry> GitHistoryManager::loadReflog(const GitRepository &repository, int limit) const
{
    const GitCommandResult run = m_runner.run(repository, reflogCommand(limit));
    if (!run.succeeded())
        throw GitError::operationFailed(QStringLiteral("reflog"), run.errorOutput(QStringLiteral("Unknown error")).trimmed());
    return parseReflogOutput(run.output());
}

QList<GitHistoryManager::ReflogEntry> GitHistoryManager::parseReflogOutput(const QString &output)
{
    QList<ReflogEntry> entries;
    for (const QString &rawLine : output.split(QLatin1Char('\n'))) {
        QString line = rawLine;
        // Only spaces, tabs and carriage returns are cut. NULs stay, so a record with an empty
        // subject still splits into six pieces.
        while (!line.isEmpty() && (line.front() == QLatin1Char(' ') || line.front() == QLatin1Char('\t')))
            line.remove(0, 1);
        while (!line.isEmpty() && (line.back() == QLatin1Char(' ') || line.back() == QLatin1Char('\t') || line.back() == QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const QStringList pieces = line.split(QChar(0));
        if (pieces.size() < 6)
            continue;
        ReflogEntry entry;
        entry.id = pieces[0];
        entry.shortId = pieces[1];
        entry.selector = pieces[2];
        entry.action = pieces[3];
        entry.timestamp = parseIsoLikeDate(pieces[4]);
        // Whatever follows the fifth NUL is the subject, with any further NULs put back.
        entry.subject = pieces.mid(5).join(QChar(0));
        entries.append(entry);
    }
    return entries;
}
