#include "git/GitCommandResult.h"

#include <QStringDecoder>

QString GitCommandResult::decoded(const QByteArray &bytes, const QString &fallback)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    return decoder.hasError() ? fallback : text;
}

QString GitCommandResult::errorOutput(const QString &fallback) const
{
    const QString text = decoded(standardError, fallback);
    if (exitCode == crashExitCode && text.trimmed().isEmpty())
        return QStringLiteral("git was stopped");
    return text;
}
