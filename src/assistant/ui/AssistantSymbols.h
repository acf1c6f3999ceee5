#pragma once

#include <QIcon>
#include <QString>

// The assistant's symbol images by their symbol names ("gearshape", "trash"): the desktop theme's
// symbolic icon where it has one, else a bundled drawing, else the theme's coloured icon.
namespace AssistantSymbols {

QIcon icon(const QString &symbolName);

} // namespace AssistantSymbols
