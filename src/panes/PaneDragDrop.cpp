/*
 * Answers the pane's drag and drop questions and carries out its drops. While a drag hovers,
 * validateDrop works out a destination and says which action would happen; on release, acceptDrop
 * works both out again from the same inputs, so nothing is remembered between the two calls.
 * Entries in the SFTP format are tried first, and plain file URLs go to a coordinator made on
 * first use. dragBegan tells that coordinator what the pane is dragging, and dragEnded must follow
 * it.
 */
#include "panes/PaneDragDrop.h"

#include "filesystem/DragDropCoordinator.h"
#include "filesystem/FileOperationsManager.h"
#include "panes/PaneItemModel.h"
#include "panes/PaneSftpDropHandler.h"
#include "panes/PaneViewController.h"
#include "platform/MainThread.h"
#include "platform/NativePath.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QWidget>

namespace {

QByteArray parentPath(const QUrl &url)
{
    return NativePath::parentFolder(NativePath::fromUrl(url));
}

// Moving an item into the folder it already lies in would only rename it: such items are left out.
QList<QUrl> withoutItemsAlreadyIn(const QList<QUrl> &urls, const QUrl &folder)
{
    // Paths are compared as native bytes. With the folder /home/a, /home/a/x.txt is dropped from
    // the list and /home/b/y.txt is kept.
    const QByteArray folderPath = NativePath::fromUrl(folder);
    QList<QUrl> kept;
    for (const QUrl &url : urls) {
        if (parentPath(url) != folderPath)
            kept.append(url);
    }
    return kept;
}

} // namespace

PaneDragDrop::PaneDragDrop(PaneViewController &pane)
    : m_pane(pane)
{
}

// Defined here because the header only forward declares DragDropCoordinator, and unique_ptr needs
// the full type to delete it.
PaneDragDrop::~PaneDragDrop() = default;

DragDropCoordinator &PaneDragDrop::coordinator()
{
    if (!m_coordinator)
        m_coordinator = std::make_unique<DragDropCoordinator>(m_pane.sharedFileOperationsManager());
    return *m_coordinator;
}

void PaneDragDrop::dragBegan(const QList<int> &rows)
{
    const QList<FileItem> &displayed = m_pane.displayedItems();
    QList<FileItem> items;
    // Rows outside the displayed list are skipped, so a stale row number cannot read past its end.
    for (int row : rows) {
        if (row >= 0 && row < displayed.size())
            items.append(displayed.at(row));
    }
    coordinator().setCurrentDraggedItems(items);
}

void PaneDragDrop::dragEnded()
{
    coordinator().dragEnded();
}

Qt::DropAction PaneDragDrop::validateDrop(const QMimeData *mime, std::optional<int> row,
                                          Qt::KeyboardModifiers modifiers)
{
    if (!mime)
        return Qt::IgnoreAction;
    // A null item means empty space or a row the model has no item for; both are treated as the
    // pane's own folder.
    const FileItem *rowItem = row ? m_pane.itemModel()->itemAt(*row) : nullptr;
    PaneSftpDropHandler *sftp = m_pane.sftpDropHandler();
    // A payload the handler does not accept falls through to the file URL rules below.
    if (sftp && mime->hasFormat(PaneSftpDropHandler::mimeType)
        && sftp->acceptsPayload(mime->data(PaneSftpDropHandler::mimeType))) {
        return !rowItem || rowItem->isDirectory ? Qt::CopyAction : Qt::IgnoreAction;
    }

    std::optional<QUrl> destination;
    if (rowItem) {
        if (!rowItem->isDirectory)
            return Qt::IgnoreAction;
        destination = rowItem->url();
    } else {
        destination = m_pane.currentDirectory();
    }
    if (!destination || !QFileInfo(destination->toLocalFile()).isDir())
        return Qt::IgnoreAction;
    if (!coordinator().isValidDropTarget(*destination))
        return Qt::IgnoreAction;
    const std::optional<QList<QUrl>> urls = DragDropCoordinator::fileURLs(mime);
    if (!urls)
        return Qt::IgnoreAction;
    const DropOperation operation = DragDropCoordinator::dropOperation(*urls, *destination, modifiers);
    // A move is refused only if nothing would be left to move. With one item from this folder and
    // one from elsewhere, it stays valid.
    if (operation == DropOperation::Move && withoutItemsAlreadyIn(*urls, *destination).isEmpty())
        return Qt::IgnoreAction;
    return toDropAction(operation);
}

bool PaneDragDrop::acceptDrop(const QMimeData *mime, std::optional<int> row, Qt::KeyboardModifiers modifiers)
{
    if (!mime)
        return false;
    const FileItem *rowItem = row ? m_pane.itemModel()->itemAt(*row) : nullptr;
    // A row holding a file does not become the destination: the drop then goes to the current
    // folder, or to the root if the pane has none.
    const QUrl destination = rowItem && rowItem->isDirectory
        ? rowItem->url()
        : m_pane.currentDirectory().value_or(QUrl::fromLocalFile(QStringLiteral("/")));

    PaneSftpDropHandler *sftp = m_pane.sftpDropHandler();
    if (sftp && mime->hasFormat(PaneSftpDropHandler::mimeType)) {
        const QByteArray payload = mime->data(PaneSftpDropHandler::mimeType);
        if (sftp->acceptsPayload(payload)) {
            // The drag began in a remote tab, whose side the status bar describes with no
            // figures: the pane receiving the entries becomes the active one, so the window shows
            // its folder and counts as the downloads arrive.
            m_pane.notifyPaneClicked();
            sftp->downloadDroppedItems(payload, destination, m_pane);
            return true;
        }
    }

    std::optional<QList<QUrl>> urls = DragDropCoordinator::fileURLs(mime);
    if (!urls)
        return false;
    const DropOperation operation = DragDropCoordinator::dropOperation(*urls, destination, modifiers);
    if (operation == DropOperation::Move) {
        urls = withoutItemsAlreadyIn(*urls, destination);
        if (urls->isEmpty())
            return false;
    }
    FileOperationsManager &operations = m_pane.fileOperationsManager();
    // A parent window set earlier is kept, and an unloaded view has no window to offer.
    if (!operations.parentWindow() && m_pane.isViewLoaded())
        operations.setParentWindow(m_pane.view()->window());
    // The pane may be gone when the operation ends, and again by the time the posted refresh runs,
    // so the guard is tested at both points.
    QPointer<PaneViewController> guard(&m_pane);
    auto completion = [guard](bool success) {
        if (success && guard)
            MainThread::post([guard] {
                if (guard)
                    guard->refresh();
            });
    };
    DragDropCoordinator &dragDrop = coordinator();
    switch (operation) {
    case DropOperation::Copy: dragDrop.copyItems(*urls, destination, completion); break;
    case DropOperation::Move: dragDrop.moveItems(*urls, destination, completion); break;
    case DropOperation::Alias: dragDrop.createAliases(*urls, destination, completion); break;
    }
    return true;
}
