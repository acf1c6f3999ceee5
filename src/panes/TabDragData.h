#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

// The payload of a dragged tab: JSON with exactly the members "tabId", "sourcePaneId",
// "sourceIndex", "tabTitle" and "isRemoteTab", all required when read. Lives only for the
// drag; never stored.
struct TabDragData {
    // The drag format the tab strips write and accept.
    static inline const QString pasteboardType = QStringLiteral("com.velmora.pane-tab");

    QUuid tabId;
    QString sourcePaneId;
    qint64 sourceIndex = 0;
    QString tabTitle;
    bool isRemoteTab = false;

    // Compact JSON, members in the order above; the id as upper-case hyphenated text.
    QByteArray toJson() const;
    // None when the text is no JSON object, a member is missing or of another JSON type, or
    // "tabId" is no UUID text.
    static std::optional<TabDragData> fromJson(const QByteArray &json);
};
