#pragma once

#include <QColor>
#include <QIcon>

// The small round symbols of the changes views (section icons, stage and unstage buttons),
// drawn at whatever size they are asked for so they need no icon theme.
namespace GitChangeSymbol {

enum class Mark { checkmark, pencil, questionmark, arrowUp, plus, minus };

// Filled: a disc in `color` with a white mark. Otherwise a ring and the mark in `color`.
QIcon icon(Mark mark, const QColor &color, bool filled);

} // namespace GitChangeSymbol
