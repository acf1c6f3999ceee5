/*
 * Drives the Sync window against real git repositories and checks what it shows, which buttons it
 * enables and what it reports on closing. A RemoteSetup supplies an origin, a working repository
 * and a second writer. SyncWindow opens the window on the working repository and waits until it is
 * idle, and its click helper waits again after a button, so the labels read next belong to a
 * finished run. The tests on a stalled server do the opposite: they wait until git has connected,
 * then cancel, close, reopen or quit while the fetch is still in flight.
 */
#include "gitviews/GitSyncWindow.h"

#include "git/GitRepository.h"

#include "GitSheetTestSupport.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/StalledServer.h"
#include "support/TempHome.h"
#include "support/UserInput.h"

#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

struct SyncWindow {
    std::unique_ptr<GitSyncWindow> view = std::make_unique<GitSyncWindow>();
    // One entry for each call of the completion handler, so an empty list proves that nothing was
    // reported and a second report would show as an extra entry.
    QList<bool> completions;

    // The repository and the handler are set before the view loads, because loading is what starts
    // the first fetch that settle() then waits for. The handler captures `this`, so a SyncWindow
    // has to stay where it was constructed.
    explicit SyncWindow(const QString &repo)
    {
        view->setRepository(GitRepository::open(repo));
        view->setCompletionHandler([this](bool changed) { completions.append(changed); });
        view->loadViewIfNeeded();
        settle();
    }

    // Waits until the fetch or operation under way and the reload it starts have ended.
    void settle() { ASSERT_TRUE(waitUntil([&] { return !view->isBusy(); }, 60000)); }

    void click(QPushButton *button)
    {
        // QPushButton::click() does nothing on a disabled button, and settle() would then return
        // at once with the old status still showing. A failed ASSERT leaves only this helper, not
        // the calling test, though the test is still marked as failed.
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        button->click();
        settle();
    }

    QString status() const { return view->statusLabel()->text(); }
    // Compares the three states exactly: a false argument demands a disabled button, it does not
    // mean that the state is ignored.
    bool buttons(bool pull, bool push, bool sync) const
    {
        return view->pullButton()->isEnabled() == pull && view->pushButton()->isEnabled() == push
            && view->syncButton()->isEnabled() == sync;
    }
};

// A commit of `file` in the working repository, not pushed.
void commitLocally(RemoteSetup &setup, const QString &file)
{
    // The path given to write() starts with the repository's folder, while commitAll() takes the
    // repository itself.
    setup.fixture.write(QStringLiteral("work/") + file, "local\n");
    setup.fixture.commitAll(setup.work, QStringLiteral("Local ") + file);
}

// Resolves `ref` to its full commit id without the trailing newline, so that ids from two
// repositories can be compared directly.
QString head(const GitFixture &fixture, const QString &repository, const QString &ref = QStringLiteral("HEAD"))
{
    return fixture.git(repository, {"rev-parse", ref}).trimmed();
}

TEST(GitSyncWindowTest, TwoIncomingAndOneOutgoingThenInSync)
{
    RemoteSetup setup;
    // The two histories part here: origin gains two commits that the working repository has not
    // fetched, and the working repository gains one that origin lacks. That gives the 2 and the 1
    // in the status line.
    setup.pushFromOther(2);
    commitLocally(setup, QStringLiteral("mine.txt"));

    SyncWindow window(setup.work);
    GitSyncWindow &view = *window.view;
    EXPECT_EQ(view.branchLabel()->text(), QStringLiteral("Branch: main"));
    EXPECT_EQ(window.status(), QStringLiteral("2 to pull, 1 to push"));
    EXPECT_EQ(view.incomingCountLabel()->text(), QStringLiteral("(2)"));
    EXPECT_EQ(view.outgoingCountLabel()->text(), QStringLiteral("(1)"));
    ASSERT_EQ(view.incomingTableView()->rowCount(), 2);
    EXPECT_EQ(view.incomingTableView()->item(0, 1)->text(), QStringLiteral("Other change 1"));
    // Column 0 holds the commit hash shortened to seven characters, column 1 the subject.
    EXPECT_EQ(view.incomingTableView()->item(0, 0)->text().size(), 7);
    EXPECT_EQ(view.outgoingTableView()->item(0, 1)->text(), QStringLiteral("Local mine.txt"));
    EXPECT_TRUE(window.buttons(true, true, true));
    EXPECT_EQ(view.cancelButton()->text(), QStringLiteral("Cancel"));

    window.click(view.syncButton());
    EXPECT_EQ(view.cancelButton()->text(), QStringLiteral("Close")) << "nothing left to cancel";
    EXPECT_EQ(window.status(), QStringLiteral("Already in sync with origin"));
    EXPECT_EQ(view.incomingCountLabel()->text(), QStringLiteral("(0)"));
    EXPECT_EQ(view.outgoingCountLabel()->text(), QStringLiteral("(0)"));
    EXPECT_TRUE(window.buttons(false, false, false));
    // Equal ids show that the sync pushed its result as well as pulling: main on origin has
    // reached the local HEAD, including the local commit.
    EXPECT_EQ(head(setup.fixture, setup.origin, QStringLiteral("main")), head(setup.fixture, setup.work));
    EXPECT_TRUE(window.completions.isEmpty());

    // The sync itself reports nothing to the handler. The value comes when the window is closed
    // with its button, and it is true because the repository was changed in between.
    window.click(view.cancelButton());
    EXPECT_EQ(window.completions, QList<bool>{true});
}

