/*
 * Drives real main windows by action name, pane signal, menu or button against repositories made
 * with the git program, and judges the result by the alerts recorded, the tool windows on screen
 * and what git itself reports. Commands run through a window's queue in the background, so a test
 * follows one pattern: queue the answers to coming questions, note the alert count, start the
 * command, wait on a condition, then check. The alert recorder and the list of top-level widgets
 * are shared by all windows, which is why counts are taken just before a step and why leftover
 * tool windows must be closed between tests. Git's own output serves as the reference, usually
 * trimmed of outer white space.
 */
#include "MainWindowTestFixture.h"

#include "git/GitRepositoryManager.h"
#include "git/GitStatusManager.h"
#include "gitviews/BranchDialog.h"
#include "gitviews/CommitDiffView.h"
#include "gitviews/DiffView.h"
#include "gitviews/GitCloneSheet.h"
#include "gitviews/GitCredentialWindow.h"
#include "gitviews/ButtonFriendlyOutlineView.h"
#include "gitviews/GitChangesPanel.h"
#include "gitviews/GitStatusView.h"
#include "panes/PaneGitDecorations.h"
#include "gitviews/ConflictResolutionView.h"
#include "gitviews/GitBlameDialog.h"
#include "gitviews/GitInteractiveRebaseDialog.h"
#include "gitviews/HistoryView.h"
#include "settings/ui/GitPreferencesView.h"
#include "shell/GitRepositoryQueue.h"
#include "shell/GitToolbarMenus.h"
#include "shell/GitWindowOpener.h"
#include "shell/MainMenuBar.h"
#include "shell/MainWindowGitCommands.h"
#include "panes/ClickableTableView.h"
#include "shell/StatusBarController.h"
#include "platform/NativePath.h"

#include "support/EnvironmentOverride.h"
#include "support/GitFixture.h"
#include "support/GitOnTestThread.h"
#include "support/HalfWayCheckout.h"
#include "support/ProgramGate.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QToolButton>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Each command runs git in the background; a machine busy with other tests may take its time.
bool waitLong(const std::function<bool()> &done)
{
    // The condition is passed on as a function and looked at repeatedly, so it should only read
    // state. A false result means the time ran out, which is why callers wrap the call in an
    // assertion instead of going on with a window or alert that never came.
    return waitUntil(done, 30000);
}

// Main windows on repositories made with the git program.
class MainWindowGitCommandsTest : public MainWindowTest
{
protected:
    // Tool windows are looked up across the whole program by toolWindows(), so one left open here
    // would be counted by the next test and upset checks such as "exactly one HistoryView". Main
    // windows are passed over, since they belong to the test or its delegate. This runs before the
    // base class takes down what the windows may still use.
    void TearDown() override
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (!MainWindowController::isMainWindow(widget))
                widget->close();
        }
        MainWindowTest::TearDown();
    }

    // Sends the window's command and waits for its alert; the alert, or none.
    std::optional<AlertPresenter::Alert> alertAfter(MainWindowController &window, const QByteArray &action)
    {
        // The count is taken before the action starts, because a command may show its alert before
        // performAction returns; counted later, that alert would be taken for an old one. An empty
        // result means either that the window did not accept the action or that no alert came in
        // time.
        const size_t before = alerts->shown().size();
        if (!window.performAction(action))
            return std::nullopt;
        // Both conditions matter. A new alert alone could be the first of several, and an idle
        // queue alone could be seen before the alert is recorded. With both true, the last alert
        // is the one the command ended on, which is what callers compare.
        if (!waitLong([&] { return alerts->shown().size() > before && !window.gitCommands().queue().isBusy(); }))
            return std::nullopt;
        return alerts->shown().back();
    }

    // The repository's work tree with a deep folder; the pane of `window` shows that folder.
    QString deepRepository(MainWindowController &window)
    {
        // The repository ends up with two commits, the one makeRepository makes with README.md and
        // "Add file". Several tests count on this: the history must list 2 commits, HEAD~1 is a
        // valid base, and "Last 5 Commits" reaches too far back.
        const QString repository = fixture.makeRepository(QStringLiteral("work"));
        fixture.write(QStringLiteral("work/src/deep/er/file.txt"), "one\n");
        fixture.commitAll(QStringLiteral("work"), QStringLiteral("Add file"));
        // EXPECT is used since the function returns a value; gtest's ASSERT macros return without
        // one and compile only in void functions. If the folder cannot be shown, the test is
        // marked failed but still goes on.
        EXPECT_TRUE(show(leftPane(window), repository + QStringLiteral("/src/deep/er")));
        return repository;
    }

    // Only visible windows count, so one that was closed drops out at once even if its object is
    // deleted later. The search is program-wide and its order is not fixed by Qt, so callers
    // either wait for a single window before taking first(), or search titles and pointers. Being
    // static, it can be called from lambdas that capture nothing.
    template<typename T>
    static QList<T *> toolWindows()
    {
        QList<T *> found;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *view = qobject_cast<T *>(widget); view && view->isVisible())
                found.append(view);
        }
        return found;
    }

    // Separators have no text of their own, so they are written as "---"; one list comparison then
    // checks the order, wording and grouping of a menu together.
    static QStringList titles(const QMenu &menu)
    {
        QStringList result;
        for (const QAction *action : menu.actions())
            result.append(action->isSeparator() ? QStringLiteral("---") : action->text());
        return result;
    }

    // Trimming takes white space from both ends, not only the final newline. It matters for
    // porcelain status: for a file changed only in the work tree git prints " M README.md", and
    // when that is the first line the result starts "M README.md". Use fixture.git or gitBytes
    // where the exact bytes count.
    QString git(const QString &repository, const QStringList &arguments) const
    {
        return fixture.git(repository, arguments).trimmed();
    }

    // gtest builds a new fixture object for each test, so this is constructed and destroyed with
    // the test that uses it.
    GitFixture fixture;
};

TEST_F(MainWindowGitCommandsTest, CommandsOutsideARepositorySayNotAGitRepository)
{
    const auto window = openWindow();
    ASSERT_TRUE(show(leftPane(*window), at(QStringLiteral("alpha"))));
    // Each name is a command that needs a repository. Adding one here requires that it reports
    // through an alert, since alertAfter waits for one and the assertion below ends the whole test
    // at the first command that stays silent.
    for (const char *action : {"gitPush:", "gitPull:", "gitFetch:", "gitStageAll:", "gitUnstageAll:",
                               "gitStashChanges:", "gitPopStash:", "showGitBranches:", "showGitHistory:",
                               "gitMerge:", "gitRebase:", "showStashManager:", "gitInteractiveRebase:",
                               "showReflog:", "showTagManager:", "gitSync:", "gitReset:", "showGitStatus:",
                               "showSubmoduleManager:"}) {
        SCOPED_TRACE(action);
        const std::optional<AlertPresenter::Alert> alert = alertAfter(*window, action);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title, QStringLiteral("Not a Git Repository"));
        EXPECT_EQ(alert->message, QStringLiteral("The current directory is not part of a Git repository."));
        EXPECT_EQ(alert->style, AlertPresenter::Style::Informational);
    }
    // Lets pending events run before the check for windows, so a window whose opening was only
    // posted by one of the commands would be on screen by now and be caught.
    QCoreApplication::processEvents();
    EXPECT_TRUE(toolWindows<HistoryView>().isEmpty());
    EXPECT_TRUE(toolWindows<BranchDialog>().isEmpty());
}

TEST_F(MainWindowGitCommandsTest, DeepFolderFindsItsRepository)
{
    const auto window = openWindow();
    const QString repository = deepRepository(*window);
    // README.md lies above the folder the pane shows and file.txt lies inside it. Staging both
    // proves that the command works on the whole repository and not just on the folder in view.
    fixture.write(QStringLiteral("work/README.md"), "changed\n");
    fixture.write(QStringLiteral("work/src/deep/er/file.txt"), "two\n");

    // The command returns at once: git works in the background while the window shows it is busy.
    const size_t before = alerts->shown().size();
    ASSERT_TRUE(window->performAction("gitStageAll:"));
    // No events have been processed since performAction, so the busy queue, the busy cursor and
    // the unchanged alert count are the state the command itself left behind. Putting a wait
    // before these three checks would let git finish and make them meaningless.
    EXPECT_TRUE(window->gitCommands().queue().isBusy());
    EXPECT_EQ(window->window()->cursor().shape(), Qt::BusyCursor);
    EXPECT_EQ(alerts->shown().size(), before);
    ASSERT_TRUE(waitLong([&] { return !window->gitCommands().queue().isBusy(); }));
    EXPECT_EQ(window->window()->cursor().shape(), Qt::ArrowCursor);
    // Exactly one more: a finished command reports once. This also guards back() below, which
    // needs a list that is not empty.
    ASSERT_EQ(alerts->shown().size(), before + 1);
    std::optional<AlertPresenter::Alert> alert = alerts->shown().back();
    EXPECT_EQ(alert->title, QStringLiteral("Stage All"));
    EXPECT_EQ(alert->message, QStringLiteral("All changes have been staged."));
    EXPECT_EQ(git(repository, {"diff", "--cached", "--name-only"}), QStringLiteral("README.md\nsrc/deep/er/file.txt"));

    alert = alertAfter(*window, "gitUnstageAll:");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Unstage All"));
    // With nothing staged the index equals HEAD, so the cached diff is empty. The two edits
    // themselves remain in the work tree.
    EXPECT_EQ(git(repository, {"diff", "--cached", "--name-only"}), QString());

    ASSERT_TRUE(window->performAction("showGitHistory:"));
    ASSERT_TRUE(waitLong([] { return toolWindows<HistoryView>().size() == 1; }));
    HistoryView *history = toolWindows<HistoryView>().first();
    EXPECT_EQ(history->windowTitle(), QStringLiteral("Git History"));
    // The window appears before its commits are read, so the list needs a wait of its own. Two
    // commits are expected: the repository's first and "Add file".
    ASSERT_TRUE(waitLong([history] { return history->filteredCommits().size() == 2; }));

    ASSERT_TRUE(window->performAction("showGitBranches:"));
    ASSERT_TRUE(waitLong([] { return toolWindows<BranchDialog>().size() == 1; }));
    EXPECT_EQ(toolWindows<BranchDialog>().first()->windowTitle(), QStringLiteral("Branches"));

    // The sheets and the stash manager, each for this repository.
    for (const auto &[action, kind] : {std::pair{"gitPush:", "GitPushSheet"}, {"gitPull:", "GitPullSheet"},
                                        {"gitFetch:", "GitFetchSheet"}, {"gitMerge:", "GitMergeSheet"},
                                        {"gitRebase:", "GitRebaseSheet"},
                                        {"showStashManager:", "GitStashWindow"},
                                        {"showReflog:", "GitReflogDialog"},
                                        {"showTagManager:", "GitTagWindow"},
                                        {"gitSync:", "GitSyncWindow"},
                                        {"gitReset:", "GitResetWindow"},
                                        {"gitClone:", "GitCloneSheet"},
                                        {"showSubmoduleManager:", "GitSubmoduleWindow"}}) {
        SCOPED_TRACE(action);
        ASSERT_TRUE(window->performAction(action));
        // Windows are recognised by the class name Qt's meta object reports, so the table can
        // cover kinds whose headers are not included here. The spelling must match the class
        // exactly; a renamed class shows up as a timeout in this loop.
        const QByteArray className(kind);
        ASSERT_TRUE(waitLong([&className] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->isVisible() && className == widget->metaObject()->className())
                    return true;
            }
            return false;
        }));
        // Closed before the next round so that the windows do not pile up; the list from
        // topLevelWidgets() is a copy, which keeps the loop valid while windows close.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (className == widget->metaObject()->className())
                widget->close();
        }
    }
    QCoreApplication::processEvents();
    // Looks back over the whole test: windows opening is not enough, since a command could open
    // its window and still complain. Every alert recorded so far must be about something other
    // than a missing repository.
    for (const AlertPresenter::Alert &shown : alerts->shown())
        EXPECT_NE(shown.title, QStringLiteral("Not a Git Repository"));
}

