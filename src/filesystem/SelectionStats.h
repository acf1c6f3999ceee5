#pragma once

#include <QtGlobal>

// Summary of a pane's selection; count is always fileCount + folderCount.
struct SelectionStats {
    int count = 0;
    qint64 totalSize = 0;
    int fileCount = 0;
    int folderCount = 0;
};
