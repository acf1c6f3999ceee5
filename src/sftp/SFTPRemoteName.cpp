#include "sftp/SFTPRemoteName.h"

#include "platform/RawByteText.h"
#include "platform/VisibleName.h"

namespace {

QString hexEscape(int byte)
{
    return QStringLiteral("\\x") + QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

} // namespace

QString SFTPRemoteName::decode(const QByteArray &bytes)
{
    return RawByteText::fromBytes(bytes);
}

QByteArray SFTPRemoteName::encode(const QString &text)
{
    return RawByteText::toBytes(text);
}

bool SFTPRemoteName::hasRawBytes(const QString &text)
{
    return RawByteText::holdsRawBytes(text);
}

QString SFTPRemoteName::display(const QString &text)
{
    bool needsEscapes = false;
    for (qsizetype i = 0; i < text.size() && !needsEscapes; ++i)
        needsEscapes = RawByteText::isRawByteAt(text, i) || text.at(i).unicode() < 0x20 || text.at(i).unicode() == 0x7F;
    if (!needsEscapes)
        return VisibleName::of(text);
    QString shown;
    qsizetype start = 0;
    // Text between the escapes gets the marks every shown name gets.
    const auto flush = [&](qsizetype end) {
        shown += VisibleName::of(text.mid(start, end - start));
        start = end + 1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        const bool raw = RawByteText::isRawByteAt(text, i);
        if (!raw && unit >= 0x20 && unit != 0x7F && unit != '\\')
            continue;
        flush(i);
        if (raw)
            shown += hexEscape(unit - RawByteText::RawBase);
        else if (unit == '\n')
            shown += QLatin1String("\\n");
        else if (unit == '\t')
            shown += QLatin1String("\\t");
        else if (unit == '\\')
            shown += QLatin1String("\\\\");
        else
            shown += hexEscape(unit);
    }
    flush(text.size());
    return shown;
}
