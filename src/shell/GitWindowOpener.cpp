/*
 * Opens the sheets, windows and panels of the Git commands over the main window. Most commands
 * take the same path: the queue finds and opens the repository in the background, the work given
 * to it reads or changes what is needed there, and the step it returns builds the window on the
 * GUI thread. Windows report back through callbacks that first check a guard on the queue's
 * lifetime object, because they may still be open when the main window is being taken down. A
 * reported change usually ends in reading the active pane again. The Git Changes panel is shared
 * by the whole program.
 */
#include "shell/GitWindowOpener.h"
#include "platform/AlertPresenter.h"
#include "gitviews/OperationInProgress.h"
#include "gitviews/ConflictResolutionView.h"

#include "git/DescribedError.h"
#include "git/GitStatusManager.h"
#include "gitviews/BranchDialog.h"
#include "gitviews/CommitDiffView.h"
#include "gitviews/GitBlameDialog.h"
#include "gitviews/GitChangesPanel.h"
#include "gitviews/GitCloneSheet.h"
#include "gitviews/GitCredentialWindow.h"
#include "gitviews/GitFetchSheet.h"
#include "gitviews/GitMergeSheet.h"
#include "gitviews/GitPullSheet.h"
#include "gitviews/GitPushSheet.h"
#include "gitviews/GitRebaseSheet.h"
#include "gitviews/GitReflogDialog.h"
#include "gitviews/GitResetWindow.h"
#include "gitviews/GitStashWindow.h"
#include "gitviews/GitStatusView.h"
#include "gitviews/GitSubmoduleWindow.h"
#include "gitviews/GitSyncWindow.h"
#include "gitviews/GitTagWindow.h"
#include "gitviews/HistoryView.h"
#include "panes/PaneViewController.h"
#include "platform/NativePath.h"
#include "platform/ui/ToolWindow.h"
#include "shell/GitRepositoryQueue.h"
#include "shell/MainWindowController.h"

#include <QMainWindow>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

using GuiStep = GitRepositoryQueue::GuiStep;
namespace {
const QString &openRepositoryContext = GitRepositoryQueue::openRepositoryContext;
} // namespace

namespace {

// The one floating Git Changes panel of the program, whichever window opened it.
QPointer<GitChangesPanel> &openChangesPanel()
{
    // A guarded pointer: it turns null by itself when the panel is destroyed, so callers need only
    // a null test.
    static QPointer<GitChangesPanel> panel;
    return panel;
}

} // namespace

GitWindowOpener::GitWindowOpener(MainWindowController &window, GitRepositoryQueue &queue)
    : m_window(window)
    , m_queue(queue)
{
}

// The common path of the sheet commands. `context` names the command in failure reports, `present`
// is called on the GUI thread with the opened repository, and `completion` is wrapped so that it
// runs only while the queue still exists. The callers' completions capture this object and rely on
// that wrapping.
void GitWindowOpener::presentRepositorySheet(const QString &context, SheetPresenter present,
                                                   std::function<void(bool changed)> completion)
{
    m_queue.withActiveRepository(context, [this, present = std::move(present),
                                   completion = std::move(completion)](const GitRepositoryPtr &repository) -> GuiStep {
        return [this, repository, present, completion] {
            // Taken in the step and not in the work around it, because the queue's lifetime object
            // belongs to the GUI thread.
            QPointer<QObject> guard(m_queue.lifetime());
            present(repository, window(), [guard, completion](bool changed) {
                if (guard)
                    completion(changed);
            });
        };
    });
}

void GitWindowOpener::gitPush()
{
    // A sheet that reports no change leaves the pane as it is.
    presentRepositorySheet(QStringLiteral("Git push"), &GitPushSheet::present, [this](bool changed) {
        if (changed)
            m_queue.refreshActivePane();
    });
}

void GitWindowOpener::gitPull()
{
    presentRepositorySheet(QStringLiteral("Git pull"), &GitPullSheet::present, [this](bool changed) {
        if (changed)
            m_queue.refreshActivePane();
    });
}

