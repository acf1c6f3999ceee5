#include "git/GitRefNameText.h"

#include "platform/VisibleName.h"

namespace {

constexpr char16_t escapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at `at` (its code point in `codePoint`), 0 when the
// byte there starts none.
qsizetype validSequence(const QByteArray &bytes, qsizetype at, char32_t &codePoint)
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

} // namespace

QString GitRefNameText::fromBytes(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    qsizetype at = 0;
    while (at < bytes.size()) {
        char32_t codePoint = 0;
        const qsizetype length = validSequence(bytes, at, codePoint);
        if (length == 0) {
            text.append(QChar(char16_t(escapeBase + uchar(bytes.at(at)))));
            ++at;
            continue;
        }
        const char32_t ucs4[1] = {codePoint};
        text.append(QString::fromUcs4(ucs4, 1));
        at += length;
    }
    return text;
}

QByteArray GitRefNameText::toBytes(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype start = 0; // the start of the plain text not yet encoded
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // Only a lone one: a low surrogate after a high one is half of a real character.
        const bool escaped = c >= escapeBase + 0x80 && c <= escapeBase + 0xFF
                             && !(i > 0 && QChar::isHighSurrogate(text.at(i - 1).unicode()));
        if (!escaped)
            continue;
        bytes.append(QStringView(text).sliced(start, i - start).toUtf8());
        bytes.append(char(c - escapeBase));
        start = i + 1;
    }
    bytes.append(QStringView(text).sliced(start).toUtf8());
    return bytes;
}

QString GitRefNameText::visible(const QString &text)
{
    return VisibleName::of(toBytes(text));
}
