#pragma once

#include <QStringList>

// velmora-bench highlight FILE [LANGUAGE]
// Reads FILE as UTF-8, detects its language from the name (or takes the LANGUAGE raw value),
// colours it and prints the number of colour runs on stdout; the time of detection and
// colouring, then of turning the colours into styled text, on stderr. Returns the exit status.
int runHighlightBench(const QStringList &args);

// velmora-bench markdown FILE
// Renders FILE as Markdown and prints the number of styled runs and of lines on stdout; the
// time of rendering on stderr. Returns the exit status.
int runMarkdownBench(const QStringList &args);
