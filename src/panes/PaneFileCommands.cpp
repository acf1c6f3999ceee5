/*
 * Carries out the file commands of a local pane, reached through its command table, shortcuts and
 * context menus. Most commands start from the pane's selection or current folder, drop items that
 * are no longer on disk, hand the work to the pane's FileOperationsManager or to a system call,
 * and then refresh the pane. Paste does its file work on a pool thread and returns to the main
 * thread to report. Questions to the user are answered through callbacks, so the state they rely
 * on is captured beforehand and the disk is checked again afterwards where files are to be
 * deleted.
 */
#include "panes/PaneFileCommands.h"

#include "filesystem/FileOperationsManager.h"
#include "filesystem/ui/CompressDialogController.h"
#include "filesystem/ui/FileInfoView.h"
#include "filesystem/ui/ProtectArchiveController.h"
#include "logging/ErrorAlertHelper.h"
#include "panes/ClickableTableView.h"
#include "panes/OpenWithApplications.h"
#include "panes/PaneCellText.h"
#include "panes/PaneCommandTable.h"
#include "panes/PaneSftpDropHandler.h"
#include "panes/PaneViewController.h"
#include "platform/AlertPresenter.h"
#include "platform/DesktopApplications.h"
#include "platform/FileClipboard.h"
#include "platform/MainThread.h"
#include "platform/NativePath.h"
#include "platform/PlatformError.h"
#include "platform/Trash.h"
#include "platform/VisibleName.h"
#include "settings/FavoritesStore.h"
#include "settings/PreferencesManager.h"
#include "platform/CommandProcess.h"
#include "platform/ui/CommandRunnerView.h"
#include "settings/TerminalManager.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMetaMethod>
#include <QSet>
#include <QThreadPool>
#include <QWidget>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether anything, a dangling link included, is at the item's path. The path is the URL's own
// bytes: a name that is not UTF-8 does not survive a trip through text.
bool itemExists(const QUrl &url)
{
    // An empty path counts as missing. lstat looks at the link itself, which is why a link whose
    // target is gone still counts as existing and can be renamed or deleted.
    const QByteArray path = NativePath::fromUrl(url);
    struct stat info {};
    return !path.isEmpty() && ::lstat(path.constData(), &info) == 0;
}

QByteArray parentFolder(const QUrl &url)
{
    return NativePath::parentFolder(NativePath::fromUrl(url));
}

} // namespace

PaneFileCommands::PaneFileCommands(PaneViewController &pane)
    : QObject(&pane), m_pane(pane)
{
    // The commands and the menu handler both capture this object, which is a child of the pane and
    // so is deleted with it at the latest.
    pane.commands().add(commandTable());
    pane.setContextMenuHandler([this](const std::optional<FileItem> &item, const QPoint &globalPosition) {
        if (item)
            showItemContextMenu(globalPosition);
        else
            showBackgroundContextMenu(globalPosition);
    });
}

PaneFileCommands::~PaneFileCommands()
{
    // Tells a paste still waiting in the thread pool not to start. The flag is shared with the
    // worker, so it can be read after this object is gone.
    m_alive->store(false);
}

