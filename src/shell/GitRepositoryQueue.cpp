/*
 * Runs a main window's Git commands: staging or unstaging everything, stashing, popping a stash
 * and switching branches. A command finds the repository from the active pane's folder, does its
 * git work on one serial queue and returns a GuiStep, a closure that then runs on the GUI thread
 * to show alerts, refresh the pane or start further work. Finished work is posted against the
 * object returned by lifetime(), so its step is dropped once that object has gone. Code on the
 * queue may copy `this` into a step, but must not use it there.
 */
#include "shell/GitRepositoryQueue.h"

#include "panes/PaneGitSupport.h"

#include "git/DescribedError.h"
#include "git/GitError.h"
#include "git/GitOperationsManager.h"
#include "git/GitStatusManager.h"
#include "gitviews/CheckoutRestoreOffer.h"
#include "gitviews/GitViewWorkQueue.h"
#include "gitviews/SubmoduleAddQuestion.h"
#include "logging/ErrorAlertHelper.h"
#include "panes/PaneViewController.h"
#include "platform/AlertPresenter.h"
#include "platform/HandBack.h"
#include "platform/PlatformError.h"
#include "platform/SerialQueue.h"
#include "shell/MainWindowController.h"
#include "shell/StatusBarController.h"

#include <QMainWindow>
#include <QPointer>
#include <QProgressDialog>

#include <atomic>
#include <QTimer>

namespace {

// Failures passed to reportError share this domain and the code 1, so only the description and the
// context tell them apart.
const QString gitErrorDomain = QStringLiteral("GitErrorDomain");

// How long a transient status message stays.
constexpr int transientMessageMilliseconds = 2000;

} // namespace

// The submodule question gets a work queue of its own, so its work does not line up behind the
// commands waiting on m_serial.
GitRepositoryQueue::GitRepositoryQueue(MainWindowController &window)
    : m_window(window)
    , m_serial(std::make_shared<SerialQueue>(QStringLiteral("com.velmora.mainwindow.git")))
    , m_questionWork(std::make_unique<GitViewWorkQueue>(QStringLiteral("com.velmora.mainwindow.git.submodule")))
{
}

// The order matters: the lifetime object goes first, so that every guard made from it is null
// before the queues are released, and a step finishing during the teardown finds nobody to answer.
GitRepositoryQueue::~GitRepositoryQueue()
{
    m_lifetime.reset();
    // A step still running (a hook or a filter that does not end) must not hold the closing
    // window, nor the program: it finishes on its own, its answer dropped, and Quit ends every
    // git run. The steps' background work holds values and the repository only, never the window.
    SerialQueue::letGo(std::move(m_serial));
    m_questionWork.reset();
}

// Shows an alert with a single OK button and runs `then`, which may be empty, after the answer.
// The callback is not tied to any object's lifetime, so a caller whose `then` uses the Git
// commands object has to capture a guard and test it, as stashChanges and popStash do.
void GitRepositoryQueue::showAlert(AlertPresenter::Style style, const QString &title, const QString &text,
                                   std::function<void()> then)
{
    AlertPresenter::Alert alert;
    alert.style = style;
    alert.title = title;
    alert.message = text;
    alert.buttons = {QStringLiteral("OK")};
    AlertPresenter::shared().present(alert, [then](const AlertPresenter::Response &) {
        if (then)
            then();
    });
}

void GitRepositoryQueue::showInformation(const QString &title, const QString &text, std::function<void()> then)
{
    showAlert(AlertPresenter::Style::Informational, title, text, std::move(then));
}

// Counts the jobs under way, so that overlapping ones share a single busy cursor. With two jobs
// queued the count goes 0, 1, 2 and the cursor is set only on the first step; as they end it goes
// 2, 1, 0 and the cursor is restored only on the last.
void GitRepositoryQueue::beginBusy()
{
    if (m_busyCount++ == 0 && window())
        window()->setCursor(Qt::BusyCursor);
}

void GitRepositoryQueue::endBusy()
{
    // The test for a positive count keeps an unmatched call from driving it below zero, after
    // which the next beginBusy would no longer see 0 and would not set the cursor.
    if (m_busyCount > 0 && --m_busyCount == 0 && window())
        window()->unsetCursor();
}

