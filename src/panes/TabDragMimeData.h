#pragma once

#include "panes/TabDragData.h"

#include <QMimeData>

// The drag data of a tab drag that this program started. A drop whose data is of another class
// came from outside (another program, or another copy of this one) and is refused, whatever
// it claims to carry.
class TabDragMimeData : public QMimeData
{
    Q_OBJECT
public:
    explicit TabDragMimeData(const TabDragData &data) { setData(TabDragData::pasteboardType, data.toJson()); }
};