TEST(GitSyncWindowTest, SingleOperationsAndTheirFailures)
{
    RemoteSetup setup;
    setup.pushFromOther(1);
    commitLocally(setup, QStringLiteral("mine.txt"));
    // Installed before the window opens, so that the check at the end covers the opening fetch as
    // well as the operations.
    auto &alerts = ScriptedAlertPresenter::installNew();

    SyncWindow window(setup.work);
    GitSyncWindow &view = *window.view;
    EXPECT_EQ(window.status(), QStringLiteral("1 to pull, 1 to push"));
    // A push before the pull is refused by the remote: reported, never as a success.
    window.click(view.pushButton());
    EXPECT_TRUE(window.status().startsWith(QStringLiteral("Push failed: Push to 'origin' was rejected"))) << window.status().toStdString();
    EXPECT_TRUE(window.buttons(true, true, true));

    // An edit to a tracked file that is not committed makes the pull refuse to start. The checkout
    // below takes the edit back, otherwise the second pull would be refused as well.
    setup.fixture.write(QStringLiteral("work/README.md"), "changed\n");
    window.click(view.pullButton());
    EXPECT_EQ(window.status(), QStringLiteral("Pull failed: Cannot pull with uncommitted changes"));
    setup.fixture.git(setup.work, {"checkout", "--", "README.md"});

    window.click(view.pullButton());
    // The pull reloads the comparison: the local commit and the merge are left to push.
    EXPECT_EQ(window.status(), QStringLiteral("2 to push"));
    window.click(view.pushButton());
    EXPECT_EQ(window.status(), QStringLiteral("Already in sync with origin"));
    EXPECT_TRUE(alerts.shown().empty()) << "single operations report in the status line";
}

// The lists were read before someone else pushed: the sync's push is rejected and says so.
TEST(GitSyncWindowTest, ARejectedPushIsNoSync)
{
    RemoteSetup setup;
    commitLocally(setup, QStringLiteral("mine.txt"));
    SyncWindow window(setup.work);
    EXPECT_EQ(window.status(), QStringLiteral("1 to push"));
    // The order matters: the window has already compared the branches and still shows nothing to
    // pull. Had this commit been pushed before the window opened, it would have been counted as
    // incoming.
    setup.pushFromOther(1);
    window.click(window.view->syncButton());
    EXPECT_TRUE(window.status().startsWith(QStringLiteral("Sync partially failed: Push failed: Push to 'origin' was rejected")))
        << window.status().toStdString();
    EXPECT_TRUE(window.view->syncButton()->isEnabled());
}

TEST(GitSyncWindowTest, AnUnreachableOriginShowsTheFetchError)
{
    RemoteSetup setup;
    commitLocally(setup, QStringLiteral("mine.txt"));
    // The new address is a local path with no repository behind it, so the fetch fails without a
    // network or a time-out.
    setup.fixture.git(setup.work, {"remote", "set-url", "origin", setup.fixture.path(QStringLiteral("gone.git"))});
    // A window without a repository has no error to show, which makes its size hint the measure
    // for the one with a long error text.
    GitSyncWindow idle;
    idle.loadViewIfNeeded();
    const QSize idleHint = idle.sizeHint();
    SyncWindow window(setup.work);
    EXPECT_TRUE(window.status().startsWith(QStringLiteral("Error: Fetch failed: "))) << window.status().toStdString();
    // Git's lines leave the footer one line high; the tooltip has them all.
    EXPECT_TRUE(window.status().contains(QLatin1Char('\n')));
    EXPECT_EQ(window.view->statusLabel()->toolTip(), window.status());
    EXPECT_EQ(window.view->sizeHint(), idleHint);
    // A failed fetch leaves nothing to compare, and empty lists must not be presented as two equal
    // branches.
    EXPECT_FALSE(window.status().contains(QStringLiteral("in sync")));
    EXPECT_TRUE(window.buttons(false, false, false));
    EXPECT_TRUE(window.view->refreshButton()->isEnabled());
    EXPECT_TRUE(window.view->cancelButton()->isEnabled());

    // With the remote gone altogether the refresh reports a different error, which also shows that
    // Refresh works after a failure and replaces the earlier text.
    setup.fixture.git(setup.work, {"remote", "remove", "origin"});
    window.click(window.view->refreshButton());
    EXPECT_EQ(window.status(), QStringLiteral("Error: Remote 'origin' not found"));
}