// Call it on the GUI thread, since it changes the cursor at once. The busy state covers the wait
// in the queue as well as the work itself. `work` runs on the queue's thread and returns what is
// to happen afterwards on the GUI thread; an empty step means there is nothing more to do.
void GitRepositoryQueue::runInBackground(std::function<GuiStep()> work)
{
    beginBusy();
    // In order on the window's own queue; the step is dropped with the window, and the commands
    // object goes with it.
    const QPointer<QObject> guard(lifetime());
    m_serial->async([this, guard, work = std::move(work)] {
        GuiStep step;
        try {
            step = work();
        } catch (const std::exception &error) {
            // The text is taken while the exception is still alive, because the step runs after
            // the catch block has ended. This is the last resort for work that lets an exception
            // through: it is reported under the general context, so commands that want their own
            // name in the alert catch their errors themselves.
            const QString description = describeError(error);
            step = [this, description] { reportError(description, openRepositoryContext); };
        }
        // Busy ends before the step runs, so an alert opened by the step does not appear under a
        // busy cursor, and a step that queues another job starts a count of its own.
        HandBack::post(guard, [this](const GuiStep &step) {
            endBusy();
            if (step)
                step();
        }, std::move(step));
    });
}

// Gives no value when there is no active local pane, when the pane has no directory yet, or when
// its directory is not a local file URL. Callers decide what that means: withActiveRepository does
// nothing, while quickSwitchBranch shows an alert.
std::optional<QString> GitRepositoryQueue::activeFolder() const
{
    const PaneViewController *pane = m_window.activeLocalPane();
    if (!pane || !pane->currentDirectory() || !pane->currentDirectory()->isLocalFile())
        return std::nullopt;
    return pane->currentDirectory()->toLocalFile();
}

void GitRepositoryQueue::withActiveRepository(const QString &context, RepositoryWork work)
{
    const std::optional<QString> folder = activeFolder();
    if (!folder)
        return;
    withRepositoryFrom({*folder}, context, std::move(work));
}

// Tries the starting folders in order and opens the repository of the first one that lies inside
// any. With two starts of which only the second is in a repository, the second is used. Discovery,
// opening and `work` all run on the queue as one job, so no other job of this queue comes between
// them.
void GitRepositoryQueue::withRepositoryFrom(const QStringList &starts, const QString &context, RepositoryWork work)
{
    if (starts.isEmpty())
        return;
    runInBackground([this, starts, context, work = std::move(work)]() -> GuiStep {
        std::optional<RepositoryInfo> info;
        for (const QString &start : starts) {
            if ((info = GitRepository::discover(start)))
                break;
        }
        if (!info)
            return [this] { showNotAGitRepositoryAlert(); };
        GitRepositoryPtr repository;
        try {
            repository = GitRepository::open(info->rootPath);
        } catch (const std::exception &error) {
            // Opening is caught apart from discovery so that the alert names the command the user
            // chose, not the general context used by runInBackground.
            const QString description = describeError(error);
            return [this, description, context] { reportError(description, context); };
        }
        return work ? work(repository) : GuiStep();
    });
}

void GitRepositoryQueue::showNotAGitRepositoryAlert()
{
    showInformation(QStringLiteral("Not a Git Repository"),
                    QStringLiteral("The current directory is not part of a Git repository."));
}

void GitRepositoryQueue::reportError(const QString &description, const QString &context)
{
    ErrorAlertHelper::shared().handleError(PlatformError::generic(gitErrorDomain, 1, description), context, window());
}

QWidget *GitRepositoryQueue::window() const
{
    return m_window.window();
}

// Brings the window up to date after a command has changed the repository. The status bar is
// updated even when no local pane is active. It works on the pane that is active now, which may be
// another one than when the command began.
void GitRepositoryQueue::refreshActivePane()
{
    if (PaneViewController *pane = m_window.activeLocalPane()) {
        // Search results stay: listing the folder again would replace them. The badges are read
        // afresh all the same.
        if (!pane->isSearchActive())
            pane->refresh();
        else if (PaneGitSupport *git = pane->gitSupport())
            git->folderContentsChanged();
    }
    m_window.updateGitStatusBar();
}

