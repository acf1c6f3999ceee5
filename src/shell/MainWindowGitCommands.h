#pragma once

#include "git/GitCommit.h"
#include "git/GitFileStatusEntry.h"
#include "git/GitRepository.h"
#include "gitviews/DiffViewController.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class GitChangesPanel;
class GitStatusManager;
class MainWindowController;
class PaneViewController;
class QAction;
class QMenu;
class QObject;
class QWidget;
class SerialQueue;

// The main window's Git commands: the repository of the active folder looked up for each
// command, the operation sheets, stage and unstage all, stash and pop, the branch, history and
// diff windows, the status bar's branch switch and commit list, the toolbar's Git, Actions and
// Recent Activities menus and an external Git client.
//
// Finding and opening a repository and every Git operation run on a queue of the window's own,
// one after another in the order the commands were given, while the window shows a busy cursor;
// their outcome comes back to the GUI thread, where alerts and windows are shown. A result that
// arrives after the window has closed is dropped. Owned by its window. GUI thread.
class MainWindowGitCommands
{
public:
    // Contexts of the failure reports.
    static inline const QString openRepositoryContext = QStringLiteral("Open repository");
    // The external Git clients, tried in this order: the first installed one gets the folder.
    struct GitClient {
        QString name;
        QStringList desktopIds;
    };
    static const QList<GitClient> &gitClients();

    // Runs on the GUI thread after a background step; may be empty.
    using GuiStep = std::function<void()>;
    // Runs on the window's Git queue with the opened repository.
    using RepositoryWork = std::function<GuiStep(const GitRepositoryPtr &repository)>;

    explicit MainWindowGitCommands(MainWindowController &window);
    ~MainWindowGitCommands();

    // Registers every command with the window's action table.
    void registerActions();
    // The requests of a pane's Git parts, for as long as `context` lives.
    void connectPane(PaneViewController *pane, QObject *context);

    // The folder of the active local pane; none without a local pane or folder.
    std::optional<QString> activeFolder() const;
    // The repository lookup every repository command starts with: the active folder's
    // repository, found from any folder inside it and opened afresh, is handed to `work` on the
    // Git queue. Without a local folder nothing happens; outside a repository the "Not a Git
    // Repository" alert is shown; a repository that cannot be opened is reported with `context`.
    void withActiveRepository(const QString &context, RepositoryWork work);
    // The same lookup from the folders of `starts`, the first that lies in a repository winning.
    void withRepositoryFrom(const QStringList &starts, const QString &context, RepositoryWork work);
    // Runs `work` on the Git queue behind the busy state; its step runs on the GUI thread.
    void runInBackground(std::function<GuiStep()> work);
    bool isBusy() const { return m_busyCount > 0; }

    void showNotAGitRepositoryAlert();

    // Git menu.
    void gitPush();
    void gitPull();
    void gitFetch();
    void gitSync();
    void gitClone();
    void gitReset();
    void gitMerge();
    void gitRebase();
    // Asks for the base (the last 5 or 10 commits, or one typed in), checks that it resolves and
    // that commits follow it, then opens the interactive rebase editor.
    void gitInteractiveRebase();
    void showInteractiveRebaseBasePicker(const GitRepositoryPtr &repository);
    void showCustomRebaseBasePrompt(const GitRepositoryPtr &repository);
    // `custom`: the base was typed in (the "No Commits" text quotes it).
    void openInteractiveRebase(const QString &base, const GitRepositoryPtr &repository, bool custom);
    void stageAll();
    void unstageAll();
    void stashChanges();
    void popStash();
    void showBranches();
    void showHistory();
    // The blame of the active pane's selected file.
    void gitBlame();
    void showStashManager();
    // The Git Changes window as a sheet on the main window.
    void showGitStatus();
    // Shows the floating Git Changes panel for the active folder's repository, or closes it.
    // One panel is open in the whole program: another window's toggle brings it forward.
    void toggleGitChangesPanel();
    void showGitChangesPanel();
    void refreshGitChangesPanel(GitChangesPanel *panel);
    // The window's own panel, made on first use.
    GitChangesPanel *gitChangesPanel();
    bool gitChangesPanelVisible() const { return m_changesPanelVisible; }
    void showTagManager();
    void showReflog();
    void showSubmoduleManager();
    void showCredentialManager();
    void openInGitClient();