TEST_F(MainWindowGitCommandsTest, PaneRequestsAndTheCredentialManager)
{
    const auto window = openWindow();
    const QString repository = deepRepository(*window);
    PaneViewController *pane = leftPane(*window);
    // The signals are emitted by hand in place of the pane's own menus, which tests the wiring
    // between pane and window. The second request adds a window instead of reusing the first, so
    // the count goes from 1 to 2.
    emit pane->gitWindowCommandRequested("showGitHistory:");
    ASSERT_TRUE(waitLong([] { return toolWindows<HistoryView>().size() == 1; }));
    emit pane->gitViewRepoHistoryRequested();
    ASSERT_TRUE(waitLong([] { return toolWindows<HistoryView>().size() == 2; }));
    QStringList historyTitles;
    for (const HistoryView *history : toolWindows<HistoryView>())
        historyTitles.append(history->windowTitle());
    // The two windows come back in no promised order, so the title is searched for. "work" is the
    // name of the repository's folder, which sets this request apart from the plain "Git History"
    // of the window command.
    EXPECT_TRUE(historyTitles.contains(QStringLiteral("Git History: work")));

    emit pane->gitCloneRequested(url(at(QStringLiteral("beta"))));
    ASSERT_TRUE(waitLong([] { return toolWindows<GitCloneSheet>().size() == 1; }));

    // Credentials need no repository.
    ASSERT_TRUE(show(pane, at(QStringLiteral("alpha"))));
    ASSERT_TRUE(window->performAction("showCredentialManager:"));
    ASSERT_TRUE(waitLong([] { return toolWindows<GitCredentialWindow>().size() == 1; }));
    Q_UNUSED(repository);
}

TEST_F(MainWindowGitCommandsTest, TheGitPreferencesOpenTheCredentialManager)
{
    AppDelegate delegate;
    GitPreferencesView preferences;
    // No main window and no repository is opened in this test, so the credential window has to
    // come from the preferences click alone while the delegate is alive.
    preferences.manageCredentialsClicked();
    ASSERT_TRUE(waitLong([] { return toolWindows<GitCredentialWindow>().size() == 1; }));
}

TEST_F(MainWindowGitCommandsTest, BlameNeedsASelectedFile)
{
    const auto window = openWindow();
    const QString repository = deepRepository(*window);
    PaneViewController *pane = leftPane(*window);
    // Nothing has been selected since the folder was shown, so this is the case of an empty
    // selection.
    std::optional<AlertPresenter::Alert> alert = alertAfter(*window, "gitBlame:");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("No File Selected"));
    EXPECT_EQ(alert->message, QStringLiteral("Please select a file to view its blame information."));

    // A folder is no file either, even in a repository.
    ASSERT_TRUE(show(pane, repository + QStringLiteral("/src/deep")));
    // src/deep contains only the folder "er", so selecting everything gives a selection of one
    // item that is not a file. It must be refused with the same words as no selection at all.
    pane->selectAll();
    alert = alertAfter(*window, "gitBlame:");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("No File Selected"));

    ASSERT_TRUE(show(pane, repository + QStringLiteral("/src/deep/er")));
    // src/deep/er contains only file.txt, so selecting everything chooses exactly that one file
    // and the dialog opens with no alert.
    pane->selectAll();
    const size_t before = alerts->shown().size();
    ASSERT_TRUE(window->performAction("gitBlame:"));
    ASSERT_TRUE(waitLong([] { return toolWindows<GitBlameDialog>().size() == 1; }));
    EXPECT_EQ(alerts->shown().size(), before);

    // Outside a repository the file is looked at no further.
    ASSERT_TRUE(show(pane, at(QStringLiteral("alpha"))));
    // Now something is selected, so the missing selection cannot be the reason for the refusal;
    // the alert has to come from the missing repository.
    pane->selectAll();
    alert = alertAfter(*window, "gitBlame:");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Not a Git Repository"));
}

TEST_F(MainWindowGitCommandsTest, InteractiveRebaseBaseIsCheckedFirst)
{
    const auto window = openWindow();
    deepRepository(*window);
    // One row per way the base can be refused. button is an index into the buttons of the first
    // question, where 0 is "Last 5 Commits" and 2 is "Custom..."; typed is used only for 2. The
    // third row also shows trimming: "  HEAD\t" has to be quoted back as 'HEAD'.
    const struct {
        int button;
        const char *typed;
        const char *title;
        const char *message;
    } cases[] = {
        // Two commits: the fifth ancestor does not exist.
        {0, "", "Error", "Interactive rebase failed."},
        {2, " \t ", "Invalid Base", "Please enter a valid commit reference."},
        {2, "  HEAD\t", "No Commits", "There are no commits after 'HEAD' to rebase."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // Answers are queued before the command starts and used in the order given. The first
        // presses a button of the choice, and the second, queued only for "Custom...", fills in
        // the text prompt. An answer too many would be left for the next round and shift every
        // later one.
        alerts->answer(c.button);
        if (c.button == 2)
            alerts->answer(0, QString::fromUtf8(c.typed));
        const size_t before = alerts->shown().size();
        ASSERT_TRUE(window->performAction("gitInteractiveRebase:"));
        ASSERT_TRUE(waitLong([&] {
            // The number of alerts depends on the path. "Custom..." gives three: the choice, the
            // text prompt and the refusal. "Last 5 Commits" skips the prompt and gives two.
            // Waiting for the full number keeps back() below from being the prompt.
            return alerts->shown().size() >= before + (c.button == 2 ? 3 : 2) && !window->gitCommands().queue().isBusy();
        }));
        EXPECT_EQ(alerts->shown().at(before).title, QStringLiteral("Interactive Rebase"));
        EXPECT_EQ(alerts->shown().at(before).buttons,
                  (QStringList{"Last 5 Commits", "Last 10 Commits", "Custom...", "Cancel"}));
        if (c.button == 2) {
            EXPECT_EQ(alerts->shown().at(before + 1).placeholder, QStringLiteral("HEAD~10"));
        }
        const AlertPresenter::Alert &last = alerts->shown().back();
        // For this row only the start of the message is compared, so that whatever follows the
        // fixed words does not matter. The other rows have a title and message known in full.
        if (QByteArray(c.title) == "Error") {
            EXPECT_TRUE(last.message.startsWith(QString::fromUtf8(c.message))) << last.message.toStdString();
        } else {
            EXPECT_EQ(last.title, QString::fromUtf8(c.title));
            EXPECT_EQ(last.message, QString::fromUtf8(c.message));
        }
    }
    EXPECT_TRUE(toolWindows<GitInteractiveRebaseDialog>().isEmpty());

    alerts->answer(2);
    // With two commits, HEAD~1 is the first one, which leaves one commit to rebase. That is the
    // smallest base that passes all the checks, and the dialog keeps it as typed instead of
    // turning it into a commit id.
    alerts->answer(0, QStringLiteral("HEAD~1"));
    ASSERT_TRUE(window->performAction("gitInteractiveRebase:"));
    ASSERT_TRUE(waitLong([] { return toolWindows<GitInteractiveRebaseDialog>().size() == 1; }));
    EXPECT_EQ(toolWindows<GitInteractiveRebaseDialog>().first()->baseCommit(), QStringLiteral("HEAD~1"));
}

TEST_F(MainWindowGitCommandsTest, StashAndPop)
{
    const auto window = openWindow();
    const QString repository = deepRepository(*window);

    // The tree is clean right after the commit, so there is nothing to stash. As this must not
    // create an entry either, the pop that follows still finds an empty stash list.
    std::optional<AlertPresenter::Alert> alert = alertAfter(*window, "gitStashChanges:");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Nothing to Stash"));
    EXPECT_EQ(alert->message, QStringLiteral("There are no local changes to stash."));

    alert = alertAfter(*window, "gitPopStash:");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("No Stashes"));
    EXPECT_EQ(alert->message, QStringLiteral("There are no stashes to pop."));

    fixture.write(QStringLiteral("work/src/deep/er/file.txt"), "two\n");
    fixture.write(QStringLiteral("work/untracked.txt"), "u\n");
    alert = alertAfter(*window, "gitStashChanges:");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Changes Stashed"));
    // %gs prints the stash entry's own subject as git recorded it. Comparing with that keeps the
    // test free of the branch name and commit id that git puts into the text.
    const QString message = git(repository, {"stash", "list", "--format=%gs"});
    EXPECT_EQ(alert->message, QStringLiteral("Created: stash@{0}\n") + message);
    EXPECT_EQ(git(repository, {"stash", "list"}).split('\n').size(), 1);
    EXPECT_EQ(git(repository, {"status", "--porcelain"}), QStringLiteral("?? untracked.txt")) << "untracked stays";

    // A second stash; the pop takes the newest and leaves the older one.
    fixture.write(QStringLiteral("work/README.md"), "readme two\n");
    // The first stash put file.txt back to its committed text, so this one contains README.md
    // alone. That makes the two entries easy to tell apart after the pop: README.md changed means
    // the newest was taken, file.txt changed would mean the older one.
    ASSERT_TRUE(alertAfter(*window, "gitStashChanges:"));
    alert = alertAfter(*window, "gitPopStash:");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Stash Popped"));
    EXPECT_EQ(alert->message, QStringLiteral("The most recent stash has been applied and removed."));
    // Git prints " M README.md" with a leading space, meaning changed but not staged; the git()
    // helper trims it because it opens the output.
    EXPECT_EQ(git(repository, {"status", "--porcelain"}), QStringLiteral("M README.md\n?? untracked.txt"));
    EXPECT_EQ(git(repository, {"stash", "list"}).split('\n').size(), 1);

    // The older stash changes the file a commit changes too.
    fixture.git(QStringLiteral("work"), {"checkout", "--", "README.md"});
    // README.md was just restored and the untracked file goes too, so that the commit below
    // changes file.txt alone and leaves a clean tree. Other changes lying about would let the pop
    // fail or report for some different reason.
    QFile::remove(fixture.path(QStringLiteral("work/untracked.txt")));
    fixture.write(QStringLiteral("work/src/deep/er/file.txt"), "three\n");
    fixture.commitAll(QStringLiteral("work"), QStringLiteral("Three"));
    // A three-way conflict on one line: both sides start from "one", the commit made it "three"
    // and the stash has "two". Git cannot choose between them, and as file.txt is the only file in
    // the stash the count in the message is 1.
    alert = alertAfter(*window, "gitPopStash:");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Conflicts Detected"));
    EXPECT_EQ(alert->style, AlertPresenter::Style::Warning);
    EXPECT_EQ(alert->message, QStringLiteral("The stash was applied but caused conflicts in 1 file(s)."));
}