// Stages or unstages the whole tree, as chosen by the member pointer `change`, which receives the
// repository and a function to ask whether to stop. When a nested repository stands in the way and
// the user adds it as a submodule, the same call starts over with a new progress window and a new
// cancel flag, so a second nested repository leads to a second question.
void GitRepositoryQueue::changeWholeIndex(const QString &context,
                                          void (GitStatusManager::*change)(const GitRepositoryPtr &, const std::function<bool()> &),
                                          const QString &doneTitle, const QString &doneMessage)
{
    // A whole tree can take a while (100,000 new files): a progress window with Cancel appears
    // when the run is not over within a moment. Cancel ends git, which leaves the index as it was.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // A range of 0 to 0 shows activity without a measured end. The number of files is not known
    // here, so the steps below close the window themselves when git is done.
    auto *dialog = new QProgressDialog(context + QStringLiteral("\u2026"), QStringLiteral("Cancel"), 0, 0, window());
    dialog->setWindowTitle(doneTitle);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(800);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    // The flag is shared and atomic because the GUI thread sets it while the queue's thread polls
    // it, and the run may still ask for it after the window has been deleted.
    QObject::connect(dialog, &QProgressDialog::canceled, dialog, [cancelled] { *cancelled = true; });
    // Made here and read only in the steps that run on the GUI thread.
    const auto progress = std::make_shared<QPointer<QProgressDialog>>(dialog);
    withActiveRepository(context, [this, context, change, doneTitle, doneMessage, cancelled, progress](
                                      const GitRepositoryPtr &repository) -> GuiStep {
        // The pointer is tested because the progress window is a child of the main window and may
        // have been destroyed with it. Each outcome calls this before it shows anything else, so
        // that no alert opens beneath a modal progress window.
        const auto close = [progress] {
            if (*progress)
                (*progress)->deleteLater();
        };
        try {
            (GitStatusManager::shared().*change)(repository, [cancelled] { return cancelled->load(); });
        } catch (const GitError &error) {
            // A cancelled run was the user's own wish, so it ends without an alert.
            if (error.kind() == GitError::Case::operationCancelled)
                return [this, close] {
                    close();
                    m_window.updateGitStatusBar();
                };
            // A folder that is a repository of its own: the index is as it was, and the user is
            // asked; once it is a submodule the rest of the tree is staged by the same command.
            if (const std::optional<SubmoduleAddQuestion::Folder> nested = SubmoduleAddQuestion::folderOf(error, *repository))
                return [this, close, repository, folder = *nested, context, change, doneTitle, doneMessage] {
                    close();
                    m_window.updateGitStatusBar();
                    if (QWidget *over = window())
                        askToAddSubmodule(over, repository, folder,
                                          [this, context, change, doneTitle, doneMessage] {
                                              changeWholeIndex(context, change, doneTitle, doneMessage);
                                          });
                };
            const QString description = describeError(error);
            return [this, description, context, close] {
                close();
                reportError(description, context);
            };
        } catch (const std::exception &error) {
            const QString description = describeError(error);
            return [this, description, context, close] {
                close();
                reportError(description, context);
            };
        }
        return [this, doneTitle, doneMessage, close] {
            close();
            m_window.updateGitStatusBar();
            showInformation(doneTitle, doneMessage);
        };
    });
}

// Offers to turn the nested repository that stopped a staging run into a submodule. After it has
// been added, the pane is refreshed first and `added` runs next, which is where changeWholeIndex
// repeats its run.
void GitRepositoryQueue::askToAddSubmodule(QWidget *over, const GitRepositoryPtr &repository,
                                           const SubmoduleAddQuestion::Folder &folder, std::function<void()> added)
{
    // The window's Git parts may go before the window the question is shown over.
    const QPointer<QObject> guard(lifetime());
    SubmoduleAddQuestion::ask(over, *m_questionWork, repository, folder, [this, guard, added = std::move(added)] {
        if (!guard)
            return;
        refreshActivePane();
        added();
    });
}

// The same question for a caller that knows only the path relative to the repository, not a folder
// taken from a git error.
void GitRepositoryQueue::askToAddSubmodule(QWidget *over, const GitRepositoryPtr &repository,
                                           const QByteArray &relativePath, std::function<void()> added)
{
    const QPointer<QObject> guard(lifetime());
    SubmoduleAddQuestion::askAbout(over, *m_questionWork, repository, relativePath, [this, guard, added = std::move(added)] {
        if (!guard)
            return;
        refreshActivePane();
        added();
    });
}

