#include "git/GitCommandResult.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// What a terminal would show of git's error output: of each line only what follows its last
// carriage return (progress rewrites its line), without the escape sequences that clear it.
QString asShown(const QString &text)
{
    static const QRegularExpression escapes(QStringLiteral("\\x1b\\[[0-9;?]*[A-Za-z]"));
    QStringList lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line.remove(escapes);
        while (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        lines.append(line.mid(line.lastIndexOf(QLatin1Char('\r')) + 1));
    }
    return lines.join(QLatin1Char('\n'));
}

// A progress line ("Writing objects:  40% (2/5)", "remote: Counting objects: 3, done.",
// "Total 3 (delta 0), reused 0"): never the reason a run failed.
bool isProgress(const QString &line)
{
    static const QRegularExpression progress(
        QStringLiteral("^(remote: )?([A-Z][a-z]+( [a-z]+)*: +(\\d+%|\\d+(, done\\.)?$)|Total \\d+ \\(delta \\d+\\))"));
    return progress.match(line).hasMatch();
}

} // namespace

QString GitCommandResult::decoded(const QByteArray &bytes, const QString &fallback)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    return decoder.hasError() ? fallback : text;
}

QString GitCommandResult::errorOutput(const QString &fallback) const
{
    const QString text = asShown(decoded(standardError, fallback));
    QStringList reasons;
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (!isProgress(line))
            reasons.append(line);
    const QString reason = reasons.join(QLatin1Char('\n'));
    if (exitCode == crashExitCode && reason.trimmed().isEmpty())
        return QStringLiteral("git was stopped");
    return reason.trimmed().isEmpty() ? text : reason;
}