QList<PaneCommand> PaneFileCommands::commandTable()
{
    constexpr auto ctrl = Qt::ControlModifier;
    constexpr auto shift = Qt::ShiftModifier;
    // The gates return the reason a command cannot run; an empty string means that it can.
    const auto needsSelection = [this] {
        return m_pane.selectionManager().selectedCount() == 0 ? PaneCommandTable::noSelectionReason : QString();
    };
    const auto needsOneItem = [this] {
        return m_pane.selectionManager().selectedCount() == 1 ? QString() : QStringLiteral("Select one item.");
    };
    const auto needsFolder = [this] {
        return m_pane.currentDirectory() ? QString() : PaneCommandTable::noFolderReason;
    };
    return {
        {"copy:", {{Qt::Key_C, ctrl}}, [this] { handleCopy(); }, needsSelection},
        {"cut:", {{Qt::Key_X, ctrl}}, [this] { cut(); }, needsSelection},
        {"paste:", {{Qt::Key_V, ctrl}}, [this] { paste(); },
         [this, needsFolder] {
             // The folder is checked first because a paste needs a destination whatever the
             // clipboard holds.
             const QString reason = needsFolder();
             if (!reason.isEmpty())
                 return reason;
             // Remote entries copied in an SFTP tab paste as downloads.
             if (const PaneSftpDropHandler *remote = m_pane.sftpDropHandler(); remote && remote->clipboardHasEntries())
                 return QString();
             return FileClipboard::hasFiles() ? QString() : QStringLiteral("The clipboard holds no files.");
         }},
        // Ctrl+D alone belongs to the menu bar's "Add to Favorites...".
        {"duplicate:", {{Qt::Key_D, ctrl | Qt::AltModifier}}, [this] { handleDuplicate(); }, needsSelection},
        {"renameFile:", {{Qt::Key_F2}}, [this] { handleRename(); }, needsOneItem},
        {"moveToTrash:", {{Qt::Key_Delete}}, [this] { handleMoveToTrash(); }, needsSelection},
        {"deletePermanently:", {{Qt::Key_Delete, shift}}, [this] { deletePermanently(); }, needsSelection},
    };
}

QList<FileItem> PaneFileCommands::existingSelection() const
{
    QList<FileItem> items = m_pane.selectionManager().selectedItems();
    // The selection reflects the last listing, and files may have been removed from disk since
    // then.
    items.removeIf([](const FileItem &item) { return !itemExists(item.url()); });
    return items;
}

QList<QUrl> PaneFileCommands::existingSelectionURLs()
{
    // Read before the list is filtered, to tell "nothing was selected" from "everything selected
    // has vanished". Only the second refreshes the pane, since its rows are out of date; if some
    // items remain, they are returned without a refresh.
    const bool hadSelection = m_pane.selectionManager().selectedCount() > 0;
    const QList<QUrl> urls = FileItem::urls(existingSelection());
    if (urls.isEmpty() && hadSelection)
        m_pane.refresh();
    return urls;
}

QWidget *PaneFileCommands::paneWindow() const
{
    // Null until the view is loaded, so callers that need a parent widget must check the result.
    return m_pane.isViewLoaded() ? m_pane.view()->window() : nullptr;
}

void PaneFileCommands::reportFailure(const PlatformError &error, const QString &operation)
{
    FileOperationsManager &manager = m_pane.fileOperationsManager();
    // The log entry is written before the alert is shown, and both carry the same operation name.
    manager.logger().error(QStringLiteral("File operation failed: %1 - %2").arg(operation, error.localizedDescription));
    ErrorAlertHelper::shared().handleFileOperationError(error, operation, std::nullopt, std::nullopt,
                                                        manager.parentWindow());
}

void PaneFileCommands::clearSelectionAfterDeletion()
{
    // Clearing the table may leave the selection manager holding something, for instance when the
    // pane has no table. The test below covers both the selected items and the last selected
    // index, as either would point at rows that the refresh may remove.
    if (ClickableTableView *table = m_pane.tableView())
        table->clearSelection();
    if (m_pane.selectionManager().selectedCount() > 0 || m_pane.selectionManager().lastSelectedIndex())
        m_pane.syncSelectionFromTable();
    m_pane.refresh();
}

// Context menus

PaneContextMenu::State PaneFileCommands::menuState(PaneContextMenu::Menu menu) const
{
    PaneContextMenu::State state;
    state.menu = menu;
    state.selection = m_pane.selectionManager().selectedItems();
    state.currentDirectory = m_pane.currentDirectory();
    state.viewMode = m_pane.viewMode();
    state.sortCriterion = m_pane.filterSortManager().sortDescriptor.criterion;
    state.showsHiddenFiles = m_pane.showsHiddenFiles();
    state.clipboardHasFiles = FileClipboard::hasFiles();
    // Applications are looked up for the first selected item only, even when several are selected;
    // an empty selection has no first item to ask about.
    if (menu == PaneContextMenu::Menu::item && !state.selection.isEmpty())
        state.applications = OpenWithApplications::forFile(state.selection.first().url());
    // The terminal list is gathered just for the background menu, which spares the item menu that
    // lookup.
    if (menu == PaneContextMenu::Menu::background) {
        state.terminals = TerminalManager::shared().availableTerminals();
        state.preferredTerminal = TerminalManager::shared().preferredTerminal();
    }
    // Records whether anything is connected to the git signal, that is, whether a git action
    // picked from the menu would be handled.
    state.gitAnswered = isSignalConnected(QMetaMethod::fromSignal(&PaneFileCommands::gitActionRequested));
    // The hook runs last, so it sees a state whose other fields are already filled in and can add
    // to it.
    if (completeGitState)
        completeGitState(state);
    return state;
}

