#pragma once

#include <QList>
#include <Qt>

#include <optional>

class QMimeData;

// Where the pane's views hand drags and drops: they ask while a drag moves over them and
// pass the drop on, and never decide themselves what a drop does.
class PaneDropTarget
{
public:
    virtual ~PaneDropTarget() = default;

    // `row` is the row dropped on, none between rows or on empty space.
    virtual Qt::DropAction validateDrop(const QMimeData *mime, std::optional<int> row,
                                        Qt::KeyboardModifiers modifiers) = 0;
    virtual bool acceptDrop(const QMimeData *mime, std::optional<int> row, Qt::KeyboardModifiers modifiers) = 0;
};