void GitWindowOpener::gitFetch()
{
    presentRepositorySheet(QStringLiteral("Git fetch"), &GitFetchSheet::present, [this](bool changed) {
        if (changed)
            m_queue.refreshActivePane();
    });
}

void GitWindowOpener::gitSync()
{
    // Whatever the dialog reports, the pane is read again.
    presentRepositorySheet(QStringLiteral("Git sync"), &GitSyncWindow::present,
                           [this](bool) { m_queue.refreshActivePane(); });
}

void GitWindowOpener::gitClone()
{
    QPointer<QObject> guard(m_queue.lifetime());
    // Cloning needs no repository, so the sheet opens at once without the queue. The active pane
    // is asked for when the clone is done, so the pane that is active then goes to the new folder.
    GitCloneSheet::present(std::nullopt, window(), [guard, window = &m_window](const std::optional<QString> &folder) {
        if (!guard || !folder)
            return;
        if (PaneViewController *pane = window->activeLocalPane())
            pane->navigate(QUrl::fromLocalFile(*folder));
    });
}

// Clones into a given folder. Here the pane that asked is read again, even if another one is
// active by then, and it stays in its folder instead of entering the clone.
void GitWindowOpener::gitCloneInto(const QUrl &folder, PaneViewController *asking)
{
    QPointer<QObject> guard(m_queue.lifetime());
    // The pane can be closed while the clone runs, independently of the window, so it has a guard
    // of its own.
    QPointer<PaneViewController> pane(asking);
    GitCloneSheet::present(folder.toLocalFile(), window(),
                           [guard, pane](const std::optional<QString> &cloned) {
                                        if (guard && pane && cloned)
                                            pane->refresh();
                                    });
}

void GitWindowOpener::gitReset()
{
    // The reset window takes one more argument than the other sheets. The wrapper leaves it empty
    // and gives the call the shape presentRepositorySheet expects.
    const auto present = [](const GitRepositoryPtr &repository, QWidget *parentWindow,
                            std::function<void(bool)> completion) {
        GitResetWindow::present(repository, std::nullopt, parentWindow, std::move(completion));
    };
    presentRepositorySheet(openRepositoryContext, present, [this](bool changed) {
        if (changed)
            m_window.performAction("refreshPane:", nullptr);
    });
}

void GitWindowOpener::gitMerge()
{
    presentRepositorySheet(openRepositoryContext, &GitMergeSheet::present, [this](bool changed) {
        if (changed)
            m_window.performAction("refreshPane:", nullptr);
    });
}

void GitWindowOpener::gitRebase()
{
    presentRepositorySheet(openRepositoryContext, &GitRebaseSheet::present, [this](bool changed) {
        if (changed)
            m_window.performAction("refreshPane:", nullptr);
    });
}

void GitWindowOpener::showStashManager()
{
    m_queue.withActiveRepository(QStringLiteral("Open stash manager"), [this](const GitRepositoryPtr &repository) -> GuiStep {
        return [this, repository] {
            QPointer<QObject> guard(m_queue.lifetime());
            // The window can report several times while it is open, so the guard is tested at each
            // report and not once at opening.
            GitStashWindow::showWindow(repository, window(), [this, guard] {
                if (guard)
                    m_queue.refreshActivePane();
            });
        };
    });
}

void GitWindowOpener::gitBlame()
{
    const std::optional<QString> folder = m_queue.activeFolder();
    if (!folder)
        return;
    // No null check is needed: activeFolder() has a value only when there is an active local pane.
    const QList<FileItem> selected = m_window.activeLocalPane()->selectionManager().selectedItems();
    // Only the first selected item counts. If it is a folder the message appears, even when files
    // are selected after it.
    if (selected.isEmpty() || selected.first().isDirectory) {
        GitRepositoryQueue::showInformation(QStringLiteral("No File Selected"),
                        QStringLiteral("Please select a file to view its blame information."));
        return;
    }
    // The file's own bytes: a name that is not valid UTF-8 reads as the text of another name.
    const QByteArray filePath = NativePath::fromUrl(selected.first().url());
    // The repository of the folder shown, which holds the selected file.
    m_queue.withRepositoryFrom({*folder}, QStringLiteral("Git blame"), [this, filePath](const GitRepositoryPtr &repository) -> GuiStep {
        return [this, filePath, repository] { GitBlameDialog::showWindow(filePath, repository, window()); };
    });
}