void PaneFileCommands::showItemContextMenu(const QPoint &globalPosition)
{
    // An item menu acts on the selection, so without one there is nothing to show.
    if (m_pane.selectionManager().selectedCount() == 0)
        return;
    // The menu is owned here and destroyed on return. exec blocks until the menu closes; a
    // presenter set in its place must likewise not keep the reference after it returns.
    std::unique_ptr<QMenu> menu = PaneContextMenu::build(menuState(PaneContextMenu::Menu::item), *this);
    if (menuPresenter)
        menuPresenter(*menu, globalPosition);
    else
        menu->exec(globalPosition);
}

void PaneFileCommands::showBackgroundContextMenu(const QPoint &globalPosition)
{
    std::unique_ptr<QMenu> menu = PaneContextMenu::build(menuState(PaneContextMenu::Menu::background), *this);
    if (menuPresenter)
        menuPresenter(*menu, globalPosition);
    else
        menu->exec(globalPosition);
}

// Copy, cut and paste

void PaneFileCommands::writeClipboard(bool cut)
{
    // If nothing selected exists any more, the clipboard keeps its earlier contents.
    const QList<QUrl> urls = existingSelectionURLs();
    if (urls.isEmpty())
        return;
    FileClipboard::write(urls, cut);
    // A copy replaces an earlier cut on the clipboard, so the remembered cut is emptied as well.
    m_cutURLs = cut ? urls : QList<QUrl>();
}

void PaneFileCommands::handleCopy()
{
    writeClipboard(false);
}

void PaneFileCommands::cut()
{
    writeClipboard(true);
}

void PaneFileCommands::paste()
{
    const std::optional<QUrl> folder = m_pane.currentDirectory();
    if (!folder)
        return;
    // The remote handler is asked first. When it takes the paste, the local clipboard is not read
    // at all.
    if (PaneSftpDropHandler *remote = m_pane.sftpDropHandler(); remote && remote->pasteClipboard(*folder, m_pane))
        return;
    const FileClipboard::Contents contents = FileClipboard::read();
    if (contents.urls.isEmpty())
        return;

    // The clipboard's cut marker decides, whoever wrote it and wherever it is pasted: a cut in
    // one pane pasted in the other moves, as it does between other file managers.
    const bool move = contents.cut;

    QList<QUrl> sources = contents.urls;
    // Files deleted since they were copied are left out, so one missing source does not stop the
    // others from being pasted.
    sources.removeIf([](const QUrl &url) { return !itemExists(url); });
    // Moving an item into the folder it is in leaves it where it is.
    const QByteArray destinationPath = NativePath::fromUrl(*folder);
    // Only moves are filtered. Pasting a copied /home/a/x.txt into /home/a keeps it in the list,
    // while a cut one is dropped from it.
    if (move)
        sources.removeIf([&](const QUrl &url) { return parentFolder(url) == destinationPath; });
    // For a move, this means that everything is either gone or already in place, so the remembered
    // cut is over. The clipboard itself is left alone, and pasteFinished is not emitted.
    if (sources.isEmpty()) {
        if (move)
            m_cutURLs.clear();
        return;
    }

    // Shared ownership keeps the manager alive through the worker even if the pane is closed in
    // the meantime.
    std::shared_ptr<FileOperationsManager> manager = m_pane.sharedFileOperationsManager();
    // Done before the worker starts, because widgets may only be touched on the GUI thread.
    if (!manager->parentWindow())
        manager->setParentWindow(paneWindow());
    const QUrl destination = *folder;
    const std::shared_ptr<std::atomic<bool>> alive = m_alive;
    QPointer<PaneFileCommands> guard(this);
    // The full clipboard list, not the filtered sources: finishPaste compares it with the
    // clipboard to see whether the same cut is still there.
    const QList<QUrl> clipboardURLs = contents.urls;
    // The worker gets copies of everything it uses and does not touch the pane. The lambda is
    // mutable so that the manager can be moved out of it.
    QThreadPool::globalInstance()->start([alive, guard, manager, sources, destination, move, clipboardURLs]() mutable {
        // The atomic flag is used here instead of the QPointer, which is only meant to be read on
        // the thread where its object is destroyed. A paste that has passed this point runs to its
        // end even if the pane closes.
        if (!alive->load()) {
            // The manager is let go on the main thread, where its sheet lives.
            MainThread::post([manager = std::move(manager)] { });
            return;
        }
        // The error is kept as a value, because the alert that reports it must be shown on the
        // main thread.
        std::optional<PlatformError> failure = PlatformError::capture([&] {
            if (move)
                manager->moveItems(sources, destination);
            else
                manager->copyItems(sources, destination);
        });
        // Moving the manager into the posted call leaves the worker without a reference, so the
        // last one is not dropped on the pool thread.
        MainThread::post([guard, manager = std::move(manager), move, clipboardURLs, failure = std::move(failure)] {
            if (guard)
                guard->finishPaste(move, clipboardURLs, failure);
        });
    });
}

