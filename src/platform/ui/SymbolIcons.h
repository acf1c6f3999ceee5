#pragma once

#include <QIcon>
#include <QString>

// Pictures for the symbol names the program's commands and buttons use ("gearshape",
// "arrow.up.circle"): one table from symbol to freedesktop icon name, and one rule for
// choosing the picture, so the toolbar, the panes' Git bar and the assistant share one style.
namespace SymbolIcons {

// The icon-theme name standing for a symbol; empty when the theme has no counterpart.
QString themeName(const QString &symbolName);

// The theme's symbolic (monochrome) icon, else the program's bundled drawing, else the
// theme's coloured icon; null when none exists.
QIcon icon(const QString &symbolName);

} // namespace SymbolIcons
