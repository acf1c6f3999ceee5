#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The one way a name (of a file, a remote entry, a path in a repository) is turned into text
// for a row, a title or a message. Names are bytes an outsider chose, so two different names
// must never look alike and a name must never change how the text around it reads:
// - a byte that is not part of valid UTF-8 shows as "\xFF";
// - a line break shows as "↵", other control characters as "\x09";
// - characters that draw nothing or reorder the text around them (direction controls such as
//   U+202E, zero-width characters, soft hyphens, byte order marks, invisible fillers) show as
//   "\u202E" (and "\U000E0041" past the first plane).
// Display only: whatever acts on the item keeps its exact bytes.
class VisibleName
{
public:
    static QString of(const QByteArray &bytes);
    // The same for text that is already decoded (a U+FFFD in it is shown as it is).
    static QString of(const QString &text);
    // The name a row's text stands for, edited or not: a "\xFF" mark of a byte that is not
    // UTF-8 reads back as that byte, since no text is that name, so a name keeps the bytes the
    // user left alone ("caf\xE9.txt" edited to "caf\xE9 2.txt" keeps the byte E9). Every other
    // mark is taken as it reads (a line break's symbol stays the symbol the user saw). None when
    // the marks read back are not what those bytes show as (a typed "\xC3\xA9" shows as "é"):
    // the text is then the name as it reads.
    static std::optional<QByteArray> bytesOf(const QString &shown);
    // Whether a code point is one that gets a mark.
    static bool isHidden(char32_t codePoint);
};
