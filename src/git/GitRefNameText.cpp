/*
 * Hands reference names to the raw byte conversions, and goes back to bytes before making the
 * visible form.
 */
#include "git/GitRefNameText.h"

#include "platform/RawByteText.h"
#include "platform/VisibleName.h"

QString GitRefNameText::fromBytes(const QByteArray &bytes)
{
    return RawByteText::fromBytes(bytes);
}

QByteArray GitRefNameText::toBytes(const QString &text)
{
    return RawByteText::toBytes(text);
}

QString GitRefNameText::visible(const QString &text)
{
    return VisibleName::of(toBytes(text));
}