TEST(GitSyncWindowTest, ABranchOriginLacksIsNamedAndPushedWithTracking)
{
    RemoteSetup setup;
    setup.fixture.git(setup.work, {"checkout", "-q", "-b", "topic"});
    commitLocally(setup, QStringLiteral("topic.txt"));
    SyncWindow window(setup.work);
    EXPECT_EQ(window.status(), QStringLiteral("Branch 'topic' is not on origin: Push publishes it and tracks it"));
    EXPECT_TRUE(window.view->branchMissingOnRemote());
    // There is nothing to pull from a branch that origin lacks, so only Push and Sync are offered.
    EXPECT_TRUE(window.buttons(false, true, true));
    window.click(window.view->pushButton());
    EXPECT_EQ(window.status(), QStringLiteral("Already in sync with origin"));
    // `topic@{upstream}` resolves only when the branch has a tracking branch configured, so this
    // checks the tracking as well as the push.
    EXPECT_EQ(setup.fixture.git(setup.work, {"rev-parse", "--abbrev-ref", "topic@{upstream}"}).trimmed(),
              QStringLiteral("origin/topic"));
}

TEST(GitSyncWindowTest, DetachedHeadComparesNothing)
{
    RemoteSetup setup;
    setup.fixture.git(setup.work, {"checkout", "-q", "--detach"});
    SyncWindow window(setup.work);
    EXPECT_EQ(window.view->branchLabel()->text(), QStringLiteral("Branch: detached HEAD"));
    EXPECT_EQ(window.status(), QStringLiteral("No branch is checked out (detached HEAD): nothing to compare"));
    EXPECT_TRUE(window.buttons(false, false, false));
}

TEST(GitSyncWindowTest, ConflictsStopTheSync)
{
    RemoteSetup setup;
    const QString other = setup.pushFromOther(1);
    // The other writer's commit also touches other.txt, with different content, so git cannot
    // merge the two sides by itself.
    setup.fixture.write(QStringLiteral("work/other.txt"), "ours\n");
    setup.fixture.commitAll(setup.work, QStringLiteral("Ours"));
    auto &alerts = ScriptedAlertPresenter::installNew();
    SyncWindow window(setup.work);
    EXPECT_EQ(window.status(), QStringLiteral("1 to pull, 1 to push"));
    window.click(window.view->syncButton());
    EXPECT_EQ(window.status(), QStringLiteral("Sync stopped: merge conflicts"));
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_NE(head(setup.fixture, setup.origin, QStringLiteral("main")), head(setup.fixture, setup.work)) << "no push";
    // Ends the merge that the sync left open, so that the pull below starts from a clean working
    // tree and meets the same conflict again. The window has no part in this and has to be
    // refreshed.
    setup.fixture.git(setup.work, {"merge", "--abort"});

    window.click(window.view->refreshButton());
    window.click(window.view->pullButton());
    EXPECT_EQ(window.status(), QStringLiteral("Conflicts in 1 file(s)"));
    // The same conflict is presented in two ways: the sync left it at the status line, while a
    // single pull also shows an alert with the paths.
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Merge Conflicts"));
    EXPECT_EQ(alerts.shown().back().message,
              QStringLiteral("Conflicts detected in:\n\nother.txt\n\nPlease resolve conflicts before continuing."));
}

TEST(GitSyncWindowTest, ConflictsTextListsTenPathsAndTheRest)
{
    QStringList paths;
    for (int i = 1; i <= 12; ++i)
        paths << QStringLiteral("f%1.txt").arg(i);
    const QStringList lines = GitSyncWindow::conflictsText(paths).split('\n');
    ASSERT_EQ(lines.size(), 15);
    EXPECT_EQ(lines[2], "f1.txt");
    EXPECT_EQ(lines[11], "f10.txt");
    EXPECT_EQ(lines[12], "... and 2 more");
    EXPECT_EQ(lines[14], "Please resolve conflicts before continuing.");
}


// A working repository whose origin takes the connection and never answers.
struct StalledOrigin {
    // Declared first, so the server is there when the constructor asks for its address and is
    // destroyed only after the repositories.
    StalledServer server;
    RemoteSetup setup;
    StalledOrigin() { setup.fixture.git(setup.work, {"remote", "set-url", "origin", server.gitURL()}); }
};

