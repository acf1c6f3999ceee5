#pragma once

#include "filesystem/DropOperation.h"
#include "filesystem/FileItem.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class FileOperationsManager;
class QMimeData;
class QTimer;

// Answers a file pane's questions while local files are dragged over it and carries out the
// drop through the pane's file operations manager. The work runs on a background thread; its
// completion comes back on the main thread, and never once the coordinator is gone.
// Everything but volumeIdentifier is main-thread only.
class DragDropCoordinator : public QObject
{
    Q_OBJECT

public:
    using Completion = std::function<void(bool success)>;

    explicit DragDropCoordinator(std::shared_ptr<FileOperationsManager> fileOperationsManager,
                                 QObject *parent = nullptr);
    ~DragDropCoordinator() override;

    FileOperationsManager &fileOperationsManager() const { return *m_fileOperationsManager; }

    // The items of a drag that began in this coordinator's pane, in position order.
    const QList<FileItem> &currentDraggedItems() const { return m_currentDraggedItems; }
    void setCurrentDraggedItems(const QList<FileItem> &items) { m_currentDraggedItems = items; }

    QObject *sourcePaneController() const { return m_sourcePaneController; }
    QTimer *springLoadTimer() const { return m_springLoadTimer.get(); }
    const std::optional<QUrl> &springLoadFolder() const { return m_springLoadFolder; }

    // False when `destination` is one of the dragged items or lies inside a dragged folder.
    bool isValidDropTarget(const QUrl &destination) const;
    // The local file URLs a drop carries, in order; none when it carries no local file.
    static std::optional<QList<QUrl>> fileURLs(const QMimeData *mimeData);
    // Ctrl+Shift makes aliases, Ctrl copies, Shift moves; otherwise a move on the same volume
    // and a copy across volumes (decided by the first URL).
    static DropOperation dropOperation(const QList<QUrl> &urls, const QUrl &destination,
                                       Qt::KeyboardModifiers modifiers);
    // The device (st_dev) of the item, or of its nearest existing folder, as text; empty for a
    // location that is not a local file. Links are followed.
    static QString volumeIdentifier(const QUrl &url);

    // Each returns at once; `completion` runs later on the main thread with the outcome. A copy
    // asks about every name conflict; a move takes the first free name; an alias is a symbolic
    // link named like its item, or the first free name when that is taken. A cancelled copy or
    // move counts as success.
    void copyItems(const QList<QUrl> &urls, const QUrl &destination, Completion completion);
    void moveItems(const QList<QUrl> &urls, const QUrl &destination, Completion completion);
    void createAliases(const QList<QUrl> &urls, const QUrl &destination, Completion completion);

    // Drag source: the actions a drag from the pane offers.
    static Qt::DropActions sourceOperationMask();
    // Drag source: the drag is over.
    void dragEnded();
    void endSpringLoading();

    // Writes symbolic links to `urls` into `destination`; throws PlatformError on the first failure.
    static void writeAliases(const QList<QUrl> &urls, const QUrl &destination);

private:
    using Work = std::function<void(FileOperationsManager &)>;
    void perform(const QString &operation, Work work, Completion completion);

    std::shared_ptr<FileOperationsManager> m_fileOperationsManager;
    QPointer<QObject> m_sourcePaneController;
    std::unique_ptr<QTimer> m_springLoadTimer;
    std::optional<QUrl> m_springLoadFolder;
    QList<FileItem> m_currentDraggedItems;
};
