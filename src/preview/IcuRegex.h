#pragma once

#include <QFlags>
#include <QRegularExpression>
#include <QString>

#include <functional>

// Runs the highlighter's and the Markdown renderer's patterns, written in ICU syntax, on PCRE2
// with ICU's conventions: Unicode classes and word boundaries, and every Unicode line terminator
// (LF, VT, FF, CR, NEL, LS, PS) ending a line for ".", "^" and "$".
namespace IcuRegex {

// SingleLine: the subject holds no line terminator, which some linear forms rely on.
enum class Option { Lines = 0x1, CaseInsensitive = 0x2, SingleLine = 0x4 };
Q_DECLARE_FLAGS(Options, Option)

// A pattern listed in linearForms() is compiled in its linear-time form.
QRegularExpression compile(const QString &pattern, Options options = {});

// Patterns whose plain form can backtrack without bound on long input (or exhaust PCRE2's
// stack on long matches), each with a form that gives the same matches in linear work:
// possessive quantifiers where giving back never helps, (*COMMIT) where a failed opener means
// every later one fails too, (*SKIP) where every start inside a failed stretch fails alike.
struct LinearForm {
    QString plain;
    QString linear;
    bool singleLineOnly = false; // used only for subjects compiled with Option::SingleLine
};
const QList<LinearForm> &linearForms();

// Visits every match over the whole text, left to right and non-overlapping, each search
// resuming after the previous match (one code point further after an empty match).
// An invalid pattern visits nothing. `stopRequested`, when set, is asked before each search;
// once it says yes the rest of the text is left unvisited.
void forEachMatch(const QRegularExpression &re, const QString &text,
                  const std::function<void(const QRegularExpressionMatch &)> &visit,
                  const std::function<bool()> &stopRequested = {});

} // namespace IcuRegex

Q_DECLARE_OPERATORS_FOR_FLAGS(IcuRegex::Options)
