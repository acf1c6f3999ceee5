#include "platform/VisibleName.h"

#include "platform/RawByteText.h"

#include <QChar>
#include <QList>

namespace {

const char digits[] = "0123456789ABCDEF";

void appendHex(QString &text, const char *prefix, char32_t value, int width)
{
    text += QLatin1String(prefix);
    for (int shift = (width - 1) * 4; shift >= 0; shift -= 4)
        text += QLatin1Char(digits[(value >> shift) & 0xF]);
}

// A zero-width joiner between two pictographs is how emoji are composed ("👨‍👩‍👧"); anywhere
// else it only hides itself.
bool isPictograph(char32_t c)
{
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF);
}

// Appends one decoded code point, marked when it is hidden.
void appendCodePoint(QString &text, char32_t c, char32_t before, char32_t after)
{
    if (c == '\n') {
        text += QChar(0x21B5); // DOWNWARDS ARROW WITH CORNER LEFTWARDS, the Return key's symbol
        return;
    }
    // The desktop's fonts draw escapes, where the Control Pictures symbols are boxes.
    if (c < 0x20 || c == 0x7F) {
        appendHex(text, "\\x", c, 2);
        return;
    }
    if (VisibleName::isHidden(c) && !(c == 0x200D && isPictograph(before) && isPictograph(after))) {
        if (c > 0xFFFF)
            appendHex(text, "\\U", c, 8);
        else
            appendHex(text, "\\u", c, 4);
        return;
    }
    text += QString::fromUcs4(&c, 1);
}

} // namespace

bool VisibleName::isHidden(char32_t c)
{
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F))
        return true;
    switch (c) {
    case 0x115F: case 0x1160: case 0x3164: case 0xFFA0: // Hangul fillers draw as blanks of width
    case 0x034F:                                        // the combining grapheme joiner
    case 0x2028: case 0x2029:                           // line and paragraph separators
    case 0xFFF9: case 0xFFFA: case 0xFFFB:              // interlinear annotation marks
        return true;
    default: break;
    }
    // Format characters: direction marks, embeddings, overrides and isolates, zero-width
    // spaces and joiners, the soft hyphen, the word joiner, byte order marks, language tags.
    return QChar::category(c) == QChar::Other_Format;
}

QString VisibleName::of(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    char32_t before = 0;
    qsizetype at = 0;
    while (at < bytes.size()) {
        char32_t c = 0;
        const qsizetype length = RawByteText::utf8SequenceLength(bytes, at, c);
        if (length == 0) {
            appendHex(text, "\\x", uchar(bytes.at(at)), 2);
            before = 0;
            ++at;
            continue;
        }
        char32_t after = 0;
        if (at + length < bytes.size())
            RawByteText::utf8SequenceLength(bytes, at + length, after);
        appendCodePoint(text, c, before, after);
        before = c;
        at += length;
    }
    return text;
}

QString VisibleName::of(const QString &text)
{
    const QList<uint> codePoints = text.toUcs4();
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < codePoints.size(); ++i)
        appendCodePoint(shown, codePoints.at(i), i > 0 ? codePoints.at(i - 1) : 0,
                        i + 1 < codePoints.size() ? codePoints.at(i + 1) : 0);
    return shown;
}

std::optional<QByteArray> VisibleName::bytesOf(const QString &shown)
{
    // A mark is ASCII, so it is found among the UTF-16 units; the text between two marks is
    // encoded as a whole, which keeps a character past the first plane in one piece.
    const auto digitAt = [&shown](qsizetype at) {
        const char16_t c = shown.at(at).unicode();
        return c >= '0' && c <= '9' ? int(c - '0') : c >= 'A' && c <= 'F' ? int(c - 'A' + 10) : -1;
    };
    QByteArray bytes;
    bytes.reserve(shown.size());
    qsizetype start = 0; // the start of the text not yet encoded
    for (qsizetype at = 0; at + 3 < shown.size(); ++at) {
        if (shown.at(at) != u'\\' || shown.at(at + 1) != u'x')
            continue;
        const int high = digitAt(at + 2);
        const int low = digitAt(at + 3);
        if (high < 8 || low < 0)
            continue;
        bytes += QStringView(shown).sliced(start, at - start).toUtf8();
        bytes += char(high * 16 + low);
        start = at + 4;
        at += 3;
    }
    bytes += QStringView(shown).sliced(start).toUtf8();
    if (of(bytes) != shown)
        return std::nullopt;
    return bytes;
}
