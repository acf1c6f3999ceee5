#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

class PaneViewController;

// Takes drops of remote entries on a local pane: the drag data of type "com.velmora.sftp-file"
// (JSON) is downloaded into a local folder. A pane without a handler refuses such drops.
class PaneSftpDropHandler
{
public:
    static inline const QString mimeType = QStringLiteral("com.velmora.sftp-file");

    virtual ~PaneSftpDropHandler() = default;

    // Whether `payload` is drag data this handler can download.
    virtual bool acceptsPayload(const QByteArray &payload) const = 0;
    // Starts the download of the entries of `payload` into `destination`; reports through the
    // pane's status callbacks and refreshes the pane when done.
    virtual void downloadDroppedItems(const QByteArray &payload, const QUrl &destination, PaneViewController &pane) = 0;
    // Whether the clipboard holds remote entries that this program copied there.
    virtual bool clipboardHasEntries() const { return false; }
    // Downloads those entries into `destination` (Paste in a local pane); false when there are none.
    virtual bool pasteClipboard(const QUrl &destination, PaneViewController &pane)
    {
        Q_UNUSED(destination);
        Q_UNUSED(pane);
        return false;
    }
};
