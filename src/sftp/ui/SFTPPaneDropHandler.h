#pragma once

#include "panes/PaneSftpDropHandler.h"

#include <QObject>

class QMimeData;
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
    // Entries put on the clipboard by an SFTP tab's Copy of this program (another program's
    // clipboard is not taken for one).
    bool clipboardHasEntries() const override;
    bool pasteClipboard(const QUrl &destination, PaneViewController &pane) override;
    // Marks clipboard data as this program's own: Paste takes remote entries only with it.
    static void markAsOurs(QMimeData &mime);

    // The local target of a dropped entry named `name` in `folder`; empty when the name is not a
    // plain base name or the result would not lie directly inside the folder.
    static QString targetPath(const QString &folder, const QString &name);

private:
    const SFTPDragSession &m_session;
};
