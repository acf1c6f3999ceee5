#pragma once

#include <QByteArray>
#include <QString>

// Names are bytes, and not always UTF-8 (a file made on an older system, a branch a hostile
// repository made, a name on a server). To travel through the windows as text and come back
// as the same bytes, a name is kept as text in which
// - valid UTF-8 reads as itself;
// - every other byte B is the lone code unit U+DC00 + B (U+DC80 to U+DCFF), which no valid
//   UTF-8 decodes to, as no low surrogate stands alone in real text.
// Text without such units gives the same bytes as QString::toUtf8().
class RawByteText
{
public:
    static QString fromBytes(const QByteArray &bytes);
    static QByteArray toBytes(const QString &text);
    // Whether the unit at `i` stands for a byte: a lone unit of the range (the low half of a
    // real character past the first plane, such as U+1F4C1, may lie in it too).
    static bool isRawByteAt(QStringView text, qsizetype i);
    // Whether any unit stands for a byte, i.e. the text came from bytes that are not UTF-8.
    static bool holdsRawBytes(QStringView text);

    // The length of the valid UTF-8 sequence at `at` (its code point in `codePoint`), 0 when the
    // byte there starts none: overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static qsizetype utf8SequenceLength(const QByteArray &bytes, qsizetype at, char32_t &codePoint);

    static constexpr char16_t RawBase = 0xDC00;
};