// A repository whose objects are damaged says so in the status bar and in its recent-commits
// menu, instead of hiding the figures or calling its history empty.
TEST_F(MainWindowGitCommandsTest, ADamagedRepositorySaysSoInTheStatusBarAndItsHistory)
{
    const auto window = openWindow();
    const QString repository = deepRepository(*window);
    StatusBarController *bar = window->statusBar();
    window->updateGitStatusBar();
    // Waits for the healthy figures first, so that the change seen later is caused by the damage
    // and not by a bar that had not been filled yet. Either button is enough, since which of them
    // shows depends on the state read.
    ASSERT_TRUE(waitLong([bar] { return bar->gitStatusButton()->isVisible() || bar->gitBranchButton()->isVisible(); }));

    // HEAD's commit cut short on disk, as a killed copy or a full disk leaves it.
    const QString id = git(repository, {"rev-parse", "HEAD"}).trimmed();
    // Git keeps a loose object in a folder named after the first two digits of its id, in a file
    // named after the rest: "ab12cd..." is found at objects/ab/12cd.... The commit was made a
    // moment ago and has not been packed, so the file is there.
    const QString object = repository + "/.git/objects/" + id.left(2) + "/" + id.mid(2);
    // Git writes its object files read-only, so without the owner's write permission the open
    // below would fail.
    QFile::setPermissions(object, QFile::ReadOwner | QFile::WriteOwner);
    QFile file(object);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Half a compressed object cannot be unpacked to its full length, so reading the commit fails,
    // while HEAD and the branch still name it. The repository therefore opens, and the error comes
    // only when the history or status is read.
    ASSERT_TRUE(file.resize(file.size() / 2));
    file.close();
    // The status read earlier may still be cached; without dropping it the next update could
    // answer from before the damage. The manager is used through GitOnTestThread because this call
    // comes from the test and not from a window's queue.
    GitOnTestThread::run([&] {
        GitStatusManager::shared().invalidateCache(*GitRepositoryManager::shared().openRepository(repository));
    });

    window->updateGitStatusBar();
    ASSERT_TRUE(waitLong([bar] { return bar->gitStatusButton()->toolTip().contains("damaged"); }))
        << bar->gitStatusButton()->text().toStdString();
    EXPECT_TRUE(bar->gitStatusButton()->isVisible());
    EXPECT_FALSE(bar->gitBranchButton()->isVisible()) << "no figures the read cannot vouch for";

    std::optional<QString> failure;
    bool loaded = false;
    // The callback tells two empty results apart. An empty list with a reason is a failed read,
    // while an empty list without one would be a history with no commits. loaded is set last, so
    // when the wait ends the reason is already stored.
    bar->loadRecentCommits([&](const QList<GitCommit> &commits, const std::optional<QString> &why) {
        EXPECT_TRUE(commits.isEmpty());
        failure = why;
        loaded = true;
    });
    ASSERT_TRUE(waitLong([&loaded] { return loaded; }));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains("damaged")) << failure->toStdString();
}

TEST_F(MainWindowGitCommandsTest, StatusBarBranchesAndRecentCommits)
{
    const auto window = openWindow();
    const QString repository = deepRepository(*window);
    fixture.git(QStringLiteral("work"), {"branch", "zeta"});
    fixture.git(QStringLiteral("work"), {"branch", "alpha"});
    fixture.git(QStringLiteral("work"), {"checkout", "-q", "-b", "topic"});
    for (int i = 0; i < 17; ++i) {
        // The file gets a different number each time, since git refuses a commit without changes.
        // count.txt exists only on "topic", because the other branches were made before this loop;
        // the refused switch at the end of the test builds on that.
        fixture.write(QStringLiteral("work/count.txt"), QByteArray::number(i));
        fixture.commitAll(QStringLiteral("work"), QStringLiteral("Commit %1").arg(i));
    }
    StatusBarController *bar = window->statusBar();
    window->updateGitStatusBar();
    // The button's text starts with a space, so the comparison includes one. Waiting for "topic"
    // also proves that the figures were read after the checkout.
    ASSERT_TRUE(waitLong([bar] { return bar->gitBranchButton()->text() == QStringLiteral(" topic"); }));
    EXPECT_TRUE(bar->getBranchesForQuickSwitch().isEmpty()) << "read when the branch menu opens, not with the figures";
    bool branchesLoaded = false;
    bar->loadBranchesForQuickSwitch([&branchesLoaded] { branchesLoaded = true; });
    ASSERT_TRUE(waitLong([&branchesLoaded] { return branchesLoaded; }));
    // The four are main, zeta, alpha and topic. The first was there from the start and the others
    // were made above.
    ASSERT_EQ(bar->getBranchesForQuickSwitch().size(), 4);
    EXPECT_TRUE(bar->getRecentCommits().isEmpty()) << "read when the history menu opens, not with the figures";
    bool loaded = false;
    bar->loadRecentCommits([&loaded](const QList<GitCommit> &, const std::optional<QString> &) { loaded = true; });
    ASSERT_TRUE(waitLong([&loaded] { return loaded; }));
    // The branch has 19 commits, the 17 of the loop and the two before it, so 15 shows that the
    // list is cut at its limit. The ids are then matched against "git log -15", which checks the
    // order as well as the number.
    ASSERT_EQ(bar->getRecentCommits().size(), 15);

    QStringList names;
    for (const GitBranch &branch : bar->getBranchesForQuickSwitch())
        names.append(branch.name);
    EXPECT_EQ(names, (QStringList{"topic", "alpha", "main", "zeta"})) << "the current branch first";
    QStringList ids;
    for (const GitCommit &commit : bar->getRecentCommits())
        ids.append(commit.id);
    EXPECT_EQ(ids.join('\n'), git(repository, {"log", "-15", "--format=%H"}));

    // A commit of the list opens in a window of its own.
    const GitCommit newest = bar->getRecentCommits().first();
    emit bar->commitSelected(newest);
    // The loop ran i from 0 to 16, so the newest commit is "Commit 16", as the expected title
    // ends.
    ASSERT_TRUE(waitLong([] { return toolWindows<CommitDiffView>().size() == 1; }));
    EXPECT_EQ(toolWindows<CommitDiffView>().first()->window()->QWidget::windowTitle(),
              QStringLiteral("Commit: ") + newest.shortHash + QStringLiteral(" - Commit 16"));

    // A clean tree switches at once; the bar says so.
    emit bar->branchSwitchRequested(QStringLiteral("alpha"));
    ASSERT_TRUE(waitLong([&] { return git(repository, {"branch", "--show-current"}) == "alpha"; }));
    ASSERT_TRUE(waitLong([bar] { return bar->statusMessageLabel()->text() == "Switched to branch: alpha"; }));

    // Untracked files do not ask; a modified file asks first, and Cancel keeps the branch.
    fixture.write(QStringLiteral("work/new.txt"), "n");
    emit bar->branchSwitchRequested(QStringLiteral("zeta"));
    // No answer has been queued for this switch, and the next count is taken only after it is
    // done. The branch reaches "zeta" although new.txt is there, which shows that no confirmation
    // stood in the way.
    ASSERT_TRUE(waitLong([&] { return git(repository, {"branch", "--show-current"}) == "zeta"; }));
    const size_t before = alerts->shown().size();
    fixture.write(QStringLiteral("work/README.md"), "changed\n");
    alerts->answer(1);
    emit bar->branchSwitchRequested(QStringLiteral("main"));
    ASSERT_TRUE(waitLong([&] { return alerts->shown().size() > before && !window->gitCommands().queue().isBusy(); }));
    EXPECT_EQ(alerts->shown().back().title, QStringLiteral("Uncommitted Changes"));
    EXPECT_EQ(alerts->shown().back().buttons, (QStringList{"Switch Anyway", "Cancel"}));
    EXPECT_EQ(alerts->shown().back().defaultButton, 1) << "Return answers Cancel";
    // Gives a switch that was started in spite of Cancel the chance to show itself before the
    // branch is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(git(repository, {"branch", "--show-current"}), QStringLiteral("zeta"));

    // "Switch Anyway" switches when git can carry the change along (README.md is the same on both
    // branches)...
    alerts->answer(0);
    emit bar->branchSwitchRequested(QStringLiteral("main"));
    ASSERT_TRUE(waitLong([&] { return git(repository, {"branch", "--show-current"}) == "main"; }));
    EXPECT_EQ(readFile(fixture.path(QStringLiteral("work/README.md"))), QByteArray("changed\n")) << "the change came along";

    // ... and says git's reason when it cannot (count.txt differs on "topic").
    fixture.write(QStringLiteral("work/README.md"), "hello\n");
    // README.md is first put back to its committed text, so count.txt is the only obstacle. It is
    // absent from "main" and holds "16" on "topic"; with "mine" staged, the checkout would have to
    // overwrite it, and git refuses.
    fixture.write(QStringLiteral("work/count.txt"), "mine\n");
    fixture.git(QStringLiteral("work"), {"add", "count.txt"});
    const size_t beforeRefusal = alerts->shown().size();
    alerts->answer(0);
    emit bar->branchSwitchRequested(QStringLiteral("topic"));
    ASSERT_TRUE(waitLong([&] {
        // Two alerts are expected, the question answered with "Switch Anyway" and then git's
        // refusal. Stopping at one would compare the question's text with the error.
        return alerts->shown().size() >= beforeRefusal + 2 && !window->gitCommands().queue().isBusy();
    }));
    EXPECT_TRUE(alerts->shown().back().message.contains(QStringLiteral("would be overwritten")))
        << alerts->shown().back().message.toStdString();
    EXPECT_EQ(git(repository, {"branch", "--show-current"}), QStringLiteral("main"));
    EXPECT_EQ(readFile(fixture.path(QStringLiteral("work/count.txt"))), QByteArray("mine\n"));
}