void PaneFileCommands::finishPaste(bool move, const QList<QUrl> &clipboardURLs,
                                   const std::optional<PlatformError> &failure)
{
    // On failure the remembered cut and the clipboard stay as they are, so the user can paste
    // again.
    if (failure) {
        reportFailure(*failure, move ? moveOperation : copyOperation);
        emit pasteFinished(false);
        return;
    }
    if (move) {
        m_cutURLs.clear();
        // The cut is used up: its files are gone from where it names them. A clipboard that
        // still holds it is emptied, as other file managers do.
        const FileClipboard::Contents now = FileClipboard::read();
        // Both the marker and the list must match. If a.txt was cut and the user copied b.txt
        // while the move ran, the clipboard now holds b.txt without the cut marker and is not
        // cleared.
        if (now.cut && now.urls == clipboardURLs)
            FileClipboard::clear();
    }
    m_pane.refresh();
    emit pasteFinished(true);
}

// Trash, delete, duplicate, rename

void PaneFileCommands::handleMoveToTrash()
{
    const QList<QUrl> urls = existingSelectionURLs();
    if (urls.isEmpty())
        return;
    // The second argument of deleteItems chooses between the Trash (false) and permanent deletion
    // (true).
    try {
        m_pane.fileOperationsManager().deleteItems(urls, false);
    } catch (const PlatformError &error) {
        // Only this code leads to the offer to delete for good; other errors are reported and
        // leave the selection alone, so the command can be repeated.
        if (error.code == Trash::cannotTrashCode) {
            offerPermanentDelete(urls);
            return;
        }
        reportFailure(error, trashOperation);
        return;
    }
    clearSelectionAfterDeletion();
}

