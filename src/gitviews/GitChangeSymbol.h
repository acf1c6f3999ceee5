#pragma once

#include <QColor>
#include "git/GitOverlayStatus.h"

#include <QHash>
#include <QIcon>

// The small round symbols of the changes views (section icons, stage and unstage buttons),
// drawn at whatever size they are asked for so they need no icon theme.
namespace GitChangeSymbol {

enum class Mark { checkmark, pencil, questionmark, arrowUp, plus, minus };

// Filled: a disc in `color` with a white mark. Otherwise a ring and the mark in `color`.
QIcon icon(Mark mark, const QColor &color, bool filled);

// The status badges of a list's rows, made once per kind for the list being built: a long
// list then shares a handful of pictures instead of holding one per row.
class BadgeIcons
{
public:
    QIcon icon(GitOverlayStatus kind);

private:
    QHash<int, QIcon> m_icons;
};

} // namespace GitChangeSymbol