// Closing a Git window refreshes the pane, but search results it shows stay.
TEST_F(MainWindowGitCommandsTest, ClosingAGitWindowKeepsThePanesSearchResults)
{
    const auto window = openWindow();
    const QString repository = deepRepository(*window);
    PaneViewController *pane = leftPane(*window);
    // The search starts from the root, so file.txt is found three folders further down. Results
    // like these are not the content of the folder shown, and a plain reload of the pane would
    // replace them.
    ASSERT_TRUE(show(pane, repository));
    pane->performSearch(QStringLiteral("file"));
    ASSERT_TRUE(waitLong([pane] { return !pane->isSearching() && !pane->displayedItems().isEmpty(); }));
    const QList<FileItem> results = pane->displayedItems();
    ASSERT_TRUE(window->performAction("showGitStatus:"));
    ASSERT_TRUE(waitLong([] { return toolWindows<GitStatusView>().size() == 1; }));
    GitStatusView *changes = toolWindows<GitStatusView>().first();
    // The window first finishes its own reading, so that what follows the click is caused by
    // closing and not by work that was still running.
    ASSERT_TRUE(waitLong([changes] { return !changes->isBusy(); }));
    changes->closeButton()->click();
    EXPECT_TRUE(pane->isSearchActive());
    // The search must be active right after the click and the results must still be there once the
    // queue is idle. The second look is the one that catches a refresh arriving late.
    ASSERT_TRUE(waitLong([&] { return !window->gitCommands().queue().isBusy(); }));
    EXPECT_EQ(pane->displayedItems().size(), results.size());
    EXPECT_EQ(pane->displayedItems().first().url(), results.first().url());
}

// A merge stopped on conflicts in a terminal shows in the pane's Git bar and the Git menu with
// the ways out of it; they act on the repository shown.
TEST_F(MainWindowGitCommandsTest, AMergeInProgressCanBeReachedFromTheBarAndTheMenu)
{
    const auto window = openWindow();
    const QString repository = fixture.makeRepository(QStringLiteral("work"));
    fixture.write(QStringLiteral("work/a.txt"), "base\n");
    fixture.commitAll(QStringLiteral("work"), QStringLiteral("Base"));
    fixture.git(QStringLiteral("work"), {"checkout", "-q", "-b", "theirs"});
    fixture.write(QStringLiteral("work/a.txt"), "theirs\n");
    fixture.commitAll(QStringLiteral("work"), QStringLiteral("Theirs"));
    fixture.git(QStringLiteral("work"), {"checkout", "-q", "main"});
    fixture.write(QStringLiteral("work/a.txt"), "ours\n");
    fixture.commitAll(QStringLiteral("work"), QStringLiteral("Ours"));
    EXPECT_FALSE(window->respondsToAction("gitContinueOperation:")) << "nothing under way yet";
    // Both branches changed the same line of a.txt from "base", so the merge stops with MERGE_HEAD
    // in place. Git ends with a failure status in that case, which this call has to put up with.
    fixture.git(QStringLiteral("work"), {"merge", "theirs"}, true);
    PaneViewController *pane = leftPane(*window);
    ASSERT_TRUE(show(pane, repository));
    auto *bar = dynamic_cast<PaneGitDecorations *>(pane->gitSupport());
    ASSERT_NE(bar, nullptr);
    // The strip may not exist yet, so the pointer is tested first. isVisibleTo asks whether the
    // strip would show inside its parent, whatever the state of the widgets further up.
    ASSERT_TRUE(waitLong([bar] { return bar->operationStrip() && bar->operationStrip()->isVisibleTo(bar->operationStrip()->parentWidget()); }));
    EXPECT_EQ(bar->operationLabel()->text(), QStringLiteral("Merging \u2026"));
    // Each way out is whole inside the pane's bar, at the window's first size and narrower.
    for (const int width : {1200, 1000}) {
        window->window()->resize(width, 800);
        QCoreApplication::processEvents();
        QWidget *strip = bar->operationStrip();
        for (QPushButton *button : strip->findChildren<QPushButton *>()) {
            // The button's corner is converted to the coordinates of the strip's parent, so the
            // rectangle can be compared with the parent's own. A button pushed past the right edge
            // by long text would lie partly outside and fail.
            const QRect placed(button->mapTo(strip->parentWidget(), QPoint()), button->size());
            EXPECT_TRUE(strip->parentWidget()->rect().contains(placed))
                << button->text().toStdString() << " at a window width of " << width;
            // Being inside the bar is not enough, since a layout can also squeeze a button. One
            // narrower than its size hint would have its text cut off.
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        }
    }
    // The pane's bar and the window learn of the merge separately. The window's title and the menu
    // actions that depend on it are brought up to date by this refresh, so it has to come before
    // the actions are checked.
    window->updateGitStatusBar();
    ASSERT_TRUE(waitLong([&] { return window->gitOperationInProgressTitle() == QStringLiteral("Merging \u2026"); }));
    for (const char *action : {"gitResolveConflicts:", "gitContinueOperation:", "gitAbortOperation:"})
        EXPECT_TRUE(window->respondsToAction(action)) << action;

    // Resolve Conflicts opens the conflict window on this merge.
    ASSERT_TRUE(window->performAction("gitResolveConflicts:"));
    ASSERT_TRUE(waitLong([] { return toolWindows<ConflictResolutionView>().size() == 1; }));
    EXPECT_EQ(toolWindows<ConflictResolutionView>().first()->operationType(), ConflictOperationType::merge);
    toolWindows<ConflictResolutionView>().first()->close();

    // The bar's Continue, once the file is settled, makes the merge commit.
    fixture.write(QStringLiteral("work/a.txt"), "settled\n");
    // Adding the file replaces its three conflict entries in the index with one settled entry.
    // Until then git regards the path as unmerged and will not make the commit, whatever the file
    // says.
    fixture.git(QStringLiteral("work"), {"add", "a.txt"});
    const size_t before = alerts->shown().size();
    QPushButton *continueButton = nullptr;
    for (QPushButton *button : bar->operationStrip()->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Continue"))
            continueButton = button;
    }
    ASSERT_NE(continueButton, nullptr);
    continueButton->click();
    ASSERT_TRUE(waitLong([&] { return alerts->shown().size() > before && !window->gitCommands().queue().isBusy(); }));
    EXPECT_EQ(alerts->shown().back().title, QStringLiteral("Merging Finished"));
    // rev-list --parents prints the commit and then its parents on one line. Three ids mean two
    // parents, so Continue made a true merge commit; an ordinary commit would give two ids.
    EXPECT_EQ(git(repository, {"rev-list", "--parents", "-n", "1", "HEAD"}).split(' ').size(), 3);
    window->updateGitStatusBar();
    ASSERT_TRUE(waitLong([&] { return !window->gitOperationInProgressTitle(); }));
    EXPECT_FALSE(window->respondsToAction("gitAbortOperation:"));
}