void GitWindowOpener::showGitStatus()
{
    m_queue.withActiveRepository(QStringLiteral("Git status"), [this](const GitRepositoryPtr &repository) -> GuiStep {
        return [this, repository] {
            QPointer<QObject> guard(m_queue.lifetime());
            // The first callback opens the diff of a chosen entry, the second reads the active
            // pane again after a change. The repository is captured with the first one, so
            // switching panes does not redirect the diff.
            GitStatusView::present(
                repository, window(),
                [this, guard, repository](const GitFileStatusEntry &entry) {
                    // The window's own repository, not whatever the panes show by now.
                    if (guard)
                        showDiffWindow(entry, repository);
                },
                [this, guard] {
                    if (guard)
                        m_queue.refreshActivePane();
                });
        };
    });
}

// Creates the panel on first use, hidden and as a child of the main window, and wires its signals
// once. Later calls return the same panel. The result is null when there is neither a panel nor a
// window to put one on.
GitChangesPanel *GitWindowOpener::gitChangesPanel()
{
    if (!m_changesPanel && window()) {
        m_changesPanel = new GitChangesPanel(window());
        m_changesPanel->hide();
        QPointer<QObject> guard(m_queue.lifetime());
        // Makes a slot that sends one fixed action to the window. It holds the guard and the
        // window but not this object, and the name must be a string literal, since only its
        // pointer is kept.
        const auto send = [guard, window = &m_window](const char *action) {
            return [guard, window, action] {
                if (guard)
                    window->performAction(action, nullptr);
            };
        };
        GitChangesPanel *panel = m_changesPanel;
        QObject::connect(panel, &GitChangesPanel::commitRequested, panel, send("showGitStatus:"));
        QObject::connect(panel, &GitChangesPanel::showFullStatusRequested, panel, send("showGitStatus:"));
        // The entry as the panel listed it (its real state) in the panel's own repository.
        QObject::connect(panel, &GitChangesPanel::viewDiffRequested, panel, [this, guard, panel](const GitFileStatusEntry &entry) {
            if (guard)
                showDiffWindow(entry, panel->repository());
        });
        // The program's pointer is emptied only if it still names this panel, since another window
        // may have registered its own. That part needs no guard; the flag is a member of this
        // object and does.
        QObject::connect(panel, &GitChangesPanel::closing, panel, [this, guard, panel] {
            if (openChangesPanel() == panel)
                openChangesPanel() = nullptr;
            if (guard)
                m_changesPanelVisible = false;
        });
    }
    return m_changesPanel;
}

// The flag belongs to this window while the panel belongs to the program. If another window's
// panel is open and the flag here is still false, the first call raises that panel and the second
// closes it.
void GitWindowOpener::toggleGitChangesPanel()
{
    const bool wasVisible = m_changesPanelVisible;
    m_changesPanelVisible = !m_changesPanelVisible;
    if (!wasVisible) {
        showGitChangesPanel();
        return;
    }
    // The pointer is copied before the shared one is emptied. The panel is thus already
    // unregistered when it closes, and a closing handler finds nothing left to clear.
    if (QPointer<GitChangesPanel> open = openChangesPanel()) {
        openChangesPanel() = nullptr;
        m_changesPanelVisible = false;
        open->closePanelWindow();
    }
}

