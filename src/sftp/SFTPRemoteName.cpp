#include "sftp/SFTPRemoteName.h"

#include "platform/VisibleName.h"

#include <algorithm>

namespace {

constexpr char16_t rawBase = 0xDC00;

bool isRawUnit(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

// The length of the valid UTF-8 sequence at `i`, or 0 when the byte there does not start one.
int sequenceLength(const QByteArray &bytes, qsizetype i)
{
    const auto byte = [&](qsizetype at) { return static_cast<unsigned char>(bytes.at(at)); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    int length = 0;
    char32_t minimum = 0;
    char32_t value = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

QString hexEscape(int byte)
{
    return QStringLiteral("\\x") + QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

} // namespace

QString SFTPRemoteName::decode(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const int length = sequenceLength(bytes, i);
        if (length > 0) {
            i += length;
            continue;
        }
        text += QString::fromUtf8(bytes.constData() + start, i - start);
        text += QChar(char16_t(rawBase + static_cast<unsigned char>(bytes.at(i))));
        ++i;
        start = i;
    }
    text += QString::fromUtf8(bytes.constData() + start, i - start);
    return text;
}

QByteArray SFTPRemoteName::encode(const QString &text)
{
    if (!hasRawBytes(text))
        return text.toUtf8();
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (!isRawUnit(unit))
            continue;
        bytes += QStringView(text).mid(start, i - start).toUtf8();
        bytes += char(unit - rawBase);
        start = i + 1;
    }
    bytes += QStringView(text).mid(start).toUtf8();
    return bytes;
}

bool SFTPRemoteName::hasRawBytes(const QString &text)
{
    for (const QChar c : text) {
        if (isRawUnit(c.unicode())) {
            // A raw unit follows no high surrogate (text never pairs it with one).
            return true;
        }
    }
    return false;
}

QString SFTPRemoteName::display(const QString &text)
{
    const bool needsEscapes = std::any_of(text.begin(), text.end(), [](QChar c) {
        return isRawUnit(c.unicode()) || c.unicode() < 0x20 || c.unicode() == 0x7F;
    });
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
        if (!isRawUnit(unit) && unit >= 0x20 && unit != 0x7F && unit != '\\')
            continue;
        flush(i);
        if (isRawUnit(unit))
            shown += hexEscape(unit - rawBase);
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