// Abort names the operation the repository is in and ends that one.
TEST_F(MainWindowGitCommandsTest, AbortNamesTheOperationUnderWayAndEndsIt)
{
    const auto window = openWindow();
    struct Case {
        const char *word;
        QStringList stop; // the git command that stops on conflicts
        const char *inProgress; // a file git keeps while the operation is under way
    };
    // The revert undoes "Ours", one before the tip. "Ours again" has since changed the same line,
    // so going from "ours" back to "base" does not fit "ours again" and git stops. The other two
    // run into the differing text on "theirs".
    const Case cases[] = {
        {"merge", {"merge", "theirs"}, "MERGE_HEAD"},
        {"cherry-pick", {"cherry-pick", "theirs"}, "CHERRY_PICK_HEAD"},
        {"revert", {"revert", "--no-edit", "HEAD~1"}, "REVERT_HEAD"},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Each operation gets a repository of its own, work0 to work2, so that nothing a former
        // abort left behind can influence the next one.
        const QString name = QStringLiteral("work%1").arg(n++);
        const QString repository = fixture.makeRepository(name);
        fixture.write(name + "/a.txt", "base\n");
        fixture.commitAll(name, QStringLiteral("Base"));
        fixture.git(name, {"checkout", "-q", "-b", "theirs"});
        fixture.write(name + "/a.txt", "theirs\n");
        fixture.commitAll(name, QStringLiteral("Theirs"));
        fixture.git(name, {"checkout", "-q", "main"});
        fixture.write(name + "/a.txt", "ours\n");
        fixture.commitAll(name, QStringLiteral("Ours"));
        fixture.write(name + "/a.txt", "ours again\n");
        fixture.commitAll(name, QStringLiteral("Ours again"));
        const QString head = git(repository, {"rev-parse", "HEAD"});
        fixture.git(name, c.stop, true);
        // Confirms that the command really stopped half way. Without this, an operation that went
        // through cleanly would make the later "file is gone" check pass with nothing aborted.
        ASSERT_TRUE(QFileInfo::exists(repository + "/.git/" + c.inProgress)) << c.word;
        ASSERT_TRUE(show(leftPane(*window), repository));

        alerts->answer(0); // Abort
        // The question itself has to be the last alert when the queue is idle, so a successful
        // abort is expected to end without a further message.
        const std::optional<AlertPresenter::Alert> alert = alertAfter(*window, "gitAbortOperation:");
        ASSERT_TRUE(alert) << c.word;
        EXPECT_EQ(alert->message, QStringLiteral("Are you sure you want to abort the current ") + c.word +
                                      QStringLiteral("? All conflict resolution progress will be lost."));
        ASSERT_TRUE(waitLong([&] { return !QFileInfo::exists(repository + "/.git/" + c.inProgress); })) << c.word;
        ASSERT_TRUE(waitLong([&] { return !window->gitCommands().queue().isBusy(); }));
        // HEAD is where it was before the operation and nothing is changed or staged, so the abort
        // undid the operation as a whole instead of merely removing git's marker file.
        EXPECT_EQ(git(repository, {"rev-parse", "HEAD"}), head) << c.word;
        EXPECT_EQ(git(repository, {"status", "--porcelain"}), QString()) << c.word;
    }
}

TEST_F(MainWindowGitCommandsTest, DiffFromGitChangesUsesThatWindowsRepository)
{
    const auto window = openWindow();
    deepRepository(*window);
    const QString other = fixture.makeRepository(QStringLiteral("other"));
    fixture.write(QStringLiteral("other/README.md"), "only in the other repository\n");
    GitFileStatusEntry entry;
    entry.path = QStringLiteral("README.md");
    // Unmodified in the index and modified in the work tree describes a change that is not staged.
    // The pane still shows the "work" repository, whose README.md is unchanged, so the text waited
    // for below can only come from the repository passed in.
    entry.indexStatus = GitFileStatus::unmodified();
    entry.workingStatus = GitFileStatus::modified();
    window->gitCommands().windows().showDiffWindow(entry, GitRepository::open(other));
    ASSERT_TRUE(waitLong([] { return toolWindows<DiffView>().size() == 1; }));
    DiffView *diff = toolWindows<DiffView>().first();
    EXPECT_EQ(diff->windowTitle(), QStringLiteral("Diff: README.md"));
    ASSERT_TRUE(waitLong([diff] {
        return diff->diffTextView()->toPlainText().contains(QStringLiteral("only in the other repository"));
    }));
}

TEST_F(MainWindowGitCommandsTest, GitChangesWindowShowsDiffsOfItsOwnRepository)
{
    const auto window = openWindow();
    const QString repository = deepRepository(*window);
    fixture.write(QStringLiteral("work/src/deep/er/file.txt"), "changed here\n");
    ASSERT_TRUE(window->performAction("showGitStatus:"));
    ASSERT_TRUE(waitLong([] { return toolWindows<GitStatusView>().size() == 1; }));
    GitStatusView *changes = toolWindows<GitStatusView>().first();
    EXPECT_EQ(changes->repository()->workingDirectory(), repository);

    // The pane moves on to another repository; the window's diff stays with its own.
    const QString other = fixture.makeRepository(QStringLiteral("other"));
    ASSERT_TRUE(show(leftPane(*window), other));
    GitFileStatusEntry entry;
    entry.path = QStringLiteral("src/deep/er/file.txt");
    entry.workingStatus = GitFileStatus::modified();
    // Stands in for the user opening a row. The pane is on "other" by now, which has no
    // src/deep/er/file.txt, so the wanted text appears only if the window passes along the
    // repository it was opened with.
    emit changes->showDiffRequested(entry);
    ASSERT_TRUE(waitLong([] { return toolWindows<DiffView>().size() == 1; }));
    DiffView *diff = toolWindows<DiffView>().first();
    EXPECT_EQ(diff->windowTitle(), QStringLiteral("Diff: src/deep/er/file.txt"));
    ASSERT_TRUE(waitLong([diff] { return diff->diffTextView()->toPlainText().contains("changed here"); }));
}

TEST_F(MainWindowGitCommandsTest, OneGitChangesPanelForTheProgram)
{
    const auto window = openWindow();
    const QString repository = deepRepository(*window);
    MainWindowGitCommands &commands = window->gitCommands();
    ASSERT_TRUE(window->performAction("toggleGitChangesPanel:"));
    GitChangesPanel *panel = commands.windows().gitChangesPanel();
    ASSERT_TRUE(panel->isPanelWindowVisible());
    EXPECT_EQ(panel->panelWindow()->windowTitle(), QStringLiteral("Git Changes"));
    // The panel is visible at once but finds its repository in the background, so the pointer
    // stays null for a while and must be waited for before it is used.
    ASSERT_TRUE(waitLong([panel] { return panel->repository() != nullptr; }));
    EXPECT_EQ(panel->repository()->workingDirectory(), repository);

    // A second window's toggle brings the open panel forward instead of opening its own.
    const auto second = openWindow();
    ASSERT_TRUE(show(leftPane(*second), at(QStringLiteral("alpha"))));
    ASSERT_TRUE(second->performAction("toggleGitChangesPanel:"));
    EXPECT_TRUE(panel->isPanelWindowVisible());
    // Each window has a panel object of its own, but only one may be on screen. The second
    // window's stays hidden, while the visible one takes over that window's folder, which lies
    // outside any repository and so leaves it with none.
    EXPECT_FALSE(second->gitCommands().windows().gitChangesPanel()->isPanelWindowVisible());
    ASSERT_TRUE(waitLong([panel] { return panel->repository() == nullptr; })) << "outside any repository";

    // From the window that owns the open panel the same action hides it, and once more shows it.
    // Both the panel's own state and the visibility the opener reports are checked, since a toggle
    // acting on a stale one would need to be pressed twice.
    ASSERT_TRUE(window->performAction("toggleGitChangesPanel:"));
    EXPECT_FALSE(panel->isPanelWindowVisible());
    EXPECT_FALSE(commands.windows().gitChangesPanelVisible());
    ASSERT_TRUE(window->performAction("toggleGitChangesPanel:"));
    EXPECT_TRUE(panel->isPanelWindowVisible());

    // Closed by its own close button: the next toggle opens it again.
    panel->panelWindow()->close();
    // The close is handled through events, so they are run before the state is read. If the opener
    // still believed the panel was open, the next toggle would hide it instead of opening it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(commands.windows().gitChangesPanelVisible());
    ASSERT_TRUE(window->performAction("toggleGitChangesPanel:"));
    EXPECT_TRUE(panel->isPanelWindowVisible());
    panel->closePanelWindow();
}

TEST_F(MainWindowGitCommandsTest, FileDiffAndHistoryFollowTheFilesRepository)
{
    const auto window = openWindow();
    deepRepository(*window);
    const QString other = fixture.makeRepository(QStringLiteral("other"));
    fixture.write(QStringLiteral("other/README.md"), "changed elsewhere\n");
    MainWindowGitCommands &commands = window->gitCommands();
    // The pane stays on "work" while the file lies in "other", so the repository has to be found
    // from the file's path. Passing no source leaves the choice between staged and unstaged to the
    // opener; the edit here is not staged.
    commands.windows().showFileDiffWindow(url(other + QStringLiteral("/README.md")), std::nullopt);
    ASSERT_TRUE(waitLong([] { return toolWindows<DiffView>().size() == 1; }));
    DiffView *diff = toolWindows<DiffView>().first();
    EXPECT_EQ(diff->windowTitle(), QStringLiteral("Diff: README.md"));
    ASSERT_TRUE(waitLong([diff] { return diff->diffTextView()->toPlainText().contains("changed elsewhere"); }));

    commands.windows().showFileDiffWindow(url(other + QStringLiteral("/README.md")), DiffView::DiffSourceType::staged);
    // A staged diff of the same file gets a second window instead of reusing the first, and its
    // title names what its controls do.
    ASSERT_TRUE(waitLong([] { return toolWindows<DiffView>().size() == 2; }));
    QStringList diffTitles;
    for (const DiffView *view : toolWindows<DiffView>())
        diffTitles.append(view->windowTitle());
    EXPECT_TRUE(diffTitles.contains(QStringLiteral("Unstage Hunks: README.md")));

    commands.windows().showFileHistoryWindow(url(other + QStringLiteral("/README.md")));
    ASSERT_TRUE(waitLong([] { return toolWindows<HistoryView>().size() == 1; }));
    EXPECT_EQ(toolWindows<HistoryView>().first()->windowTitle(), QStringLiteral("Git History: README.md"));

    // A file in no repository falls back to the pane's repository, under its whole path.
    const QString outside = at(QStringLiteral("alpha/one.txt"));
    // The path cannot be shortened against a repository that does not contain it, so it stays
    // whole in the title. The three windows are all still open, hence the count and the cleared
    // list of titles.
    commands.windows().showFileDiffWindow(url(outside), std::nullopt);
    ASSERT_TRUE(waitLong([] { return toolWindows<DiffView>().size() == 3; }));
    diffTitles.clear();
    for (const DiffView *view : toolWindows<DiffView>())
        diffTitles.append(view->windowTitle());
    EXPECT_TRUE(diffTitles.contains(QStringLiteral("Diff: ") + outside));
}