    // Requests of the panes, the status bar and the Git windows.
    void showFileDiffWindow(const QUrl &file, std::optional<DiffViewController::DiffSourceType> source);
    // Opens the Git Changes window shortly after a diff viewer asked for the commit dialog.
    std::function<void()> commitRequestHandler();
    void showFileHistoryWindow(const QUrl &file);
    void showRepositoryHistoryWindow();
    // The diff of an entry of a Git Changes window, in the repository that window shows.
    void showDiffWindow(const GitFileStatusEntry &entry, const GitRepositoryPtr &repository);
    // A commit of the status bar's list, in the active folder's repository.
    void showCommitDiffWindow(const GitCommit &commit);
    void quickSwitchBranch(const QString &branch);
    // The status bar's lists, as last read for the active folder.
    QList<GitBranch> branchesForQuickSwitch() const;
    QList<GitCommit> recentCommitsForStatusBar() const;
    // Shows `text` in the status bar and hides it two seconds later.
    void showTransientStatusMessage(const QString &text);

    // Toolbar menus; the sender is the toolbar's item.
    void showSCM(QAction *sender);
    void showActions(QAction *sender);
    void showActivities(QAction *sender);
    // The menus as built for the active pane (the caller owns them).
    QMenu *makeSCMMenu() const;
    QMenu *makeActionsMenu() const;
    QMenu *makeActivitiesMenu() const;
    // Whether `folder` or one of its ancestors holds a ".git" folder; the root "/" counts only
    // as the folder itself.
    static bool isInsideGitFolder(const QString &folder);

    // Where a file lies relative to a working folder: its path without the folder's prefix, or
    // the whole path when it lies elsewhere.
    static QString relativePath(const QString &filePath, const QString &workingDirectory);

    // Seams; each has a real default.
    // Shows a built menu (a blocking popup unless replaced).
    std::function<void(QMenu &menu, const QPoint &globalPosition)> menuPresenter;
    // Opens a folder with an installed Git client; false when none is installed.
    std::function<bool(const QUrl &folder)> gitClientOpener;

private:
    void beginBusy();
    void endBusy();
    // A tool window centred on the main window: `view` becomes a window of its own.
    void openToolWindow(QWidget *view, const QString &title, const QSize &size, const QSize &minimum);
    void openHistoryWindow(const GitRepositoryPtr &repository, const std::optional<QString> &filePath,
                           const QString &title);
    void refreshActivePane();
    // Stages or unstages everything on the Git queue, then reads the status bar again and tells
    // the user with `doneTitle` and `doneMessage`; a failure is reported with `context`.
    void changeWholeIndex(const QString &context, void (GitStatusManager::*change)(const GitRepositoryPtr &),
                          const QString &doneTitle, const QString &doneMessage);
    // Opens a sheet on the active repository; `completion` hears what the sheet reported, and
    // only while the main window still stands.
    using SheetPresenter = std::function<void(const GitRepositoryPtr &repository, QWidget *parentWindow,
                                              std::function<void(bool changed)> completion)>;
    void presentRepositorySheet(const QString &context, SheetPresenter present,
                                std::function<void(bool changed)> completion);
    // A failed operation, reported with its context.
    void reportError(const QString &description, const QString &context);
    void popUp(QMenu *menu, QAction *sender);
    QWidget *window() const;

    MainWindowController &m_window;
    std::unique_ptr<SerialQueue> m_queue;
    int m_busyCount = 0;
    QPointer<GitChangesPanel> m_changesPanel;
    bool m_changesPanelVisible = false;
};
