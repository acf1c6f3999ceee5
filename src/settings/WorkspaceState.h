#pragma once

#include <QList>
#include <QRectF>
#include <QUrl>

#include <optional>

// Both panes' folders, the window frame and the split position at the time a workspace was saved.
struct WorkspaceState {
    QUrl leftPaneDirectory;
    QUrl rightPaneDirectory;
    std::optional<QList<QUrl>> leftPaneTabs;
    std::optional<QList<QUrl>> rightPaneTabs;
    QRectF windowFrame;
    double splitViewPosition = 0;

    // Exact comparison of every field (QRectF's own operator compares fuzzily).
    bool operator==(const WorkspaceState &other) const;
};