// A double-click as the window system delivers it, on the middle of a list's row.
void doubleClick(QAbstractItemView *view, const QModelIndex &index)
{
    // visualRect is given in the viewport's coordinates, and item views take their mouse events
    // there too. Sent to the view itself, the same position would be off by the header and frame.
    // The row has to be scrolled into view for its centre to be clickable.
    const QPoint at = view->visualRect(index).center();
    QWidget *viewport = view->viewport();
    const QPointF local(at), global(viewport->mapToGlobal(at));
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                    QEvent::MouseButtonRelease}) {
        // buttons() describes what is still held after the event, so a release reports none while
        // the button that caused it stays the left one. Qt sends the second press of a
        // double-click as MouseButtonDblClick, which gives the order of the four events.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, global, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
}

// A file whose changes are all staged shows its staged diff from the pane's "View Diff" (only
// shown: no staging controls) and from the changes panel (with them and the commit button).
TEST_F(MainWindowGitCommandsTest, DiffsFollowTheFilesRealState)
{
    const auto window = openWindow();
    const QString repository = deepRepository(*window);
    fixture.write(QStringLiteral("work/src/deep/er/file.txt"), "one\nstaged only\n");
    fixture.git(repository, {"add", "src/deep/er/file.txt"});
    PaneViewController *pane = leftPane(*window);
    // Selecting an item from the list only makes sense once the listing has ended; before that
    // displayedItems() may be empty or incomplete.
    ASSERT_TRUE(waitLong([pane] { return !pane->isListing(); }));
    std::optional<FileItem> file;
    for (const FileItem &item : pane->displayedItems()) {
        if (item.name == QStringLiteral("file.txt"))
            file = item;
    }
    ASSERT_TRUE(file);
    emit pane->gitViewDiffRequested(*file);
    ASSERT_TRUE(waitLong([] { return toolWindows<DiffView>().size() == 1; }));
    DiffView *viewOnly = toolWindows<DiffView>().first();
    ASSERT_TRUE(waitLong([viewOnly] { return !viewOnly->isBusy() && viewOnly->currentDiff(); }));
    // The file has no unstaged change at all, so a view that looked only at the work tree would be
    // empty. The opener has to notice that and choose the staged side.
    EXPECT_EQ(viewOnly->diffSourceType(), DiffView::DiffSourceType::staged);
    EXPECT_TRUE(viewOnly->diffTextView()->toPlainText().contains(QStringLiteral("[Unstage]")));
    EXPECT_TRUE(viewOnly->diffTextView()->toPlainText().contains(QStringLiteral("+staged only")));
    EXPECT_FALSE(viewOnly->showStagingControls());
    // isHidden tells whether the widget itself was hidden, so the check holds without regard to
    // its parents. The hunk text still includes "[Unstage]"; only the controls around it are
    // missing.
    EXPECT_TRUE(viewOnly->hunkActionButton()->isHidden());
    EXPECT_TRUE(viewOnly->commitButton()->isHidden());

    ASSERT_TRUE(window->performAction("toggleGitChangesPanel:"));
    GitChangesPanel *panel = window->gitCommands().windows().gitChangesPanel();
    QTreeWidget *rows = panel->tableView();
    ASSERT_TRUE(waitLong([rows] { return rows->topLevelItemCount() > 0; }));
    // file.txt is the only change in the repository, so the first row is that file.
    doubleClick(rows, rows->model()->index(0, 0));
    ASSERT_TRUE(waitLong([] { return toolWindows<DiffView>().size() == 2; }));
    DiffView *staging = nullptr;
    for (DiffView *view : toolWindows<DiffView>()) {
        // Both windows show the same file and may share a title, so the new one is told from the
        // first by its pointer.
        if (view != viewOnly)
            staging = view;
    }
    ASSERT_TRUE(waitLong([staging] { return !staging->isBusy() && staging->currentDiff(); }));
    EXPECT_EQ(staging->diffSourceType(), DiffView::DiffSourceType::staged);
    EXPECT_TRUE(staging->diffTextView()->toPlainText().contains(QStringLiteral("[Unstage]")));
    EXPECT_TRUE(staging->showStagingControls());
    EXPECT_EQ(staging->hunkActionButton()->text(), QStringLiteral("Unstage All"));
    EXPECT_FALSE(staging->hunkActionButton()->isHidden());
    EXPECT_FALSE(staging->commitButton()->isHidden());
    panel->closePanelWindow();
}

