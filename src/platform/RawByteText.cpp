#include "platform/RawByteText.h"

qsizetype RawByteText::utf8SequenceLength(const QByteArray &bytes, qsizetype at, char32_t &codePoint)
{
    const auto byte = [&](qsizetype i) { return uchar(bytes.at(i)); };
    const uchar lead = byte(at);
    codePoint = lead;
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
    }
    if ((length == 3 && codePoint < 0x800) || (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF))
        || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

QString RawByteText::fromBytes(const QByteArray &bytes)
{
    // Built from the code points the check finds, not through Qt's decoder, which drops a byte
    // order mark at the start of what it decodes (and each run after a raw byte starts anew).
    QString text;
    text.reserve(bytes.size());
    qsizetype at = 0;
    while (at < bytes.size()) {
        char32_t codePoint = 0;
        if (const qsizetype length = utf8SequenceLength(bytes, at, codePoint); length > 0) {
            text += QChar::fromUcs4(codePoint);
            at += length;
            continue;
        }
        text += QChar(char16_t(RawBase + uchar(bytes.at(at))));
        ++at;
    }
    return text;
}

bool RawByteText::isRawByteAt(QStringView text, qsizetype i)
{
    const char16_t unit = text.at(i).unicode();
    return unit >= RawBase + 0x80 && unit <= RawBase + 0xFF && !(i > 0 && text.at(i - 1).isHighSurrogate());
}

bool RawByteText::holdsRawBytes(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isRawByteAt(text, i))
            return true;
    }
    return false;
}

QByteArray RawByteText::toBytes(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype start = 0; // the start of the plain text not yet encoded
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isRawByteAt(text, i))
            continue;
        bytes.append(QStringView(text).sliced(start, i - start).toUtf8());
        bytes.append(char(text.at(i).unicode() - RawBase));
        start = i + 1;
    }
    bytes.append(QStringView(text).sliced(start).toUtf8());
    return bytes;
}
