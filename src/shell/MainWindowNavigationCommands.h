#pragma once

#include "filesystem/GroupBy.h"
#include "filesystem/SortDescriptor.h"
#include "filesystem/ViewMode.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

class MainWindowController;
class PaneViewController;
class QAction;

// The main window's navigation and view commands: back, forward, up, Go to Folder,
// synchronised browsing, clone and swap panes, view mode, sort, grouping, hidden files, the
// sidebar and preview switches, filters, Quick Look, refresh, recent folders, the terminal and
// the command runner. Each acts on the window's active local pane and does nothing without one.
// Owned by its window. GUI thread only.
class MainWindowNavigationCommands
{
public:
    static inline const QString syncEnabledMessage = QStringLiteral("Sync Browsing Enabled");
    static inline const QString syncDisabledMessage = QStringLiteral("Sync Browsing Disabled");
    // How long the synchronised-browsing message stays in the status bar.
    static constexpr int syncMessageDurationMs = 2000;

    explicit MainWindowNavigationCommands(MainWindowController &window);

    // Registers every command with the window's action table.
    void registerActions();

    // The local pane shown by the active side; null for none or a remote folder.
    PaneViewController *activeLocalPane() const;
    std::optional<QUrl> activeFolder() const;
    PaneViewController *otherLocalPane() const;

    // "Name", "Date Modified", "Date Created", "Size", "Kind"; anything else sorts by name, ascending.
    static std::pair<SortCriterion, SortOrder> sortChoice(const QString &title);
    // Names carried by the View menu's "Group by" items: "none", "size", "kind", "dateModified",
    // "dateCreated", "dateAdded"; none for anything else.
    static std::optional<GroupBy> groupByForName(const QString &name);
    // Segments of the toolbar's view control: 0 icon, 1 list, 2 column.
    static std::optional<ViewMode> viewModeForSegment(int segment);
    // Tilde expanded ("~" and "~/..."), surrounding white space and line breaks removed.
    static QString expandedFolderPath(const QString &text);

    void navigateBack();
    void navigateForward();
    void navigateUp();
    void goToFolder();
    // What Go to Folder does with the answered text.
    void goToFolderPath(const QString &text);
    void toggleSyncBrowsing(QAction *sender);
    void clonePane();
    void swapPanes();
    // Side by side or stacked: the View menu's "Show Horizontal Panes" switch.
    void changeLayout();
    void setViewMode(ViewMode mode);
    void changeViewMode(QAction *sender);
    void sortBy(QAction *sender);
    void groupBy(GroupBy groupBy, QAction *sender);
    void toggleFavorites(QAction *sender);
    void togglePreview(QAction *sender);
    void toggleHiddenFiles();
    void showFilter();
    void quickLook();
    void refreshPane();
    void navigateToRecentDirectory(QAction *sender);
    void openInTerminal();
    void showCommandRunner();

private:
    // After a history step: the window refreshes its back and forward buttons on a later turn.
    void queueNavigationButtonsUpdate();

    MainWindowController &m_window;
};