// A visible panel is reused whichever window opened it: it comes to the front and changes over to
// the repository of this window's active folder. Otherwise this window's own panel is shown and
// becomes the program's open one.
void GitWindowOpener::showGitChangesPanel()
{
    if (!window())
        return;
    if (GitChangesPanel *open = openChangesPanel(); open && open->isPanelWindowVisible()) {
        open->panelWindow()->raise();
        open->panelWindow()->activateWindow();
        refreshGitChangesPanel(open);
        return;
    }
    GitChangesPanel *panel = gitChangesPanel();
    // With a folder this only queues the reading, so the panel appears first and its list is
    // filled when the background step arrives.
    refreshGitChangesPanel(panel);
    panel->showPanelWindow(window());
    openChangesPanel() = panel;
}

void GitWindowOpener::refreshGitChangesPanel(GitChangesPanel *panel)
{
    // The panel may be destroyed before the background step runs, which then does nothing.
    QPointer<GitChangesPanel> target(panel);
    const std::optional<QString> folder = m_queue.activeFolder();
    // Without a local folder there is nothing to look up, so the panel is emptied at once on the
    // GUI thread.
    if (!folder) {
        panel->setRepository(nullptr);
        panel->refreshStatus();
        return;
    }
    // No alert: a folder outside a repository shows an empty list.
    m_queue.runInBackground([target, folder]() -> GuiStep {
        // Stays null when no repository is found and also when opening throws. The step hands it
        // on in both cases, so the entries of the previous folder do not stay in the list.
        GitRepositoryPtr repository;
        if (const std::optional<RepositoryInfo> info = GitRepository::discover(*folder)) {
            try {
                repository = GitRepository::open(info->rootPath);
            } catch (const std::exception &) {
            }
        }
        return [target, repository] {
            if (!target)
                return;
            target->setRepository(repository);
            target->refreshStatus();
        };
    });
}

void GitWindowOpener::showSubmoduleManager()
{
    m_queue.withActiveRepository(openRepositoryContext, [this](const GitRepositoryPtr &repository) -> GuiStep {
        return [this, repository] {
            // The callback sends the window an action by name. The window object still stands
            // while its Git parts are taken down, so testing the window alone would not be enough.
            QPointer<QObject> guard(m_queue.lifetime());
            GitSubmoduleWindow::showWindow(repository, window(), [guard, window = &m_window] {
                if (guard)
                    window->performAction("refreshPane:", nullptr);
            });
        };
    });
}

void GitWindowOpener::showCredentialManager()
{
    // Credentials belong to no repository: no folder is needed.
    GitCredentialWindow::showWindow(window());
}

void GitWindowOpener::showReflog()
{
    // Opened like the submodule manager: repository from the queue, window in the step, and a
    // guarded refresh of the pane as the callback.
    m_queue.withActiveRepository(openRepositoryContext, [this](const GitRepositoryPtr &repository) -> GuiStep {
        return [this, repository] {
            QPointer<QObject> guard(m_queue.lifetime());
            GitReflogDialog::showWindow(repository, window(), [guard, window = &m_window] {
                if (guard)
                    window->performAction("refreshPane:", nullptr);
            });
        };
    });
}

void GitWindowOpener::showTagManager()
{
    m_queue.withActiveRepository(QStringLiteral("Open tag manager"), [this](const GitRepositoryPtr &repository) -> GuiStep {
        return [this, repository] {
            QPointer<QObject> guard(m_queue.lifetime());
            GitTagWindow::showWindow(repository, window(), [this, guard] {
                if (guard)
                    m_queue.refreshActivePane();
            });
        };
    });
}