void PaneFileCommands::offerPermanentDelete(const QList<QUrl> &urls)
{
    // What went to the Trash before the volume without one is gone from here.
    QList<QUrl> remaining = urls;
    remaining.removeIf([](const QUrl &url) { return !itemExists(url); });
    if (remaining.isEmpty())
        return;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Critical;
    alert.title = QStringLiteral("“%1” can’t be moved to the Trash").arg(PaneCellText::nameText(remaining.first()));
    alert.message = QStringLiteral("The volume that holds %1 item(s) has no trash folder that belongs to you alone. Do you "
                                   "want to delete them permanently? This action cannot be undone.")
                        .arg(remaining.size());
    alert.buttons = {QStringLiteral("Delete Permanently"), QStringLiteral("Cancel")};
    // Index 1 is Cancel in the button list above, so the default answer does not delete anything.
    alert.defaultButton = 1;
    alert.parentWindow = paneWindow();
    QPointer<PaneFileCommands> guard(this);
    AlertPresenter::shared().present(alert, [guard, remaining](const AlertPresenter::Response &response) {
        if (!guard)
            return;
        // Cancelling still clears the selection and refreshes, since some of the items may already
        // have gone to the Trash and their rows are out of date.
        if (response.buttonIndex != 0) {
            guard->clearSelectionAfterDeletion();
            return;
        }
        QList<QUrl> still = remaining;
        // Checked again because files can vanish while the question is open.
        still.removeIf([](const QUrl &url) { return !itemExists(url); });
        try {
            guard->m_pane.fileOperationsManager().deleteItems(still, true);
        } catch (const PlatformError &error) {
            guard->reportFailure(error, deleteOperation);
            return;
        }
        guard->clearSelectionAfterDeletion();
    });
}

void PaneFileCommands::deletePermanently()
{
    if (m_pane.selectionManager().selectedCount() == 0)
        return;
    // The vanished case is handled here rather than through existingSelectionURLs, so the question
    // is asked only about files that exist and its count is right.
    const QList<QUrl> urls = FileItem::urls(existingSelection());
    if (urls.isEmpty()) {
        m_pane.refresh();
        return;
    }
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Critical;
    alert.title = QStringLiteral("Permanently Delete Files?");
    alert.message = QStringLiteral("Are you sure you want to permanently delete %1 item(s)? This action cannot be undone.")
                        .arg(urls.size());
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    alert.parentWindow = paneWindow();
    QPointer<PaneFileCommands> guard(this);
    AlertPresenter::shared().present(alert, [guard, urls](const AlertPresenter::Response &response) {
        // Button 0 is Delete. After another answer nothing has changed on disk, so the selection
        // is kept and no refresh is needed.
        if (!guard || response.buttonIndex != 0)
            return;
        // Only what is still there once the question is answered.
        QList<QUrl> remaining = urls;
        remaining.removeIf([](const QUrl &url) { return !itemExists(url); });
        try {
            guard->m_pane.fileOperationsManager().deleteItems(remaining, true);
        } catch (const PlatformError &error) {
            guard->reportFailure(error, deleteOperation);
            return;
        }
        guard->clearSelectionAfterDeletion();
    });
}

void PaneFileCommands::handleDuplicate()
{
    const QList<QUrl> urls = existingSelectionURLs();
    // existingSelectionURLs has already refreshed the pane if the whole selection had vanished.
    if (urls.isEmpty())
        return;
    try {
        m_pane.fileOperationsManager().duplicateItem(urls);
    } catch (const PlatformError &error) {
        reportFailure(error, duplicateOperation);
        return;
    }
    m_pane.refresh();
}

int PaneFileCommands::renameSelectionLength(const QString &name, bool isFolder)
{
    // The name without its extension, so that typing keeps the type; a folder's name, or a
    // name whose only dot starts it (".bashrc"), is selected whole.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "archive.tar.gz" gives 11, which selects "archive.tar"; "README" has no dot, so the index is
    // -1 and all 6 characters are selected. A dot at index 0 also selects the whole name.
    return isFolder || dot <= 0 ? int(name.size()) : int(dot);
}

void PaneFileCommands::askForName(const QString &title, const QString &message, const QString &prefilled,
                                  const QString &actionButton, std::function<void(const QString &, bool)> done,
                                  std::optional<int> selectedLength)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.title = title;
    alert.message = message;
    alert.buttons = {actionButton, QStringLiteral("Cancel")};
    alert.textField = prefilled;
    alert.selectedLength = selectedLength;
    QPointer<PaneFileCommands> guard(this);
    // The callback runs only while this object exists, so the functions passed as "done" may
    // capture it directly.
    AlertPresenter::shared().present(alert, [guard, prefilled, done = std::move(done)](const AlertPresenter::Response &response) {
        if (!guard || response.buttonIndex != 0)
            return;
        // A field left as it was answers with the prefilled text itself: trimming it would turn a
        // name with a leading space or a line break into another name.
        const QString name = response.text == prefilled ? prefilled : response.text.trimmed();
        // The flag tells the caller that trimming changed the text: " a.txt " arrives as "a.txt"
        // with true. A field of blanks trims to nothing and is treated like Cancel.
        if (!name.isEmpty())
            done(name, name != response.text);
    });
}