TEST(GitSyncWindowTest, AStalledFetchIsEndedByCancelAndByClosingAndNeverRunsTwice)
{
    StalledOrigin origin;
    QList<bool> completions;
    // A closed window is deleted once its git has ended. The QPointer turns null at that moment,
    // which lets the test wait for the deletion without touching a dead object.
    QPointer<GitSyncWindow> window = GitSyncWindow::present(GitRepository::open(origin.setup.work), nullptr,
                                                            [&completions](bool changed) { completions.append(changed); });
    ASSERT_TRUE(UserInput::activate(window));
    // Escape must meet a fetch that is really connected. Without this wait the key could arrive
    // before git has reached the server, and the checks on the dropped connection would mean
    // nothing.
    ASSERT_TRUE(origin.server.waitForClient()) << "the fetch on opening never connected";
    EXPECT_TRUE(window->isBusy());
    EXPECT_EQ(window->statusLabel()->text(), QStringLiteral("Fetching remote changes..."));
    EXPECT_TRUE(window->cancelButton()->isEnabled());

    // Escape ends the fetch; the dialog stays, with nothing reported.
    ASSERT_TRUE(UserInput::key(Qt::Key_Escape));
    ASSERT_TRUE(waitUntil([&] { return !window->isBusy(); }));
    EXPECT_TRUE(origin.server.waitForClientGone()) << "git still holds the connection";
    EXPECT_EQ(window->statusLabel()->text(), QStringLiteral("Fetch cancelled"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(completions.isEmpty());

    // Closed during a fetch and opened again: the same window, still ending its one run.
    UserInput::click(window->refreshButton());
    ASSERT_TRUE(origin.server.waitForClient());
    window->close();
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(window);
    // The closed window still exists because its git has not ended, so it is shown again in place
    // of a second one that would fetch the same repository in parallel.
    EXPECT_EQ(GitSyncWindow::present(GitRepository::open(origin.setup.work), nullptr, {}), window.data());
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !window->isBusy(); }));
    EXPECT_TRUE(origin.server.waitForClientGone());
    EXPECT_EQ(window->statusLabel()->text(), QStringLiteral("Fetch cancelled"));
    // A wait of zero only asks whether another connection has already come in.
    EXPECT_FALSE(origin.server.waitForClient(0)) << "a second fetch was started";

    // Closed during a fetch for good: git ends, then the window goes.
    UserInput::click(window->refreshButton());
    ASSERT_TRUE(origin.server.waitForClient());
    // The close is taken even while git ends: Quit asks every window, and a refusal stops it.
    EXPECT_TRUE(window->close());
    ASSERT_TRUE(waitUntil([&] { return window.isNull(); }));
    EXPECT_TRUE(origin.server.waitForClientGone());
    EXPECT_TRUE(completions.isEmpty()) << "the title bar's close reports nothing";
}

// Quit during a fetch from a server that never answers ends the run at once, whether the session
// tells the program to end or the user presses the Quit keys in the Sync window (which keeps
// itself until its git has exited, and must not hold the quit back for that).
TEST(GitSyncWindowTest, QuitDuringAStalledFetchExitsPromptly)
{
    for (const char *way : {"told to end", "keys"}) {
        SCOPED_TRACE(way);
        const TempHome home;
        StalledOrigin origin;
        // `way` is a plain C string, and comparing it with == would compare addresses; QByteArray
        // compares the characters.
        const bool keys = QByteArray(way) == "keys";
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        QStringList arguments{origin.setup.work};
        if (keys)
            arguments << QStringLiteral("keys");
        program.start(QStringLiteral(QUIT_DURING_FETCH_HELPER_PATH), arguments);
        ASSERT_TRUE(program.waitForStarted());
        ASSERT_TRUE(origin.server.waitForClient()) << "the Sync window's fetch never connected";
        // The fetch's own time-out is a minute away.
        if (keys)
            program.write("quit\n");
        else
            program.terminate();
        // Twenty seconds is far below the fetch's time-out of a minute, so a program that merely
        // sat the fetch out is counted as not finished. It is killed before the assertion leaves
        // the test.
        const bool finished = program.waitForFinished(20000);
        if (!finished)
            program.kill();
        ASSERT_TRUE(finished) << "Quit waited for the stalled fetch, or never came";
        // On Unix a program that does not handle the terminate signal dies of it and is reported
        // as CrashExit. A normal exit with code 0 therefore shows an orderly quit.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(origin.server.waitForClientGone()) << "git outlived the program";
    }
}

} // namespace
