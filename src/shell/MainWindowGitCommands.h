#pragma once

#include "git/GitBranch.h"
#include "git/GitCommit.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class GitRepositoryQueue;
class GitToolbarMenus;
class GitWindowOpener;
class InteractiveRebaseBasePicker;
class MainWindowController;
class PaneViewController;
class QObject;

// The main window's Git commands: registers the Git menu's and the toolbar's actions with the
// window and connects each pane's Git requests, then hands them to the part that does the job —
// the repository command queue (`GitRepositoryQueue`: lookup, stage, stash, branch switch), the
// window opener (`GitWindowOpener`: every sheet and window), the toolbar's menus
// (`GitToolbarMenus`) and the interactive rebase's base picker (`InteractiveRebaseBasePicker`).
// An external Git client opens the active folder. Owned by its window. GUI thread.
class MainWindowGitCommands
{
public:
    // The external Git clients, tried in this order: the first installed one gets the folder.
    struct GitClient {
        QString name;
        QStringList desktopIds;
    };
    static const QList<GitClient> &gitClients();

    explicit MainWindowGitCommands(MainWindowController &window);
    ~MainWindowGitCommands();

    // Registers every command with the window's action table.
    void registerActions();
    // The requests of a pane's Git parts, for as long as `context` lives.
    void connectPane(PaneViewController *pane, QObject *context);

    GitRepositoryQueue &queue() const { return *m_queue; }
    GitWindowOpener &windows() const { return *m_windows; }
    GitToolbarMenus &menus() const { return *m_menus; }
    InteractiveRebaseBasePicker &rebasePicker() const { return *m_rebasePicker; }

    // The status bar's lists, as last read for the active folder.
    QList<GitBranch> branchesForQuickSwitch() const;
    QList<GitCommit> recentCommitsForStatusBar() const;

    void openInGitClient();
    // Opens a folder with an installed Git client; false when none is installed. A seam with a
    // real default.
    std::function<bool(const QUrl &folder)> gitClientOpener;

private:
    MainWindowController &m_window;
    std::unique_ptr<GitRepositoryQueue> m_queue;
    std::unique_ptr<GitWindowOpener> m_windows;
    std::unique_ptr<GitToolbarMenus> m_menus;
    std::unique_ptr<InteractiveRebaseBasePicker> m_rebasePicker;
};