// Two files whose names differ only in bytes that are not UTF-8 ("bad\xff.txt" reads as the same
// text as "bad\u{FFFD}.txt"): the pane's View Diff, View History and Blame each show the file
// chosen, never its look-alike.
TEST_F(MainWindowGitCommandsTest, DiffHistoryAndBlameOfLookAlikeNamesShowTheFileChosen)
{
    const auto window = openWindow();
    const QString repository = fixture.makeRepository(QStringLiteral("work"));
    // The root is kept as bytes so that a file's name can be joined to it without passing through
    // text. All comparisons of paths below are made on such bytes.
    const QByteArray root = QFile::encodeName(repository) + '/';
    const struct {
        QByteArray name;
        QByteArray word;
    } files[] = {{QByteArray("bad\xff.txt"), "invalid"}, {QByteArray("bad\xef\xbf\xbd.txt"), "replacement"}};
    const auto write = [&](const QByteArray &name, const QByteArray &bytes) {
        // The system call takes the name byte for byte. Through a QString, the byte 0xff would
        // become U+FFFD, which is written as ef bf bd, and both writes would land on the same
        // file.
        const int fd = ::open((root + name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fd);
    };
    for (const auto &file : files) {
        // One commit per file: the first round commits the file with 0xff, the second the other
        // one. Each history then has exactly one entry, so a mix-up shows as the wrong subject or
        // as two of them.
        write(file.name, file.word + " committed\n");
        fixture.git(repository, {"add", "-A"});
        fixture.git(repository, {"commit", "-q", "-m", "Only " + QString::fromLatin1(file.word)});
    }
    for (const auto &file : files)
        write(file.name, file.word + " changed\n");
    PaneViewController *pane = leftPane(*window);
    ASSERT_TRUE(show(pane, repository));
    // Three entries are README.md and the two look-alikes. A pane that merged the two
    // equal-looking names would stop at two and never get past this wait.
    ASSERT_TRUE(waitLong([pane] { return !pane->isListing() && pane->displayedItems().size() == 3; }));

    for (const auto &file : files) {
        SCOPED_TRACE(file.word.toStdString());
        std::optional<FileItem> item;
        for (const FileItem &shown : pane->displayedItems()) {
            // Their display names are equal as text, so the item is chosen by the bytes of its
            // path.
            if (NativePath::fromUrl(shown.url()) == root + file.name)
                item = shown;
        }
        ASSERT_TRUE(item);
        const QByteArray other = file.word == "invalid" ? "replacement" : "invalid";

        emit pane->gitViewDiffRequested(*item);
        ASSERT_TRUE(waitLong([] { return toolWindows<DiffView>().size() == 1; }));
        DiffView *diff = toolWindows<DiffView>().first();
        ASSERT_TRUE(waitLong([diff] { return !diff->isBusy() && diff->currentDiff(); }))
            << diff->diffTextView()->toPlainText().toStdString();
        const QString diffText = diff->diffTextView()->toPlainText();
        EXPECT_TRUE(diffText.contains("+" + file.word + " changed")) << diffText.toStdString();
        EXPECT_FALSE(diffText.contains(other)) << diffText.toStdString();
        // The title has to tell the two apart as well: the byte that is not UTF-8 is written out
        // as \xFF, while the real replacement character appears as itself.
        EXPECT_TRUE(diff->windowTitle().contains(file.word == "invalid" ? "\\xFF" : "\uFFFD")) << diff->windowTitle().toStdString();
        diff->close();

        window->gitCommands().windows().showFileHistoryWindow(item->url());
        ASSERT_TRUE(waitLong([] { return toolWindows<HistoryView>().size() == 1; }));
        HistoryView *history = toolWindows<HistoryView>().first();
        ASSERT_TRUE(waitLong([history] { return !history->isLoadingData() && !history->commits().isEmpty(); }));
        QStringList subjects;
        for (const GitCommit &commit : history->commits())
            subjects << commit.message;
        // A history asked for by the text of the name could match the other file's commit, so the
        // complete list is compared and not only its first entry.
        EXPECT_EQ(subjects, QStringList{"Only " + QString::fromLatin1(file.word)});
        history->close();

        pane->selectBrowsedItems({*item});
        ASSERT_TRUE(window->performAction("gitBlame:"));
        ASSERT_TRUE(waitLong([] { return toolWindows<GitBlameDialog>().size() == 1; }));
        GitBlameDialog *blame = toolWindows<GitBlameDialog>().first();
        ASSERT_TRUE(waitLong([blame] { return !blame->isLoading() && blame->lineCount() > 0; }));
        EXPECT_EQ(blame->nativeFilePath(), file.name);
        EXPECT_EQ(blame->contentTextView()->toPlainText(), QString::fromLatin1(file.word + " changed"));
        blame->close();
        // The next round waits for exactly one dialog of this kind, so the one just closed must be
        // gone first.
        ASSERT_TRUE(waitLong([] { return toolWindows<GitBlameDialog>().isEmpty(); }));
    }
    for (const auto &file : files)
        ::unlink((root + file.name).constData());
}

TEST_F(MainWindowGitCommandsTest, ToolbarMenus)
{
    const auto window = openWindow();
    const QString repository = deepRepository(*window);
    MainWindowGitCommands &commands = window->gitCommands();
    QStringList shown;
    // Replaces the popup, which would otherwise wait for a user. The titles are copied inside the
    // callback, because the menu is handed over only for the duration of the call.
    commands.menus().menuPresenter = [&shown](QMenu &menu, const QPoint &) { shown = titles(menu); };

    ASSERT_TRUE(window->performAction("showSCM:"));
    EXPECT_EQ(shown, (QStringList{"Show Status", "---", "Commit...", "Push", "Pull", "---", "Open in Git Client"}));

    // Only a ".git" folder counts.
    QDir().mkpath(at(QStringLiteral("gamma/inner")));
    write(at(QStringLiteral("gamma/.git")), 3);
    shown.clear();
    // The folder above this one has a ".git" that is a plain file, so a mere test for existence
    // would find a repository. The menu must not be presented, which is why the list was cleared
    // first.
    ASSERT_TRUE(show(leftPane(*window), at(QStringLiteral("gamma/inner"))));
    const size_t before = alerts->shown().size();
    ASSERT_TRUE(window->performAction("showSCM:"));
    EXPECT_TRUE(shown.isEmpty());
    ASSERT_EQ(alerts->shown().size(), before + 1);
    EXPECT_EQ(alerts->shown().back().title, QStringLiteral("Not a Git Repository"));

    // The caller owns the menus made here, so they are kept in a unique_ptr. Entries are switched
    // on or off when the menu is built, which is why it is built anew after the selection changes
    // further down.
    std::unique_ptr<QMenu> actions(commands.menus().makeActionsMenu());
    EXPECT_EQ(titles(*actions), (QStringList{"Copy", "Move To...", "Copy To...", "---", "Move to Trash", "Rename",
                                             "Duplicate", "---", "Get Info", "Compress", "Share..."}));
    // Nothing is selected in this folder yet, so no entry may be usable. Separators are left out
    // of the check because Qt reports them as enabled.
    for (const QAction *entry : actions->actions())
        EXPECT_FALSE(entry->isEnabled() && !entry->isSeparator()) << entry->text().toStdString();
    ASSERT_TRUE(show(leftPane(*window), at(QStringLiteral("alpha"))));
    PaneViewController *pane = leftPane(*window);
    pane->selectAll();
    actions.reset(commands.menus().makeActionsMenu());
    for (const QAction *entry : actions->actions())
        EXPECT_TRUE(entry->isEnabled()) << entry->text().toStdString();
    // The keys shown are the keys that do it: the menu bar's and the pane's.
    const struct {
        const char *title;
        QKeySequence keys;
    } shortcuts[] = {
        {"Copy", QKeySequence(QStringLiteral("Ctrl+C"))},
        {"Move to Trash", QKeySequence(Qt::Key_Delete)},
        {"Duplicate", QKeySequence(QStringLiteral("Ctrl+Alt+D"))},
        {"Get Info", QKeySequence(QStringLiteral("Ctrl+I"))},
    };
    for (const auto &expected : shortcuts) {
        const QAction *entry = nullptr;
        for (const QAction *candidate : actions->actions()) {
            if (candidate->text() == QLatin1String(expected.title))
                entry = candidate;
        }
        ASSERT_NE(entry, nullptr) << expected.title;
        EXPECT_EQ(entry->shortcut(), expected.keys) << expected.title;
    }

    // Visited: deep, gamma/inner, alpha, then beta; shown now: beta.
    ASSERT_TRUE(show(pane, at(QStringLiteral("beta"))));
    std::unique_ptr<QMenu> recent(commands.menus().makeActivitiesMenu());
    const QStringList recentTitles = titles(*recent);
    // The fixed positions read below need the list to be long enough; checking the length first
    // turns a short menu into a failure instead of an access past the end.
    ASSERT_GE(recentTitles.size(), 4);
    EXPECT_EQ(recentTitles.first(), QStringLiteral("Recent Directories"));
    // The folder shown now is left out and the others run from the newest back, so alpha comes
    // before inner. Entries carry the folder's own name with two spaces before it, not the path.
    EXPECT_EQ(recentTitles.at(1), QStringLiteral("  alpha"));
    EXPECT_EQ(recentTitles.at(2), QStringLiteral("  inner"));
    EXPECT_EQ(recentTitles.mid(recentTitles.size() - 3),
              (QStringList{"---", "Recent Operations", "  No recent operations"}));
    // Position 1 is the alpha entry, as position 0 is the heading. Triggering it has to take the
    // pane there, which shows that the entry keeps the full location behind its short name.
    recent->actions().at(1)->trigger();
    ASSERT_TRUE(waitLong([pane, this] { return pane->currentDirectory() == url(at(QStringLiteral("alpha"))); }));
    Q_UNUSED(repository);
}

TEST_F(MainWindowGitCommandsTest, GitClientsAreDesktopEntries)
{
    // Only the test's own applications folder.
    EnvironmentOverride dataDirs("XDG_DATA_DIRS", tempHome.home() + QStringLiteral("/no-system-data"));
    const auto window = openWindow();
    ASSERT_TRUE(show(leftPane(*window), at(QStringLiteral("alpha"))));
    const std::optional<AlertPresenter::Alert> none = alertAfter(*window, "openInGitClient:");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->title, QStringLiteral("No Git Client Found"));
    EXPECT_EQ(none->message, QStringLiteral("No supported Git client application was found on your system."));

    // Two installed clients: the earlier one of the table gets the folder.
    const QString applications = tempHome.dataHome() + QStringLiteral("/applications");
    QDir().mkpath(applications);
    const QString marker = tempHome.home() + QStringLiteral("/opened.txt");
    // Made in the order gitkraken, sublime_merge, while the second is the one expected to open.
    // The result therefore depends on the program's own order of preference, not on the order of
    // installation or of the alphabet.
    for (const char *id : {"gitkraken", "sublime_merge"}) {
        const QString script = tempHome.home() + QStringLiteral("/%1.sh").arg(QString::fromLatin1(id));
        // The script writes its own id and its first argument to the marker, so one line tells
        // both which client ran and which folder it was given.
        writeFile(script, QStringLiteral("#!/bin/sh\necho \"%1 $1\" > '%2'\n").arg(QString::fromLatin1(id), marker).toUtf8());
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // %f is the desktop entry's place for a single file and must reach the file unchanged.
        // QString::arg replaces only numbered places such as %1 and %2, so it is left alone.
        writeFile(applications + QStringLiteral("/%1.desktop").arg(QString::fromLatin1(id)),
                  QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %f\n")
                      .arg(QString::fromLatin1(id), script)
                      .toUtf8());
    }
    const size_t before = alerts->shown().size();
    ASSERT_TRUE(window->performAction("openInGitClient:"));
    // The shell creates the marker empty before echo writes to it, so waiting for the file merely
    // to exist could read it too early.
    ASSERT_TRUE(waitLong([&marker] { return QFileInfo(marker).size() > 0; }));
    EXPECT_EQ(readFile(marker), "sublime_merge " + QFile::encodeName(at(QStringLiteral("alpha"))) + "\n")
        << "any local folder, in a repository or not";
    EXPECT_EQ(alerts->shown().size(), before);
}

// The menu bar's Stage All Changes and the pane's Stage meet a folder that holds a repository of
// its own: both ask, Cancel leaves the index as it was, and Add as Submodule from the pane ends
// where git's own "submodule add" and "add" of the other file end on a copy made before.
TEST_F(MainWindowGitCommandsTest, StagingANestedRepositoryFromTheMenuAndThePaneAsksFirst)
{
    const QString repository = fixture.makeRepository(QStringLiteral("work"));
    fixture.makeRepository(QStringLiteral("work/lib"));
    fixture.write(QStringLiteral("work/notes.txt"), "notes\n");
    // Made before anything is staged, for git's own commands.
    const QString reference = fixture.path(QStringLiteral("reference"));
    // The copy has to be made while nothing is staged, since git's own commands then start from
    // the very state the program starts from. Copying with -a keeps the nested repository and its
    // commit, so both sides record the same id for it.
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), repository, reference}), 0);
    // lib is already a repository, so git registers it where it is instead of cloning it. This
    // gives the .gitmodules text and index entries that the program's result is compared with.
    git(reference, {"submodule", "add", "--quiet", "./lib", "lib"});
    git(reference, {"add", "notes.txt"});

    AppDelegate delegate;
    delegate.setupMenuBar();
    MainWindowController *window = openKeyWindow(delegate, url(repository));
    PaneViewController *pane = leftPane(*window);
    QAction *stageAll = delegate.mainMenuBar()->findAction("gitStageAll:");
    ASSERT_TRUE(stageAll);
    EXPECT_EQ(stageAll->text(), QStringLiteral("Stage All Changes"));
    const QString indexBefore = git(repository, {"ls-files", "-s"});
    // Waits for the total number of alerts, so callers raise shown before each call. An extra
    // alert makes the count overshoot and the wait fail. The default button is 1, Cancel, so
    // pressing Return adds nothing.
    const auto askedAbout = [&](size_t count) {
        if (!waitLong([&] { return alerts->shown().size() == count && !window->gitCommands().queue().isBusy(); }))
            return false;
        const AlertPresenter::Alert &alert = alerts->shown().back();
        EXPECT_EQ(alert.title, QStringLiteral("'lib' Is Another Git Repository"));
        EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Add as Submodule"), QStringLiteral("Cancel")}));
        EXPECT_EQ(alert.defaultButton, 1);
        return true;
    };

    // Cancel from the menu, then from the pane's Stage with the folder selected.
    size_t shown = alerts->shown().size();
    alerts->answer(1);
    ASSERT_TRUE(delegate.mainMenuBar()->trigger(stageAll));
    ASSERT_TRUE(askedAbout(++shown));
    EXPECT_EQ(alerts->shown().back().parentWindow, window->window());
    // ls-files -s lists the mode, object id and path of every index entry, so equal output means
    // that Cancel left the index as it was. notes.txt must not have been staged on the side.
    EXPECT_EQ(git(repository, {"ls-files", "-s"}), indexBefore);

    // The pane's Stage with the folder and the file selected.
    ClickableTableView *table = pane->tableView();
    table->clearSelection();
    for (int row = 0; row < pane->displayedItems().size(); ++row) {
        // The rows are found by name because their order depends on the pane's sorting. Select
        // without Clear adds each row to the former one, which gives the two selected items
        // asserted below.
        if (QStringList{QStringLiteral("lib"), QStringLiteral("notes.txt")}.contains(pane->displayedItems().at(row).name))
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    ASSERT_EQ(pane->selectionManager().selectedCount(), 2);
    alerts->answer(1);
    ASSERT_TRUE(pane->commands().perform("handleGitStage"));
    ASSERT_TRUE(askedAbout(++shown));
    EXPECT_EQ(alerts->shown().back().parentWindow, window->window());
    EXPECT_EQ(git(repository, {"ls-files", "-s"}), indexBefore);
    EXPECT_EQ(git(repository, {"status", "--porcelain"}), QStringLiteral("?? lib/\n?? notes.txt"));

    // Add: the submodule, then the rest of the selection.
    alerts->answer(0);
    ASSERT_TRUE(pane->commands().perform("handleGitStage"));
    ASSERT_TRUE(askedAbout(++shown));
    // Read without the index lock a status takes, which the staging would meet.
    ASSERT_TRUE(waitLong([&] { return git(repository, {"ls-files"}) == QStringLiteral(".gitmodules\nREADME.md\nlib\nnotes.txt"); }))
        << qPrintable(git(repository, {"ls-files"}));
    // Three comparisons with the copy: the index entries, including the commit recorded for lib,
    // then the staged .gitmodules byte for byte, and finally the status, which would show a
    // difference between the index and the work tree.
    EXPECT_EQ(git(repository, {"ls-files", "-s"}), git(reference, {"ls-files", "-s"}));
    EXPECT_EQ(fixture.gitBytes(repository, {"show", ":.gitmodules"}), fixture.gitBytes(reference, {"show", ":.gitmodules"}));
    EXPECT_EQ(git(repository, {"status", "--porcelain"}), git(reference, {"status", "--porcelain"}));
}

