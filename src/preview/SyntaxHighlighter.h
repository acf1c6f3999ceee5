#pragma once

#include "preview/ColoredText.h"
#include "preview/IcuRegex.h"
#include "preview/StyledText.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <QUrl>

#include <optional>

// Language detection and regular-expression syntax colouring for the preview.
namespace SyntaxHighlighter {

enum class Language {
    swift,
    objectiveC,
    c,
    cpp,
    java,
    kotlin,
    javascript,
    typescript,
    python,
    ruby,
    go,
    rust,
    php,
    html,
    css,
    json,
    xml,
    yaml,
    markdown,
    sql,
    shell,
    plainText,
};

inline size_t qHash(Language language, size_t seed = 0) { return ::qHash(int(language), seed); }

// The case name, spelled as declared.
QString rawValue(Language language);
// Exact, case-sensitive match of one of the 22 raw values.
std::optional<Language> languageFromRawValue(const QString &rawValue);
QList<Language> allLanguages();

// Lower-case extension (no dot) to language; built once, never changed.
const QHash<QString, Language> &extensionMap();
// From the URL's last path component only; none means "not text the highlighter knows".
std::optional<Language> detectLanguage(const QUrl &url);
// The same for a bare file name.
std::optional<Language> detectLanguage(const QString &fileName);

struct Palette {
    QColor keywordColor;
    QColor stringColor;
    QColor commentColor;
    QColor numberColor;
    QColor typeColor;
    QColor builtinColor;
    QColor preprocessorColor;
};

Palette palette(bool dark);

// Whether the application palette is dark: its window colour is darker than mid-grey.
// Main thread only.
bool isDarkAppearance();
// The monospaced font of highlighted text: the system fixed font, 12 pt, regular.
QFont codeFont();

// Colours the text for the language; thread-safe, no fonts involved. Once `stopRequested`
// says yes, colouring ends within one search and the result is partial.
ColoredText colorize(const QString &text, Language language, bool dark, const std::function<bool()> &stopRequested = {});
// The whole text in the code font with the colours of `colorize`; partial once stopped.
StyledText highlight(const QString &text, Language language, bool dark, const std::function<bool()> &stopRequested = {});
// The same with the application's current appearance (main thread).
StyledText highlight(const QString &text, Language language);
// Turns coloured text into styled text in the code font; partial once stopped.
StyledText styled(const ColoredText &colored, const std::function<bool()> &stopRequested = {});

// Applies one rule: every match of the pattern takes the colour. A pattern that does not
// compile does nothing; a text whose stop check says yes is left as it is.
void colorMatches(ColoredText &text, const QString &pattern, const QColor &color, IcuRegex::Options options = {});
// "\b(" + words joined with "|" + ")\b".
QString keywordPattern(const QStringList &words);

void highlightSwift(ColoredText &text, bool dark);
void highlightCFamily(ColoredText &text, bool dark);
void highlightJava(ColoredText &text, bool dark);
void highlightJavaScript(ColoredText &text, bool dark);
void highlightGo(ColoredText &text, bool dark);
void highlightRust(ColoredText &text, bool dark);
void highlightPHP(ColoredText &text, bool dark);
void highlightPython(ColoredText &text, bool dark);
void highlightRuby(ColoredText &text, bool dark);
void highlightShell(ColoredText &text, bool dark);
void highlightSQL(ColoredText &text, bool dark);
void highlightMarkup(ColoredText &text, bool dark);
void highlightCSS(ColoredText &text, bool dark);
void highlightJSON(ColoredText &text, bool dark);
void highlightYAML(ColoredText &text, bool dark);
void highlightMarkdown(ColoredText &text, bool dark);

} // namespace SyntaxHighlighter