void GitRepositoryQueue::stageAll()
{
    changeWholeIndex(QStringLiteral("Stage all changes"), &GitStatusManager::stageAll, QStringLiteral("Stage All"),
                     QStringLiteral("All changes have been staged."));
}

void GitRepositoryQueue::unstageAll()
{
    changeWholeIndex(QStringLiteral("Unstage all changes"), &GitStatusManager::unstageAll,
                     QStringLiteral("Unstage All"), QStringLiteral("All changes have been unstaged."));
}

// Stashes the local changes and names the new entry in an alert. The pane is refreshed only after
// that alert is answered, so the guard is needed: the commands object may be gone by then.
void GitRepositoryQueue::stashChanges()
{
    const QString context = QStringLiteral("Stash changes");
    withActiveRepository(context, [this, context](const GitRepositoryPtr &repository) -> GuiStep {
        GitStash stash;
        try {
            // Untracked files stay where they are.
            stash = GitOperationsManager().createStash(repository, std::nullopt, false);
        } catch (const GitError &error) {
            // Having nothing to stash is an ordinary outcome, so it gets a plain notice instead of
            // the error alert.
            if (error.kind() == GitError::Case::nothingToStash) {
                return [] {
                    showInformation(QStringLiteral("Nothing to Stash"),
                                    QStringLiteral("There are no local changes to stash."));
                };
            }
            const QString description = describeError(error);
            return [this, description, context] { reportError(description, context); };
        } catch (const std::exception &error) {
            const QString description = describeError(error);
            return [this, description, context] { reportError(description, context); };
        }
        return [this, stash] {
            QPointer<QObject> guard(lifetime());
            // The message is inserted last, so a percent sign in it is not taken for a
            // placeholder. An index of 0 gives "stash@{0}" on the first line and the message on
            // the second.
            showInformation(QStringLiteral("Changes Stashed"),
                            QStringLiteral("Created: stash@{%1}\n%2").arg(stash.index).arg(stash.message),
                            [this, guard] {
                                if (guard)
                                    refreshActivePane();
                            });
        };
    });
}

// Applies and removes the first stash in the list. The list is read and the stash popped in one
// job, so another command of this window cannot change the list in between.
void GitRepositoryQueue::popStash()
{
    const QString context = QStringLiteral("Pop stash");
    withActiveRepository(context, [this, context](const GitRepositoryPtr &repository) -> GuiStep {
        const GitOperationsManager operations;
        StashApplyResult result;
        try {
            const QList<GitStash> stashes = operations.listStashes(repository);
            if (stashes.isEmpty()) {
                return [] {
                    showInformation(QStringLiteral("No Stashes"), QStringLiteral("There are no stashes to pop."));
                };
            }
            // By its commit: a stash made meanwhile elsewhere does not take its place.
            result = operations.popStash(stashes.first(), repository);
        } catch (const GitError &error) {
            // The stash was applied with conflicts (and stays in the list, as git keeps it).
            if (error.kind() == GitError::Case::stashConflicts) {
                // Conflicts arrive as an exception, but the files have been changed all the same.
                // Turning them into a result sends them through the same final step as a success,
                // which refreshes the pane; three files in the error give "3 file(s)" in the
                // warning.
                result.kind = StashApplyResult::Kind::conflicts;
                result.files = error.files();
            } else {
                const QString description = describeError(error);
                return [this, description, context] { reportError(description, context); };
            }
        } catch (const std::exception &error) {
            const QString description = describeError(error);
            return [this, description, context] { reportError(description, context); };
        }
        return [this, result] {
            QPointer<QObject> guard(lifetime());
            const auto refresh = [this, guard] {
                if (guard)
                    refreshActivePane();
            };
            if (result.kind == StashApplyResult::Kind::conflicts) {
                showAlert(AlertPresenter::Style::Warning, QStringLiteral("Conflicts Detected"),
                            QStringLiteral("The stash was applied but caused conflicts in %1 file(s).")
                                .arg(result.files.size()),
                            refresh);
            } else {
                showInformation(QStringLiteral("Stash Popped"),
                                QStringLiteral("The most recent stash has been applied and removed."), refresh);
            }
        };
    });
}

