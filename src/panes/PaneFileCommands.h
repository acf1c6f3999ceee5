#pragma once

#include "filesystem/FileItem.h"
#include "filesystem/SortDescriptor.h"
#include "filesystem/ViewMode.h"
#include "panes/PaneCommand.h"
#include "panes/PaneContextMenu.h"
#include "platform/PlatformError.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class PaneViewController;
class QMenu;
class QWidget;

// The file commands of one local pane: cut, copy and paste through the clipboard, trash,
// permanent deletion, duplicate, rename, new folder and file, the folder-level commands and the
// actions of the pane's context menus. Adds its commands (see commandTable()) to the pane's
// command table and installs itself as the pane's context-menu handler. Commands act on items that still exist only. GUI thread; the copy or
// move of a paste runs on the thread pool.
class PaneFileCommands : public QObject
{
    Q_OBJECT
public:
    // Operation names of the failure reports.
    static inline const QString copyOperation = QStringLiteral("Copy");
    static inline const QString moveOperation = QStringLiteral("Move");
    static inline const QString trashOperation = QStringLiteral("Move to Trash");
    static inline const QString deleteOperation = QStringLiteral("Permanent Delete");
    static inline const QString duplicateOperation = QStringLiteral("Duplicate");
    static inline const QString renameOperation = QStringLiteral("Rename");

    explicit PaneFileCommands(PaneViewController &pane);
    ~PaneFileCommands() override;

    PaneViewController &pane() const { return m_pane; }
    // The URLs this pane last cut, until a paste moves them.
    const QList<QUrl> &cutURLs() const { return m_cutURLs; }

    // The file commands the pane's keys and the menus reach by name, each with its keys and
    // the reason it cannot run.
    QList<PaneCommand> commandTable();

    // Selection commands.
    void handleCopy();
    void cut();
    void paste();
    void handleMoveToTrash();
    void deletePermanently();
    // On a volume without a trash of the user's own: asks whether to delete instead.
    void offerPermanentDelete(const QList<QUrl> &urls);
    void handleDuplicate();
    void handleRename();
    void handleGetInfoMenuItem();
    void handleCompressFiles();
    void handleProtectArchive();
    void handleAddSelectedToFavorites();
    void handleOpenMenuItem();
    // `application` is the .desktop file of a menu entry; each selected item is opened on its own.
    void handleOpenWithMenuItem(const QVariant &application);

    // Folder commands.
    void handleNewFolder();
    void handleNewFile();
    void handleOpenCurrentDirInFinder();
    void handleOpenCurrentDirInTerminal();
    // `terminal` is the TerminalApp of a menu entry; anything else does nothing.
    void handleOpenInSpecificTerminal(const QVariant &terminal);
    void handleRunCommand();
    void handleGetInfoForCurrentDir();
    void handleRefresh();
    void handleToggleHiddenFiles();

    // View and sort commands of the background menu.
    void handleSwitchToIconView();
    void handleSwitchToListView();
    void handleSwitchToColumnView();
    void handleSortByName();
    void handleSortBySize();
    void handleSortByDateModified();
    void handleSortByKind();
    void handleShowFilters();

    // How much of `name` the rename prompt selects at first: all but the extension.
    static int renameSelectionLength(const QString &name, bool isFolder);
    // Creates an empty folder or file called `name` in `directory`; never replaces anything
    // already there. The failure, if any.
    static std::optional<PlatformError> createItemIn(const QUrl &directory, const QString &name, bool folder);

    // The selected items that still exist, in the selection's order.
    QList<FileItem> existingSelection() const;
    // The URLs of the selected items that still exist; when every selected item is gone, the
    // folder is refreshed to show it as it is, and the list is empty.
    QList<QUrl> existingSelectionURLs();

    // Context menus: the item menu (nothing without a selection) and the folder's menu.
    void showItemContextMenu(const QPoint &globalPosition);
    void showBackgroundContextMenu(const QPoint &globalPosition);
    // What the menu reads now.
    PaneContextMenu::State menuState(PaneContextMenu::Menu menu) const;

    // Seams; each may be unset.
    // Opens a folder in the desktop's file manager (xdg-open unless replaced).
    std::function<void(const QUrl &folder)> folderOpener;
    // Shows a built menu (a blocking popup unless replaced).
    std::function<void(QMenu &menu, const QPoint &globalPosition)> menuPresenter;
    // Fills in the Git side of a menu's state (repository, changes of the selection).
    std::function<void(PaneContextMenu::State &state)> completeGitState;

signals:
    // A Git entry of the menus was chosen: its action's name and, for a selected folder, its URL.
    // The menus show their Git entries only while something is connected to answer them.
    void gitActionRequested(const QString &action, const QVariant &folder);
    // A paste's copy or move is over (also when it failed).
    void pasteFinished(bool success);

private:
    void writeClipboard(bool cut);
    void reportFailure(const PlatformError &error, const QString &operation);
    void clearSelectionAfterDeletion();
    // Asks for a name; `done` gets the trimmed answer and whether blanks were trimmed from it,
    // not at all for Cancel or an empty answer.
    void askForName(const QString &title, const QString &message, const QString &prefilled,
                    const QString &actionButton, std::function<void(const QString &, bool)> done,
                    std::optional<int> selectedLength = std::nullopt);
    void showCreateFailure(const QString &title, const QString &description);
    void createItem(const QString &name, bool folder);
    void finishPaste(bool move, const QList<QUrl> &clipboardURLs, const std::optional<PlatformError> &failure);
    QWidget *paneWindow() const;

    PaneViewController &m_pane;
    QList<QUrl> m_cutURLs;
    // Cleared when this object goes; the paste's worker tests it before it starts.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};
