#pragma once

#include "panes/PaneSftpDropHandler.h"

#include <QObject>

class SFTPDragSession;

// Downloads remote entries dropped on a local pane into the drop folder, one after another.
// Each entry lands directly in that folder under its own base name; a name that could leave it
// is refused, and a name already taken goes through the same conflict question as a local copy.
class SFTPPaneDropHandler : public QObject, public PaneSftpDropHandler
{
    Q_OBJECT
public:
    // `session` tells drags of this program from others; it outlives the handler.
    explicit SFTPPaneDropHandler(const SFTPDragSession &session) : m_session(session) {}

    bool acceptsPayload(const QByteArray &payload) const override;
    void downloadDroppedItems(const QByteArray &payload, const QUrl &destination, PaneViewController &pane) override;

    // The local target of a dropped entry named `name` in `folder`; empty when the name is not a
    // plain base name or the result would not lie directly inside the folder.
    static QString targetPath(const QString &folder, const QString &name);

private:
    const SFTPDragSession &m_session;
};