void PaneFileCommands::handleRename()
{
    const QList<FileItem> selected = m_pane.selectionManager().selectedItems();
    if (selected.size() != 1)
        return;
    // A copy, because the selection can change while the dialog is open and the rename must still
    // apply to the item that was asked about.
    const FileItem item = selected.first();
    // A vanished item refreshes the pane instead of opening a dialog that could only fail.
    if (!itemExists(item.url())) {
        m_pane.refresh();
        return;
    }
    // The field holds the name as the row shows it: a line break that a line edit would show as
    // a space is its symbol instead. The marks read back as the bytes they stand for, so a name
    // that is not UTF-8 keeps its bytes where the user left them ("caf\xE9.txt" edited to
    // "caf\xE9 2.txt" is the byte E9, not a backslash). Left untouched, the field renames nothing.
    const QString shown = PaneCellText::nameText(item);
    askForName(QStringLiteral("Rename"), QStringLiteral("Enter a new name for \"%1\":").arg(shown), shown,
               QStringLiteral("Rename"), [this, item, shown](const QString &name, bool trimmed) {
                   // The shown name can differ from the real one where it contains symbols or
                   // marks, so typing either form counts as no change.
                   if (name == shown || name == item.name)
                       return;
                   // Text that cannot be read back as visible marks is written as plain UTF-8.
                   const QByteArray newName = VisibleName::bytesOf(name).value_or(name.toUtf8());
                   try {
                       m_pane.fileOperationsManager().renameItemNative(item.url(), newName);
                   } catch (const PlatformError &error) {
                       reportFailure(error, renameOperation);
                       return;
                   }
                   m_pane.refresh();
                   // Reached only after the rename succeeded, so the message can state the new
                   // name as a fact.
                   if (trimmed) {
                       // The name is not quite what was typed: say so rather than leave it to be noticed.
                       AlertPresenter::Alert alert;
                       alert.style = AlertPresenter::Style::Informational;
                       alert.title = QStringLiteral("Blanks Removed");
                       alert.message = QStringLiteral("The spaces at the start and end of the name were removed. "
                                                      "The item is now named \"%1\".")
                                           .arg(NativePath::visibleName(newName));
                       alert.buttons = {QStringLiteral("OK")};
                       alert.parentWindow = paneWindow();
                       AlertPresenter::shared().present(alert, [](const AlertPresenter::Response &) {});
                   }
               },
               renameSelectionLength(shown, item.isDirectory));
}

// New folder and new file

void PaneFileCommands::handleNewFolder()
{
    // Checked before asking, so that the user does not type a name that has nowhere to go;
    // createItem checks again once the answer is in.
    if (!m_pane.currentDirectory())
        return;
    askForName(QStringLiteral("New Folder"), QStringLiteral("Enter a name for the new folder:"),
               QStringLiteral("untitled folder"), QStringLiteral("Create"),
               [this](const QString &name, bool) { createItem(name, true); });
}

void PaneFileCommands::handleNewFile()
{
    if (!m_pane.currentDirectory())
        return;
    askForName(QStringLiteral("New File"), QStringLiteral("Enter a name for the new file:"),
               QStringLiteral("untitled.txt"), QStringLiteral("Create"),
               [this](const QString &name, bool) { createItem(name, false); });
}

void PaneFileCommands::showCreateFailure(const QString &title, const QString &description)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = title;
    alert.message = description;
    alert.buttons = {QStringLiteral("OK")};
    AlertPresenter::shared().present(alert, {});
}