// Switches in up to three stages: one job reads the status, an alert asks if tracked files have
// changes, and a second job does the checkout. With nothing staged, nothing modified and five
// untracked files the checkout starts without a question; with two modified files the alert comes
// first.
void GitRepositoryQueue::quickSwitchBranch(const QString &branch)
{
    const QString context = QStringLiteral("Switch branch");
    const std::optional<QString> folder = activeFolder();
    if (!folder) {
        showNotAGitRepositoryAlert();
        return;
    }
    withRepositoryFrom({*folder}, context, [this, branch, context](const GitRepositoryPtr &repository) -> GuiStep {
        GitRepositoryStatus status;
        try {
            status = GitStatusManager::shared().freshStatus(*repository);
        } catch (const std::exception &error) {
            const QString description = describeError(error);
            return [this, description, context] { reportError(description, context); };
        }
        // With local changes git's own switch carries them to the other branch, or refuses and
        // says why (they would be overwritten); without them the plain checkout runs.
        const bool keepChanges = status.stagedCount > 0 || status.modifiedCount > 0;
        // Holds everything by value, because it runs either directly as the first job's step or
        // later from the alert's answer, when the locals here are gone. It only queues the second
        // job, so git does not run on the GUI thread. The way of switching stays as decided from
        // the status read above.
        const auto checkout = [this, branch, context, repository, keepChanges] {
            runInBackground([this, branch, context, repository, keepChanges]() -> GuiStep {
                try {
                    if (keepChanges)
                        GitOperationsManager().switchBranchKeepingChanges(branch, repository);
                    else
                        GitOperationsManager().checkoutBranch(branch, repository);
                } catch (const std::exception &error) {
                    const QString description = describeError(error);
                    // Stopped half way: the tree mixes both branches, and the alert offers to put
                    // the written files back.
                    if (const QList<QByteArray> written = CheckoutRestoreOffer::writtenPaths(error); !written.isEmpty())
                        return [this, description, context, written, repository] {
                            // The guard covers the time the offer is open: the pane is refreshed
                            // afterwards only if the commands object still exists.
                            const QPointer<QObject> guard(lifetime());
                            if (QWidget *over = window())
                                CheckoutRestoreOffer::present(over, context + QStringLiteral(" Failed"), description,
                                                              written, repository, [this, guard] {
                                                                  if (guard)
                                                                      refreshActivePane();
                                                              });
                        };
                    return [this, description, context] { reportError(description, context); };
                }
                return [this, branch] {
                    refreshActivePane();
                    showTransientStatusMessage(QStringLiteral("Switched to branch: ") + branch);
                };
            });
        };
        // Untracked and conflicted files do not count.
        if (status.stagedCount == 0 && status.modifiedCount == 0)
            return checkout;
        return [this, checkout] {
            AlertPresenter::Alert alert;
            alert.style = AlertPresenter::Style::Warning;
            alert.title = QStringLiteral("Uncommitted Changes");
            alert.message = QStringLiteral("You have uncommitted changes. These may be lost or cause conflicts when "
                                           "switching branches.\n\nWould you like to continue?");
            alert.buttons = {QStringLiteral("Switch Anyway"), QStringLiteral("Cancel")};
            // Return never confirms a risk to the user's changes.
            alert.defaultButton = 1;
            alert.parentWindow = window();
            // Only button 0, "Switch Anyway", goes on. With another answer nothing is queued, and
            // the first job has only read the status, so the repository stays as it was.
            AlertPresenter::shared().present(alert, [checkout](const AlertPresenter::Response &response) {
                if (response.buttonIndex == 0)
                    checkout();
            });
        };
    });
}

// Shows the text in the status bar, if there is one, and hides it after two seconds. The timer
// hangs on the lifetime object, so it does not fire once the commands object is gone, and the bar
// is looked up again because it may have gone in the meantime.
void GitRepositoryQueue::showTransientStatusMessage(const QString &text)
{
    if (StatusBarController *bar = m_window.statusBar())
        bar->showStatusMessage(text);
    // An earlier message's hide is not cancelled: it may hide a later one early.
    MainWindowController *window = &m_window;
    QTimer::singleShot(transientMessageMilliseconds, lifetime(), [window] {
        if (window->statusBar())
            window->statusBar()->hideStatusMessage();
    });
}
