#include "git/GitCommandResult.h"

#include <QStringDecoder>

QString GitCommandResult::decoded(const QByteArray &bytes, const QString &fallback)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    return decoder.hasError() ? fallback : text;
}
