#pragma once

#include <QStringList>

// velmora-bench highlight FILE [LANGUAGE]
// Reads FILE as UTF-8, detects its language from the name (or takes the LANGUAGE raw value),
// colours it and prints the number of colour runs on stdout; the time of detection and
// colouring, then of turning the colours into styled text, on stderr. Returns the exit status.
int runHighlightBench(const QStringList &args);

// velmora-bench hostile DIR [KILOBYTES]
// Writes the inputs that once made highlighting quadratic (unclosed strings followed by escaped
// quotes, unclosed comments, raw and triple-quoted strings, heredocs, long backslash runs), each
// KILOBYTES long (default 256), as DIR/<name>.txt so other highlighters can be timed on them too;
// then colours each in one language of every rule family and prints one line per pair,
// "<input> <language> <ms>", on stdout. Returns the exit status.
int runHostileHighlightBench(const QStringList &args);

// velmora-bench markdown FILE
// Renders FILE as Markdown and prints the number of styled runs and of lines on stdout; the
// time of rendering on stderr. Returns the exit status.
int runMarkdownBench(const QStringList &args);