std::optional<PlatformError> PaneFileCommands::createItemIn(const QUrl &directory, const QString &name, bool folder)
{
    // A name with a slash would reach into another folder; "." and ".." name existing ones.
    if (!FileOperationsManager::isValidName(name)) {
        PlatformError error = PlatformError::file(FileOperationsManager::InvalidFileName,
                                                  QStringLiteral("The name “%1” can’t be used.").arg(name));
        return error;
    }
    // The folder's own bytes: a folder whose name is not UTF-8 is not the one its text names.
    const QByteArray encoded = NativePath::child(NativePath::fromUrl(directory), QFile::encodeName(name));
    // This text is only for the error message; the system calls below use the encoded bytes.
    const QString path = NativePath::display(encoded);
    int error = 0;
    if (folder) {
        // The process umask narrows the mode: with a umask of 022, 0777 becomes 0755. mkdir fails
        // if the name is taken, so an existing folder is reported and not reused. errno is saved
        // at once, before another call can change it.
        if (::mkdir(encoded.constData(), 0777) != 0)
            error = errno;
    } else {
        // Never replaces anything already there, a dangling link included.
        const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only an empty file is wanted, so the descriptor is closed as soon as the file exists.
        if (fd < 0)
            error = errno;
        else
            ::close(fd);
    }
    if (error != 0)
        return PlatformError::fromErrno(error, path, true);
    return std::nullopt;
}

void PaneFileCommands::createItem(const QString &name, bool folder)
{
    // Read when the name is confirmed, not when the dialog opened: if the pane has moved on to
    // another folder by then, the item is created in that one.
    const std::optional<QUrl> directory = m_pane.currentDirectory();
    if (!directory)
        return;
    const QString failureTitle = folder ? QStringLiteral("Create Folder Failed") : QStringLiteral("Create File Failed");
    // A failed creation leaves the listing as it was, so the refresh is skipped.
    if (const std::optional<PlatformError> error = createItemIn(*directory, name, folder)) {
        showCreateFailure(failureTitle, error->localizedDescription);
        return;
    }
    m_pane.refresh();
}

// Folder commands

void PaneFileCommands::handleOpenCurrentDirInFinder()
{
    const std::optional<QUrl> folder = m_pane.currentDirectory();
    if (!folder)
        return;
    // When set, the opener replaces the desktop's default handler for the folder.
    if (folderOpener)
        folderOpener(*folder);
    else
        QDesktopServices::openUrl(*folder);
}

void PaneFileCommands::handleOpenCurrentDirInTerminal()
{
    if (const std::optional<QUrl> folder = m_pane.currentDirectory())
        TerminalManager::shared().openTerminal(*folder);
}

void PaneFileCommands::handleOpenInSpecificTerminal(const QVariant &terminal)
{
    const std::optional<QUrl> folder = m_pane.currentDirectory();
    // The exact type is required, not merely a convertible one, so a variant holding something
    // else is ignored instead of opening a default-built terminal.
    if (!folder || !terminal.canConvert<TerminalApp>() || terminal.metaType() != QMetaType::fromType<TerminalApp>())
        return;
    TerminalManager::shared().openTerminal(*folder, terminal.value<TerminalApp>());
}

void PaneFileCommands::handleRunCommand()
{
    if (const std::optional<QUrl> folder = m_pane.currentDirectory())
        CommandRunnerView::showCommandRunnerPanel(folder, paneWindow());
}

void PaneFileCommands::handleGetInfoForCurrentDir()
{
    if (const std::optional<QUrl> folder = m_pane.currentDirectory())
        FileInfoView::showInfoWindow(*folder, paneWindow());
}

void PaneFileCommands::handleRefresh()
{
    m_pane.refresh();
}

void PaneFileCommands::handleToggleHiddenFiles()
{
    const std::optional<QUrl> folder = m_pane.currentDirectory();
    if (!folder)
        return;
    PreferencesManager &preferences = PreferencesManager::shared();
    // The toggle is made for this folder's path and returns the new setting. It is saved before
    // the pane is told, so the stored preference and the display agree.
    const bool show = preferences.toggleShowHiddenFiles(folder->toLocalFile());
    preferences.saveShowHiddenFilesPreferences();
    m_pane.setShowHiddenFiles(show);
}

