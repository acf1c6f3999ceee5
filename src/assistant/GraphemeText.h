#pragma once

#include <QString>

// Lengths and cuts of assistant texts count what the user sees as one character (extended
// grapheme clusters), so an emoji with a skin tone or a letter with a combining accent is one.
namespace GraphemeText {

qsizetype length(const QString &text);
// The first `count` characters of `text` (all of it when shorter).
QString prefix(const QString &text, qsizetype count);
// `text` cut to `count` characters with "..." added when it was longer.
QString truncated(const QString &text, qsizetype count);

} // namespace GraphemeText