// Closing a window whose Stage All waits on a clean filter that does not end closes at once; the
// stage finishes on its own once the filter does.
TEST_F(MainWindowGitCommandsTest, ClosingAWindowDoesNotWaitForItsRunningGit)
{
    const QString repository = fixture.makeRepository(QStringLiteral("work"));
    ProgramGate gate(fixture.path(QStringLiteral("filter-gate")));
    ASSERT_TRUE(gate.isReady());
    const QString started = fixture.path(QStringLiteral("filter-started"));
    // The filter first creates the "started" file, then waits at the gate, and only then passes
    // its input through with cat. That order lets the test know that git is inside the filter
    // before it closes the window.
    fixture.write(QStringLiteral("slow-filter"), "#!/bin/sh\n: > '" + QFile::encodeName(started) + "'\n" +
                                                     gate.waitLine() + "\ncat\n");
    QFile::setPermissions(fixture.path(QStringLiteral("slow-filter")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    fixture.git(QStringLiteral("work"), {"config", "filter.slow.clean", fixture.path(QStringLiteral("slow-filter"))});
    // Git runs the clean filter when it adds a matching file. Only *.txt matches, so notes.txt is
    // held up and the other files are not.
    fixture.write(QStringLiteral("work/.gitattributes"), "*.txt filter=slow\n");
    fixture.write(QStringLiteral("work/notes.txt"), "notes\n");

    auto window = openWindow();
    ASSERT_TRUE(show(leftPane(*window), repository));
    ASSERT_TRUE(window->performAction("gitStageAll:"));
    // Closing before this point might meet a command that is still queued, which would not test a
    // running git at all.
    ASSERT_TRUE(waitLong([&] { return QFileInfo::exists(started); }));
    window.reset();
    // The gate opens on its own after a while so that a blocked test can end. If that has happened
    // by now, closing the window took as long as the filter, and thus waited for it.
    EXPECT_FALSE(gate.openedByItself()) << "closing the window waited for git";

    EXPECT_TRUE(gate.open());
    // The window and its queue are gone, so the outcome can only be seen in the repository.
    // notes.txt in the index shows that git was left to finish and was not killed with the window.
    EXPECT_TRUE(waitLong([&] { return git(repository, {"ls-files"}).contains(QStringLiteral("notes.txt")); }));
}

// Add as Submodule from the menu's Stage All runs the command again for the rest of the tree.
TEST_F(MainWindowGitCommandsTest, AddingTheNestedRepositoryFromStageAllStagesTheRest)
{
    const QString repository = fixture.makeRepository(QStringLiteral("work"));
    fixture.makeRepository(QStringLiteral("work/lib"));
    fixture.write(QStringLiteral("work/notes.txt"), "notes\n");
    AppDelegate delegate;
    delegate.setupMenuBar();
    MainWindowController *window = openKeyWindow(delegate, url(repository));
    const size_t shown = alerts->shown().size();
    // Only one answer is queued, for the question about lib. The second run of the command must
    // not ask again, because lib is in the index by then.
    alerts->answer(0);
    ASSERT_TRUE(delegate.mainMenuBar()->trigger(delegate.mainMenuBar()->findAction("gitStageAll:")));
    // Two alerts: the question, then the ordinary "Stage All" report of the second run.
    ASSERT_TRUE(waitLong([&] { return alerts->shown().size() == shown + 2 && !window->gitCommands().queue().isBusy(); }));
    EXPECT_EQ(alerts->shown().at(shown).title, QStringLiteral("'lib' Is Another Git Repository"));
    EXPECT_EQ(alerts->shown().back().title, QStringLiteral("Stage All"));
    EXPECT_EQ(git(repository, {"status", "--porcelain"}), QStringLiteral("A  .gitmodules\nA  lib\nA  notes.txt"));
    // The address is written relative to the repository, as git does for a nested folder that is
    // added from where it stands.
    EXPECT_EQ(git(repository, {"config", "-f", ".gitmodules", "--get", "submodule.lib.url"}), QStringLiteral("./lib"));
}

// The status bar's branch switch that stops half way (the file system runs out of files) offers
// Restore beside OK, as the Branches window does: Restore puts the old branch's files back, HEAD
// stays, and the user's untracked file stays.
TEST_F(MainWindowGitCommandsTest, AStatusBarSwitchStoppedHalfWayOffersToRestore)
{
    // Needs a small file system that can be filled on purpose. Where none can be had the test is
    // skipped, since the failure cannot be brought about in another way here.
    HalfWayCheckout disk(fixture);
    if (!disk.isReady())
        GTEST_SKIP() << "no small file system to fill";
    AppDelegate delegate;
    delegate.setupMenuBar();
    MainWindowController *window = openKeyWindow(delegate, url(disk.root));
    StatusBarController *bar = window->statusBar();
    window->updateGitStatusBar();
    ASSERT_TRUE(waitLong([bar] { return bar->gitBranchButton()->text() == QStringLiteral(" main"); }));
    bar->gitBranchButton()->click();
    QMenu *menu = nullptr;
    ASSERT_TRUE(waitLong([&] {
        // The branches are read when the menu opens, so the popup may appear before its entries.
        // The lookup is repeated until "other" is listed, and menu then points to the popup that
        // is really open.
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu && titles(*menu).contains(QStringLiteral("other"));
    }));
    QAction *other = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text() == QStringLiteral("other"))
            other = action;
    }
    // Filled only now, after the window, the status figures and the menu have been loaded, so the
    // shortage meets the switch and none of the steps that lead up to it.
    ASSERT_TRUE(disk.fill());
    const size_t before = alerts->shown().size();
    alerts->answer(0); // Restore
    other->trigger();
    // Triggering an action from code does not close the menu it belongs to, as a click would, so
    // it is closed here.
    menu->close();
    ASSERT_TRUE(waitLong([&] { return alerts->shown().size() == before + 2; }));
    // The space is given back before git is called for the checks below. By this time both alerts
    // are in, the failure and the report of the restore, so nothing that was to be tested still
    // runs.
    disk.release();
    const AlertPresenter::Alert &stopped = alerts->shown().at(before);
    EXPECT_EQ(stopped.title, QStringLiteral("Switch branch Failed"));
    EXPECT_TRUE(stopped.message.contains("These files were already written: a.txt")) << stopped.message.toStdString();
    EXPECT_EQ(stopped.buttons, (QStringList{QStringLiteral("Restore"), QStringLiteral("OK")}));
    // Return answers OK and leaves the files as they are; putting the old ones back takes a
    // deliberate choice.
    EXPECT_EQ(stopped.defaultButton, 1);
    EXPECT_EQ(stopped.parentWindow, window->window());
    EXPECT_EQ(alerts->shown().back().title, QStringLiteral("Files Restored"));
    // Nothing but the user's own file is listed, so a.txt, which the stopped switch had already
    // overwritten, is back to what "main" has. fixture.git does not trim, hence the final newlines
    // in these comparisons.
    EXPECT_EQ(fixture.git(disk.root, {"status", "--porcelain", "--untracked-files=all"}), QStringLiteral("?? mine.txt\n"));
    EXPECT_EQ(fixture.git(disk.root, {"symbolic-ref", "HEAD"}), QStringLiteral("refs/heads/main\n"));
    EXPECT_EQ(fixture.gitBytes(disk.root, {"show", "HEAD:a.txt"}), QByteArray("main a\n"));
}

TEST(MainWindowGitPathsTest, RelativePathStripsOnlyTheLeadingWorkingFolder)
{
    // The first two rows show that a slash at the end of the folder makes no difference: both give
    // "a/b.txt". In the others the folder does not lead the path as a whole component:
    // "/repository" merely begins with the same letters, and "/elsewhere/repo" has it in the
    // middle. Such paths come back unchanged, which is what gives a file outside the repository
    // its full path in a window title.
    const struct {
        const char *file;
        const char *workingDirectory;
        const char *expected;
    } cases[] = {
        {"/repo/a/b.txt", "/repo", "a/b.txt"},
        {"/repo/a/b.txt", "/repo/", "a/b.txt"},
        {"/repository/b.txt", "/repo", "/repository/b.txt"},
        {"/elsewhere/repo/b.txt", "/repo", "/elsewhere/repo/b.txt"},
        {"relative/repo/b.txt", "/repo", "relative/repo/b.txt"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(GitWindowOpener::relativePath(QString::fromUtf8(c.file), QString::fromUtf8(c.workingDirectory)),
                  QString::fromUtf8(c.expected))
            << c.file;
    }
}

} // namespace
