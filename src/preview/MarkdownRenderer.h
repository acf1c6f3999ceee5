#pragma once

#include "preview/StyledText.h"

#include <QColor>
#include <QString>

#include <functional>

// A small line-oriented Markdown renderer: each source line becomes one output line, classified
// by its prefix (fence, heading, quote, bullet, numbered item, rule, paragraph) and formatted
// inline by a fixed sequence of patterns that remove the markers. Stateless; widget-free.
namespace MarkdownRenderer {

// With the application's current appearance (main thread).
StyledText render(const QString &markdown);
// With a given appearance; `lightLinkColor` is the link colour of the light appearance
// (the palette's link colour when invalid, a fixed blue off the main thread). Any thread.
// `stopRequested` is asked before each line; once it says yes the result is partial.
StyledText renderMarkdownDocument(const QString &markdown, bool dark, const QColor &lightLinkColor = {},
                                  const std::function<bool()> &stopRequested = {});

// The link colour for the appearance: the palette's link colour when light, system blue when dark.
QColor linkColor(bool dark);

} // namespace MarkdownRenderer