// Selection commands that open windows

void PaneFileCommands::handleGetInfoMenuItem()
{
    // Opens one window per item, leaving out those that have vanished.
    for (const FileItem &item : existingSelection())
        FileInfoView::showInfoWindow(item.url(), paneWindow());
}

void PaneFileCommands::handleCompressFiles()
{
    const QList<QUrl> urls = FileItem::urls(existingSelection());
    const std::optional<QUrl> folder = m_pane.currentDirectory();
    QWidget *window = paneWindow();
    // The dialog needs something to compress, a folder to work from and a window to be shown on;
    // without one of them the command does nothing.
    if (urls.isEmpty() || !folder || !window)
        return;
    auto *dialog = new CompressDialogController(urls, *folder, window);
    PaneViewController *pane = &m_pane;
    // Passing the pane as context drops the connection when the pane is destroyed, so the raw
    // pointer in the lambda is not used after that.
    QObject::connect(dialog, &CompressDialogController::compressionCompleted, pane, [pane](bool success) {
        if (success)
            pane->refresh();
    });
    dialog->present(window);
}

void PaneFileCommands::handleProtectArchive()
{
    const QList<FileItem> selected = m_pane.selectionManager().selectedItems();
    QWidget *window = paneWindow();
    // The size is tested first, as first() needs a non-empty list. Only the last extension counts,
    // in either case: "Data.ZIP" passes and "backup.zip.txt" does not.
    if (selected.size() != 1 || selected.first().isDirectory
        || QFileInfo(selected.first().name).suffix().toLower() != QLatin1String("zip") || !window
        || !itemExists(selected.first().url()))
        return;
    auto *dialog = new ProtectArchiveController(selected.first().url(), window);
    PaneViewController *pane = &m_pane;
    // The pane is the context here too, so a dialog that outlives it does not call back into it.
    QObject::connect(dialog, &ProtectArchiveController::protectionCompleted, pane, [pane](bool success) {
        if (success)
            pane->refresh();
    });
    dialog->present(window);
}

void PaneFileCommands::handleAddSelectedToFavorites()
{
    QList<FileItem> folders = existingSelection();
    // Files in a mixed selection are skipped without a message; only the folders become favorites.
    folders.removeIf([](const FileItem &item) { return !item.isDirectory; });
    if (folders.isEmpty())
        return;
    // Saving posts "FavoritesDidChange", which every sidebar and menu follows.
    FavoritesStore store;
    for (const FileItem &folder : folders)
        store.addFavorite(folder.url(), PaneCellText::nameText(folder));
}

void PaneFileCommands::handleOpenMenuItem()
{
    m_pane.openSelectedItems();
}

void PaneFileCommands::handleOpenWithMenuItem(const QVariant &application)
{
    // The menu passes the application as the path of its desktop entry; a variant of another type
    // is ignored rather than converted to text.
    if (application.metaType() != QMetaType::fromType<QString>())
        return;
    const QString path = application.toString();
    if (!path.endsWith(QLatin1String(".desktop")))
        return;
    // The application is launched once for each item with a single URL, not once with the whole
    // list.
    for (const FileItem &item : existingSelection())
        DesktopApplications::launchPath(path, {item.url()});
}

// View and sort

void PaneFileCommands::handleSwitchToIconView() { m_pane.setViewMode(ViewMode::icon); }
void PaneFileCommands::handleSwitchToListView() { m_pane.setViewMode(ViewMode::list); }
void PaneFileCommands::handleSwitchToColumnView() { m_pane.setViewMode(ViewMode::column); }
void PaneFileCommands::handleSortByName() { m_pane.sortBy(SortCriterion::name); }
void PaneFileCommands::handleSortBySize() { m_pane.sortBy(SortCriterion::size); }
void PaneFileCommands::handleSortByDateModified() { m_pane.sortBy(SortCriterion::dateModified); }
void PaneFileCommands::handleSortByKind() { m_pane.sortBy(SortCriterion::kind); }

void PaneFileCommands::handleShowFilters()
{
    m_pane.showFilterDialog();
}