namespace {

const QString noOperationTitle = QStringLiteral("No Merge or Rebase in Progress");
const QString noOperationText = QStringLiteral("The repository is not in the middle of a merge, rebase, cherry-pick or revert.");

// The operation the repository is in the middle of, or empty. A state that cannot be read also
// gives empty, so the callers then show the same message as for a repository at rest. They call it
// on the Git queue, inside their work.
std::optional<ConflictOperationType> operationOf(const GitRepository &repository)
{
    try {
        return OperationInProgress::typeOf(repository.repositoryState());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

void GitWindowOpener::resolveConflicts()
{
    m_queue.withActiveRepository(QStringLiteral("Resolve conflicts"), [this](const GitRepositoryPtr &repository) -> GuiStep {
        const std::optional<ConflictOperationType> type = operationOf(*repository);
        if (!type)
            return [] { GitRepositoryQueue::showInformation(noOperationTitle, noOperationText); };
        // The type was read in the background; the step only opens the view with it.
        return [this, repository, type] {
            QPointer<QObject> guard(m_queue.lifetime());
            const auto refresh = [this, guard] {
                if (guard)
                    m_queue.refreshActivePane();
            };
            // The view takes two callbacks, and both lead to the same reading of the pane.
            ConflictResolutionView::open(repository, *type, window(), refresh, refresh);
        };
    });
}

// Continues the operation on the Git queue and tells the outcome on the GUI thread: finished and
// paused give a message, failed gives an error report, and remaining conflicts open the conflict
// view.
void GitWindowOpener::continueOperation()
{
    m_queue.withActiveRepository(QStringLiteral("Continue"), [this](const GitRepositoryPtr &repository) -> GuiStep {
        // Read before continuing, because the messages still need the operation's name after it
        // has finished and the repository's state no longer tells it.
        const std::optional<ConflictOperationType> type = operationOf(*repository);
        if (!type)
            return [] { GitRepositoryQueue::showInformation(noOperationTitle, noOperationText); };
        const OperationInProgress::Outcome outcome = OperationInProgress::continueOperation(*type, repository);
        return [this, repository, type, outcome] {
            using Kind = OperationInProgress::Outcome::Kind;
            // Comes before the switch so that the pane is read again after every outcome, a
            // failure included.
            m_queue.refreshActivePane();
            switch (outcome.kind) {
            case Kind::completed:
                GitRepositoryQueue::showInformation(OperationInProgress::activeWord(*type) + QStringLiteral(" Finished"),
                                                    outcome.text);
                break;
            case Kind::paused:
                GitRepositoryQueue::showInformation(QStringLiteral("Rebase Paused"), outcome.text);
                break;
            case Kind::failed:
                m_queue.reportError(outcome.text, QStringLiteral("Continue"));
                break;
            case Kind::conflicts: {
                // What is left to settle opens where it can be settled.
                QPointer<QObject> guard(m_queue.lifetime());
                const auto refresh = [this, guard] {
                    if (guard)
                        m_queue.refreshActivePane();
                };
                ConflictResolutionView::open(repository, *type, window(), refresh, refresh);
                break;
            }
            }
        };
    });
}

void GitWindowOpener::abortOperation()
{
    // The alert names the operation the repository is in, read first; the abort then acts on
    // that operation only.
    m_queue.withActiveRepository(QStringLiteral("Abort"), [this](const GitRepositoryPtr &repository) -> GuiStep {
        // This first pass changes nothing. It only finds out what to ask about, and the abort
        // itself is a second pass started by the answer.
        const std::optional<ConflictOperationType> type = operationOf(*repository);
        if (!type)
            return [] { GitRepositoryQueue::showInformation(noOperationTitle, noOperationText); };
        return [this, confirmed = *type] { confirmAbort(confirmed); };
    });
}

// Asks, and on Abort opens the repository afresh and reads its state again, because the alert can
// stay open while the operation is finished or replaced elsewhere. The abort goes ahead only if
// the operation is still of the confirmed kind.
void GitWindowOpener::confirmAbort(ConflictOperationType confirmed)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Abort Operation");
    alert.message = QStringLiteral("Are you sure you want to abort the current ") +
                    ConflictResolutionView::alertWord(confirmed) +
                    QStringLiteral("? All conflict resolution progress will be lost.");
    // The order matters: the callback aborts on index 0, and the default button below is index 1,
    // Cancel. A change here has to be carried into both.
    alert.buttons = {QStringLiteral("Abort"), QStringLiteral("Cancel")};
    // Return never confirms a loss.
    alert.defaultButton = 1;
    alert.parentWindow = window();
    QPointer<QObject> guard(m_queue.lifetime());
    AlertPresenter::shared().present(alert, [this, guard, confirmed](const AlertPresenter::Response &response) {
        if (!guard || response.buttonIndex != 0)
            return;
        m_queue.withActiveRepository(QStringLiteral("Abort"), [this, confirmed](const GitRepositoryPtr &repository) -> GuiStep {
            const std::optional<ConflictOperationType> type = operationOf(*repository);
            if (!type)
                return [] { GitRepositoryQueue::showInformation(noOperationTitle, noOperationText); };
            // For example, a merge was confirmed but a rebase is in progress by now: nothing is
            // touched, and the message names the rebase.
            if (*type != confirmed) {
                return [type] {
                    GitRepositoryQueue::showInformation(
                        QStringLiteral("Nothing Aborted"),
                        QStringLiteral("The repository is no longer in the operation you confirmed: it is now ") +
                            ConflictResolutionView::alertWord(*type) + QStringLiteral("."));
                };
            }
            // Holds the error text, or nothing after success. The step reads the pane again either
            // way and reports afterwards.
            const std::optional<QString> failure = OperationInProgress::abortOperation(*type, repository);
            return [this, failure] {
                m_queue.refreshActivePane();
                if (failure)
                    m_queue.reportError(*failure, QStringLiteral("Abort"));
            };
        });
    });
}

// The common frame of the diff, history and branch windows. `view` comes without a parent and is
// handed to presentToolWindow together with the main window as its opener.
void GitWindowOpener::openToolWindow(QWidget *view, const QString &title, const QSize &size,
                                           const QSize &minimum)
{
    ToolWindowFrame frame;
    frame.title = title;
    frame.size = size;
    frame.minimum = minimum;
    // Windows of their own: a diff opened from the Git Changes window, the history and the
    // branches take input beside it and beside each other, whatever alert one of them shows.
    frame.closesWithOpener = true;
    presentToolWindow(view, window(), frame);
}

// Shows the history of one file, or of the whole repository when `filePath` is empty. Repository
// and path are set before loadCommits(), which comes last, when the window is already up.
void GitWindowOpener::openHistoryWindow(const GitRepositoryPtr &repository,
                                              const std::optional<QByteArray> &filePath, const QString &title)
{
    auto *history = new HistoryView;
    history->setRepository(repository);
    history->setFilePath(filePath);
    openToolWindow(history, title, {1100, 700}, {660, 420});
    history->loadCommits();
}

void GitWindowOpener::showBranches()
{
    m_queue.withActiveRepository(openRepositoryContext, [this](const GitRepositoryPtr &repository) -> GuiStep {
        return [this, repository] {
            auto *branches = new BranchDialog;
            branches->setRepository(repository);
            openToolWindow(branches, QStringLiteral("Branches"), {750, 500}, {450, 300});
        };
    });
}

void GitWindowOpener::showHistory()
{
    m_queue.withActiveRepository(openRepositoryContext, [this](const GitRepositoryPtr &repository) -> GuiStep {
        return [this, repository] { openHistoryWindow(repository, std::nullopt, QStringLiteral("Git History")); };
    });
}

// With the working folder "/home/a/repo", the file "/home/a/repo/src/x.c" becomes "src/x.c".
// "/home/a/repo2/x.c" comes back unchanged, because the prefix compared is "/home/a/repo/" with
// its slash. A path that is already relative is returned as it is.
QString GitWindowOpener::relativePath(const QString &filePath, const QString &workingDirectory)
{
    // Only the leading working folder goes, and only as a whole folder name.
    const QString prefix = workingDirectory.endsWith(QLatin1Char('/')) ? workingDirectory
                                                                       : workingDirectory + QLatin1Char('/');
    if (filePath.startsWith(QLatin1Char('/')) && filePath.startsWith(prefix))
        return filePath.mid(prefix.size());
    return filePath;
}

// Opens the diff of a file picked in a pane. Without `source` the viewer chooses by the file's
// state and offers no staging; with it the viewer opens on that side for staging or unstaging
// hunks.
void GitWindowOpener::showFileDiffWindow(const QUrl &file, std::optional<DiffView::DiffSourceType> source)
{
    const QString context = QStringLiteral("View diff");
    // The exact bytes go to Git and the decoded text to Qt's file functions, since a name that is
    // not valid UTF-8 would not survive the way through text.
    const QByteArray nativePath = NativePath::fromUrl(file);
    const QString filePath = QFile::decodeName(nativePath);
    // The file's own repository first, else the one of the folder shown.
    QStringList starts{QFileInfo(filePath).isDir() ? filePath : QFileInfo(filePath).absolutePath()};
    if (const std::optional<QString> folder = m_queue.activeFolder())
        starts.append(*folder);
    m_queue.withRepositoryFrom(starts, context, [this, nativePath, filePath, source, context](const GitRepositoryPtr &repository) -> GuiStep {
        QString workingDirectory;
        try {
            workingDirectory = repository->workingDirectory();
        } catch (const std::exception &error) {
            // Turned into text here because the exception ends with this block, while the step
            // that reports it runs later on the GUI thread.
            const QString description = describeError(error);
            return [this, description, context] { m_queue.reportError(description, context); };
        }
        // The file's real state decides which diff shows: a file with staged changes only shows
        // those. A file without changes keeps an unmodified entry ("No changes found").
        GitFileStatusEntry entry;
        // Relative to the working folder: "/home/a/repo/src/x.c" in "/home/a/repo" becomes
        // "src/x.c". If no relative path comes back, the full one is kept.
        entry.nativePath = GitStatusManager::relativeNativePath(QFile::encodeName(workingDirectory), nativePath)
                               .value_or(nativePath);
        entry.path = QFile::decodeName(entry.nativePath);
        // A failing status query is not reported: the entry built above stays, and the viewer
        // opens with it.
        try {
            if (const std::optional<GitFileStatusEntry> found = GitStatusManager::shared().fileStatus(nativePath, *repository))
                entry = *found;
        } catch (const std::exception &) {
        }
        // Set last, because a found entry replaces the whole structure, its URL included. The path
        // is joined as bytes to keep the exact name.
        entry.url = NativePath::toUrl(QFile::encodeName(workingDirectory) + '/' + entry.exactPath());
        return [this, repository, entry, source] {
            auto *diff = new DiffView;
            diff->setRepository(repository);
            diff->clearDiff();
            QString prefix = QStringLiteral("Diff");
            if (!source) {
                // "View Diff" only shows; staging is what the hunk commands open the viewer for.
                diff->setShowStagingControls(false);
                diff->showDiff(entry);
            } else {
                // With the lifetime object as context, the connection ends with the queue even if
                // the viewer stays open.
                QObject::connect(diff, &DiffView::commitRequested, m_queue.lifetime(), commitRequestHandler());
                diff->showDiffFromSource(entry, *source);
                // Only the title depends on this: the working tree is where hunks are staged from,
                // and the other source is where they are taken back.
                prefix = *source == DiffView::DiffSourceType::workingTree ? QStringLiteral("Stage Hunks")
                                                                                     : QStringLiteral("Unstage Hunks");
            }
            openToolWindow(diff, prefix + QStringLiteral(": ") + NativePath::visibleName(entry.exactPath()), {900, 600},
                           {540, 360});
        };
    });
}

// Returns the slot that opens the Git status window 100 ms after the viewer asks for a commit, so
// the request has returned to the viewer by then. It holds no pointer to this object.
std::function<void()> GitWindowOpener::commitRequestHandler()
{
    QPointer<QObject> guard(m_queue.lifetime());
    return [guard, window = &m_window] {
        // The guard is also the timer's context, so a queue that goes during the wait takes the
        // pending call with it.
        QTimer::singleShot(100, guard, [guard, window] {
            if (guard)
                window->performAction("showGitStatus:", nullptr);
        });
    };
}

// Opens the diff of an entry picked in the status window or the Git Changes panel. A panel without
// a repository passes null, and then nothing happens.
void GitWindowOpener::showDiffWindow(const GitFileStatusEntry &entry, const GitRepositoryPtr &repository)
{
    if (!repository)
        return;
    const QString context = QStringLiteral("View diff");
    // The repository the Git Changes window shows, whatever folder the panes show now.
    m_queue.runInBackground([this, entry, repository, context]() -> GuiStep {
        QString workingDirectory;
        try {
            workingDirectory = repository->workingDirectory();
        } catch (const std::exception &error) {
            const QString description = describeError(error);
            return [this, description, context] { m_queue.reportError(description, context); };
        }
        // The entry keeps the state it was listed with. Only its URL is built again, from the
        // working folder of the repository passed in.
        GitFileStatusEntry rebuilt = entry;
        rebuilt.url = NativePath::toUrl(QFile::encodeName(workingDirectory) + '/' + entry.exactPath());
        return [this, repository, rebuilt] {
            // A file chosen among the changes can be staged from its diff, and committed.
            auto *diff = new DiffView;
            diff->setRepository(repository);
            // Connected before the diff is shown, so no request from the viewer can be missed.
            QObject::connect(diff, &DiffView::commitRequested, m_queue.lifetime(), commitRequestHandler());
            diff->showDiff(rebuilt);
            openToolWindow(diff, QStringLiteral("Diff: ") + NativePath::visibleName(rebuilt.exactPath()), {900, 600},
                           {540, 360});
        };
    });
}

void GitWindowOpener::showFileHistoryWindow(const QUrl &file)
{
    // The file's own bytes: a name that is not valid UTF-8 reads as the text of another name.
    const QByteArray filePath = NativePath::fromUrl(file);
    // The search starts in a folder itself but in the parent of a file. A path that no longer
    // exists is not a folder either, so a deleted file is looked up from its parent.
    const QFileInfo info(QFile::decodeName(filePath));
    const QString title = QStringLiteral("Git History: ") + NativePath::visibleName(NativePath::fileName(filePath));
    m_queue.withRepositoryFrom({info.isDir() ? info.filePath() : info.absolutePath()}, QStringLiteral("View history"),
                       [this, filePath, title](const GitRepositoryPtr &repository) -> GuiStep {
                           return [this, repository, filePath, title] { openHistoryWindow(repository, filePath, title); };
                       });
}

void GitWindowOpener::showRepositoryHistoryWindow()
{
    m_queue.withActiveRepository(QStringLiteral("View repository history"), [this](const GitRepositoryPtr &repository) -> GuiStep {
        // Used for the window title only. When the working folder cannot be read, the Git
        // directory stands in for it, without a trailing slash: "/srv/repo.git/" gives the name
        // "repo.git".
        QString root;
        try {
            root = repository->workingDirectory();
        } catch (const std::exception &) {
            root = QDir::cleanPath(repository->gitDirectory());
        }
        return [this, repository, root] {
            openHistoryWindow(repository, std::nullopt, QStringLiteral("Git History: ") + QFileInfo(root).fileName());
        };
    });
}

void GitWindowOpener::showCommitDiffWindow(const GitCommit &commit)
{
    const std::optional<QString> folder = m_queue.activeFolder();
    // Tested here because withActiveRepository() stays silent without a folder, whereas this
    // command answers with the alert.
    if (!folder) {
        m_queue.showNotAGitRepositoryAlert();
        return;
    }
    m_queue.withRepositoryFrom({*folder}, QStringLiteral("View commit"), [this, commit](const GitRepositoryPtr &repository) -> GuiStep {
        return [this, commit, repository] {
            CommitDiffView::openWindow(commit, repository, CommitDiffView::WindowKind::statusBar,
                                       window());
        };
    });
}

// Can be null, which the panel methods test before they build or show anything. Steps call it when
// they run and not when the command was given.
QWidget *GitWindowOpener::window() const
{
    return m_window.window();
}
