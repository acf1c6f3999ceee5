#pragma once

#include <QString>

// How an alert's text is laid out. Text in quotation marks ("name", “name”, 'name') names a file,
// a branch or a server: it must not be split over two lines, where "“-leading.txt”" would read
// as two things ("“-" and "leading.txt”"). The wrapper may break a line only outside quotes.
class AlertTextLayout
{
public:
    // The text with a word joiner (U+2060) at every line-break opportunity inside a quoted span
    // of at most `longestKeptWhole` characters; a longer span wraps as plain text would, so that
    // it never widens the alert past the screen. Nothing else changes.
    static QString keepQuotedWhole(const QString &text, qsizetype longestKeptWhole = 80);

    static constexpr QChar wordJoiner = QChar(0x2060);
};
