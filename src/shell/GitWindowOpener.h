#pragma once

#include "git/GitCommit.h"
#include "git/GitFileStatusEntry.h"
#include "git/GitRepository.h"
#include "gitviews/ConflictOperationType.h"
#include "gitviews/DiffView.h"

#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class GitChangesPanel;
class GitRepositoryQueue;
class MainWindowController;
class PaneViewController;
class QWidget;

// Opens the main window's Git windows: the operation sheets (push, pull, fetch, sync, clone,
// reset, merge, rebase), the tool windows (branches, history, blame, stash, tags, reflog,
// submodules, credentials), the Git Changes window and panel, and the diff and history windows
// the panes, the status bar and the Git windows ask for. Each opens on the repository its command
// looked up through the queue and holds it itself; every window opens through
// `presentToolWindow`. Owned by the window's Git commands. GUI thread.
class GitWindowOpener
{
public:
    GitWindowOpener(MainWindowController &window, GitRepositoryQueue &queue);

    // Operation sheets.
    void gitPush();
    void gitPull();
    void gitFetch();
    void gitSync();
    void gitClone();
    // The clone sheet a pane's Git bar asks for outside a repository: `folder` is the
    // destination, and `asking` is read again once a clone arrived.
    void gitCloneInto(const QUrl &folder, PaneViewController *asking);
    void gitReset();
    void gitMerge();
    void gitRebase();

    // Tool windows.
    void showBranches();
    // A merge, rebase, cherry-pick or revert in progress in the active repository, however it
    // was started: the conflict window on it, Continue, and Abort (after asking).
    void resolveConflicts();
    void continueOperation();
    void abortOperation();
    void showHistory();
    // The blame of the active pane's selected file.
    void gitBlame();
    void showStashManager();
    void showTagManager();
    void showReflog();
    void showSubmoduleManager();
    void showCredentialManager();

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

    // Requests of the panes, the status bar and the Git windows.
    void showFileDiffWindow(const QUrl &file, std::optional<DiffView::DiffSourceType> source);
    // Opens the Git Changes window shortly after a diff viewer asked for the commit dialog.
    std::function<void()> commitRequestHandler();
    void showFileHistoryWindow(const QUrl &file);
    void showRepositoryHistoryWindow();
    // The diff of an entry of a Git Changes window, in the repository that window shows.
    void showDiffWindow(const GitFileStatusEntry &entry, const GitRepositoryPtr &repository);
    // A commit of the status bar's list, in the active folder's repository.
    void showCommitDiffWindow(const GitCommit &commit);

    // Where a file lies relative to a working folder: its path without the folder's prefix, or
    // the whole path when it lies elsewhere.
    static QString relativePath(const QString &filePath, const QString &workingDirectory);

private:
    // Asks before aborting `confirmed`, the operation the repository was found in.
    void confirmAbort(ConflictOperationType confirmed);
    // A tool window over the main window, closed with it.
    void openToolWindow(QWidget *view, const QString &title, const QSize &size, const QSize &minimum);
    void openHistoryWindow(const GitRepositoryPtr &repository, const std::optional<QByteArray> &filePath,
                           const QString &title);
    // Opens a sheet on the active repository; `completion` hears what the sheet reported, and
    // only while the main window still stands.
    using SheetPresenter = std::function<void(const GitRepositoryPtr &repository, QWidget *parentWindow,
                                              std::function<void(bool changed)> completion)>;
    void presentRepositorySheet(const QString &context, SheetPresenter present,
                                std::function<void(bool changed)> completion);
    QWidget *window() const;

    MainWindowController &m_window;
    GitRepositoryQueue &m_queue;
    QPointer<GitChangesPanel> m_changesPanel;
    bool m_changesPanelVisible = false;
};
