/*
 * Drives the merge sheet against repositories made with git and checks which branches it offers,
 * what each merge outcome shows and what its completion handler receives. A typical test builds a
 * repository, installs an alert presenter, opens a Sheet, starts a merge, then reads the alerts,
 * the status label, the recorded completions and the repository itself. Loading the form and
 * merging both finish after the call that starts them, so results are read after waitUntil. An
 * answer to an alert is scripted before the merge that raises it.
 */
#include "gitviews/GitMergeSheet.h"

#include "gitviews/ConflictResolutionView.h"

#include "ConflictTestSupport.h"
#include "GitSheetTestSupport.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/ShownAlerts.h"
#include "support/UserInput.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Holds one sheet under test with a record of its completion calls. The handler captures this, so
// a Sheet has to stay at its address, as a local of the test, for as long as a completion can
// still arrive.
struct Sheet {
    std::unique_ptr<GitMergeSheet> view = std::make_unique<GitMergeSheet>();
    // One entry for each handler call, in order. Tests compare the whole list, so a second,
    // unexpected call fails them just as a wrong value does.
    QList<bool> completions;

    explicit Sheet(const QString &repo)
    {
        view->setRepository(GitRepository::open(repo));
        view->setCompletionHandler([this](bool changed) { completions.append(changed); });
        view->loadViewIfNeeded();
        // What the form offers is read on a worker: the sheet is ready once it is shown.
        EXPECT_TRUE(waitUntil([this] { return !view->isLoadingForm(); }));
    }

    // Picks the branch, clicks Merge and returns once a new alert has been shown and the sheet is
    // idle. The ASSERT macros return from this helper alone, so after a failure here the calling
    // test still runs on.
    void merge(ScriptedAlertPresenter &alerts, const QString &branch)
    {
        view->sourceBranchPopup()->setCurrentText(branch);
        // On a combo box that is not editable, setCurrentText does nothing when no row matches.
        // Without this check a missing branch would let the merge run on whichever row was
        // selected before.
        ASSERT_EQ(view->sourceBranchPopup()->currentText(), branch);
        // Counted before the click because one presenter can serve several merges; an alert left
        // from an earlier merge must not end the wait.
        const size_t before = alerts.shown().size();
        view->mergeButton()->click();
        ASSERT_TRUE(waitUntil([&] { return alerts.shown().size() > before && !view->isRunning(); }, 60000));
    }

    // Reads the rows in order. A separator has no text, so it appears as an empty string.
    QStringList items() const
    {
        QStringList texts;
        for (int i = 0; i < view->sourceBranchPopup()->count(); ++i)
            texts.append(view->sourceBranchPopup()->itemText(i));
        return texts;
    }
};

// "work" on main, with a branch "feature" one commit ahead of it.
QString repositoryWithFeatureBranch(GitFixture &fixture)
{
    const QString work = fixture.makeRepository(QStringLiteral("work"));
    fixture.git(work, {"checkout", "-q", "-b", "feature"});
    fixture.write(QStringLiteral("work/feature.txt"), "feature\n");
    fixture.commitAll(work, QStringLiteral("Feature"));
    // Goes back to main, which has no commit of its own since the branch point, so merging feature
    // can fast-forward.
    fixture.git(work, {"checkout", "-q", "main"});
    return work;
}

// Two branches whose names differ only in a byte that is not UTF-8 are two rows, each showing
// its byte, and the merge takes the branch whose row was chosen.
TEST(GitMergeSheetTest, LookAlikeNamesThatAreNotUtf8MergeTheBranchChosen)
{
    GitFixture fixture;
    const QString work = fixture.makeRepository(QStringLiteral("work"));
    // The refs are written by hand so that their names hold raw bytes. The header declares the
    // entries sorted, which git relies on when it looks up a ref, so e8 has to be written before
    // e9.
    QByteArray packed = "# pack-refs with: peeled fully-peeled sorted \n";
    for (const char *side : {"e8", "e9"}) {
        fixture.git(work, {"checkout", "-q", "-b", side});
        fixture.write(QStringLiteral("work/%1.txt").arg(side), "side\n");
        fixture.commitAll(work, side);
        // Each entry is a commit hash, a space and the ref name. For "e8", fromHex gives the
        // single byte 0xE8; UTF-8 would need a continuation byte after it, but "n" follows, so the
        // name is not valid UTF-8.
        packed += fixture.gitBytes(work, {"rev-parse", "HEAD"}).trimmed() + " refs/heads/br" + QByteArray::fromHex(side) + "nch\n";
        // Returning to main makes the next side start from there too, so each commit holds just
        // its own file.
        fixture.git(work, {"checkout", "-q", "main"});
        // The helper branch was needed just to create the commit. Capital D is required because
        // the branch is not merged; the commit object stays and is named again by packed-refs.
        fixture.git(work, {"branch", "-q", "-D", side});
    }
    fixture.write(QStringLiteral("work/.git/packed-refs"), packed);

    auto &alerts = ScriptedAlertPresenter::installNew();
    Sheet sheet(work);
    EXPECT_EQ(sheet.items(), QStringList({"br\\xE8nch", "br\\xE9nch"}));
    sheet.view->show();
    ASSERT_TRUE(UserInput::activate(sheet.view.get()));
    // Chosen by index, not by text: row 1 is the e9 branch.
    sheet.view->sourceBranchPopup()->setCurrentIndex(1);
    UserInput::click(sheet.view->mergeButton());
    ASSERT_TRUE(waitUntil([&] { return !alerts.shown().empty() && !sheet.view->isRunning(); }, 60000));
    EXPECT_TRUE(alerts.shown().back().message.startsWith("Fast-forward merge of br\\xE9nch")) << alerts.shown().back().message.toStdString();
    // The two branches add different files, so the working tree proves which commit was merged,
    // whatever the alert says.
    EXPECT_TRUE(QFile::exists(fixture.path("work/e9.txt")));
    EXPECT_FALSE(QFile::exists(fixture.path("work/e8.txt")));
}

TEST(GitMergeSheetTest, OffersEveryBranchButTheCurrentOne)
{
    RemoteSetup setup;
    // With main current and no other local branch, the remote-tracking one stands alone, with no
    // separator above it.
    Sheet alone(setup.work);
    EXPECT_EQ(alone.view->targetBranchLabel()->text(), "main");
    EXPECT_EQ(alone.items(), QStringList{"origin/main"});
    EXPECT_TRUE(alone.view->mergeButton()->isEnabled());

    setup.fixture.git(setup.work, {"branch", "feature"});
    setup.fixture.git(setup.work, {"branch", "zeta"});
    Sheet both(setup.work);
    // Local names, a separator (an empty item), then the remote-tracking ones.
    EXPECT_EQ(both.items(), QStringList({"feature", "zeta", "", "origin/main"}));

    // With HEAD detached no branch is current, so main itself becomes a row.
    setup.fixture.git(setup.work, {"checkout", "-q", "--detach"});
    Sheet detached(setup.work);
    EXPECT_EQ(detached.view->targetBranchLabel()->text(), "(detached HEAD)");
    EXPECT_EQ(detached.items(), QStringList({"feature", "main", "zeta", "", "origin/main"}));

    GitFixture bare;
    const QString single = bare.makeRepository(QStringLiteral("single"));
    // One branch and no remote leave nothing to merge, so the list is empty and the button is off.
    Sheet nothing(single);
    EXPECT_TRUE(nothing.items().isEmpty());
    EXPECT_FALSE(nothing.view->mergeButton()->isEnabled());
}

TEST(GitMergeSheetTest, MergesABranchByFastForwardOrMergeCommit)
{
    GitFixture fixture;
    const QString work = repositoryWithFeatureBranch(fixture);
    // Points at the same commit as feature, so once feature is merged there is nothing left to
    // take from it.
    fixture.git(work, {"branch", "other", "feature"});
    auto &alerts = ScriptedAlertPresenter::installNew();

    Sheet fastForward(work);
    fastForward.merge(alerts, QStringLiteral("feature"));
    const QString head = fixture.git(work, {"rev-parse", "--short=7", "HEAD"}).trimmed();
    EXPECT_EQ(alerts.shown().back().title, "Merge Successful");
    EXPECT_EQ(alerts.shown().back().message, "Fast-forward merge of feature\nCommit: " + head);
    EXPECT_EQ(fastForward.completions, QList<bool>{true});

    Sheet upToDate(work);
    upToDate.merge(alerts, QStringLiteral("other"));
    EXPECT_EQ(alerts.shown().back().message, "Already up to date with other");
    // Completion reports true here even though HEAD did not move.
    EXPECT_EQ(upToDate.completions, QList<bool>{true});

    // Undoes the fast-forward: main drops back to the commit before feature, so there is something
    // to merge again.
    fixture.git(work, {"reset", "-q", "--hard", "HEAD~1"});
    Sheet mergeCommit(work);
    // Main could fast-forward here as before; the checkbox is what forces a merge commit.
    mergeCommit.view->noFastForwardCheckbox()->setChecked(true);
    mergeCommit.merge(alerts, QStringLiteral("feature"));
    EXPECT_TRUE(alerts.shown().back().message.startsWith("Successfully merged feature\nCommit: "));
    // The output is the commit's hash followed by its parents' hashes. Three fields mean two
    // parents; a fast-forward would give two fields.
    EXPECT_EQ(fixture.git(work, {"rev-list", "--parents", "-n", "1", "HEAD"}).trimmed().split(' ').size(), 3);
}

// A killed merge's index.lock: the failure names it and offers to remove it; once removed, the
// merge goes through.
TEST(GitMergeSheetTest, AStaleLockCanBeRemovedFromTheFailureAndTheMergeThenGoesThrough)
{
    GitFixture fixture;
    const QString work = repositoryWithFeatureBranch(fixture);
    // Git creates index.lock exclusively before it writes the index, so an existing file, even an
    // empty one, blocks the merge.
    fixture.write(QStringLiteral("work/.git/index.lock"), "");
    const QString lock = fixture.path(QStringLiteral("work/.git/index.lock"));
    auto &alerts = ScriptedAlertPresenter::installNew();

    Sheet sheet(work);
    alerts.answer(1); // OK: the lock stays
    sheet.merge(alerts, QStringLiteral("feature"));
    EXPECT_EQ(alerts.shown().back().title, "Merge Failed");
    EXPECT_EQ(alerts.shown().back().buttons, (QStringList{"Remove Lock", "OK"}));
    EXPECT_EQ(alerts.shown().back().defaultButton, 1);
    EXPECT_TRUE(alerts.shown().back().message.contains(lock)) << alerts.shown().back().message.toStdString();
    EXPECT_TRUE(QFile::exists(lock));

    alerts.answer(0); // Remove Lock
    sheet.merge(alerts, QStringLiteral("feature"));
    // The removal may finish after merge() has returned, so both the file's absence and the status
    // text are waited for before the next try.
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(lock); }));
    EXPECT_TRUE(waitUntil([&] { return sheet.view->statusLabel()->text() == "Removed the lock file; try again."; }));
    sheet.merge(alerts, QStringLiteral("feature"));
    EXPECT_EQ(alerts.shown().back().title, "Merge Successful");
}

// Escape on the stale lock's alert answers OK, its default: the box goes and the lock stays.
TEST(GitMergeSheetTest, EscapeOnTheStaleLockAlertAnswersOKAndKeepsTheLock)
{
    GitFixture fixture;
    const QString work = repositoryWithFeatureBranch(fixture);
    fixture.write(QStringLiteral("work/.git/index.lock"), "");
    const QString lock = fixture.path(QStringLiteral("work/.git/index.lock"));
    // Unlike the scripted presenter, this one puts up a real message box, which the Escape key
    // needs.
    ShownAlerts &alerts = ShownAlerts::installNew();
    Sheet sheet(work);
    sheet.view->show();
    sheet.view->sourceBranchPopup()->setCurrentText(QStringLiteral("feature"));
    sheet.view->mergeButton()->click();
    QMessageBox *box = nullptr;
    // The condition also stores the box it finds, so box is set once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (box = ShownAlerts::shownBox()) && !sheet.view->isRunning(); }, 60000));
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts().back().alert.buttons, (QStringList{"Remove Lock", "OK"}));
    ASSERT_TRUE(UserInput::activate(box));
    ASSERT_TRUE(UserInput::key(Qt::Key_Escape));
    ASSERT_TRUE(waitUntil([&] { return alerts.alerts().back().response.has_value(); }));
    EXPECT_EQ(alerts.alerts().back().response->buttonIndex, 1);
    EXPECT_EQ(ShownAlerts::shownBox(), nullptr);
    // Remove Lock would have started its removal from the answer itself.
    EXPECT_TRUE(QFile::exists(lock));
    EXPECT_EQ(alerts.alerts().size(), 1u);
    // Takes the place of the presenter installed above, so that one is not left installed when the
    // test ends.
    ScriptedAlertPresenter::installNew();
}

TEST(GitMergeSheetTest, UncommittedChangesFailTheMergeAndKeepTheSheet)
{
    ConflictSetup setup;
    // Dirties a tracked file before the sheet opens; the last check confirms that the refused
    // merge did not overwrite it.
    writeFile(setup.file("a.txt"), "local\n");
    auto &alerts = ScriptedAlertPresenter::installNew();
    Sheet sheet(setup.work);
    sheet.merge(alerts, QStringLiteral("theirs"));
    EXPECT_EQ(alerts.shown().back().title, "Merge Failed");
    EXPECT_EQ(alerts.shown().back().message, "Cannot merge with uncommitted changes");
    EXPECT_EQ(sheet.view->statusLabel()->text(), "Error: Cannot merge with uncommitted changes");
    EXPECT_TRUE(sheet.view->mergeButton()->isEnabled());
    // A failed merge makes no completion call at all, unlike conflicts, which report false.
    EXPECT_TRUE(sheet.completions.isEmpty());
    EXPECT_EQ(readFile(setup.file("a.txt")), "local\n");
}

TEST(GitMergeSheetTest, ConflictsListTenPathsAtMost)
{
    const auto paths = [](int count) {
        QStringList list;
        for (int i = 1; i <= count; ++i)
            list.append(QStringLiteral("f%1").arg(i));
        return list;
    };
    const QString intro = QStringLiteral("Merge created conflicts in the following files:");
    const QString closing = QStringLiteral("Resolve conflicts and commit to complete the merge.");
    const QString ten = BranchOperationSheet::conflictsText(intro, paths(10), closing);
    EXPECT_EQ(ten, intro + "\n\n" + paths(10).join('\n') + "\n\n" + closing);
    // Twelve paths list f1 to f10 and then count the rest, 12 - 10 = 2; exactly ten get no such
    // line.
    const QString twelve = BranchOperationSheet::conflictsText(intro, paths(12), closing);
    EXPECT_EQ(twelve, intro + "\n\n" + paths(10).join('\n') + "\n... and 2 more\n\n" + closing);
}

// Conflicts offer the resolver; the resolver's Continue reaches the opener although the sheet
// closed when the window opened.
TEST(GitMergeSheetTest, ConflictsOpenTheResolverWhichReportsToTheOpener)
{
    ConflictSetup setup;
    auto &alerts = ScriptedAlertPresenter::installNew();
    Sheet sheet(setup.work);
    alerts.answer(0);
    sheet.merge(alerts, QStringLiteral("theirs"));
    const auto &alert = alerts.shown().back();
    EXPECT_EQ(alert.title, "Merge Conflicts");
    EXPECT_EQ(alert.buttons, QStringList({"Open Conflict Resolver", "Abort Merge", "Close"}));
    EXPECT_EQ(alert.message, "Merge created conflicts in the following files:\n\na.txt\n\n"
                             "Resolve conflicts and commit to complete the merge.");
    EXPECT_EQ(sheet.view->statusLabel()->text(), "Conflicts detected in 1 file(s)");
    // The sheet reports false when it hands over to the resolver, since the merge is not yet
    // committed.
    EXPECT_EQ(sheet.completions, QList<bool>{false});

    ConflictResolutionView *resolver = nullptr;
    // The resolver is a window of its own, so it is searched for among the top-level widgets.
    // Matching the working directory keeps out a resolver opened for another repository.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *candidate = qobject_cast<ConflictResolutionView *>(widget);
        if (candidate && candidate->repository()->workingDirectory() == setup.work)
            resolver = candidate;
    }
    ASSERT_NE(resolver, nullptr);
    EXPECT_EQ(resolver->windowTitle(), "Resolve Merge Conflicts");
    // Resolving and continuing run on after the call returns; each step waits for the resolver to
    // be idle before the next begins.
    const auto settled = [resolver] { return waitUntil([resolver] { return !resolver->isBusy(); }, 60000); };
    ASSERT_TRUE(settled());
    resolver->resolveTheirsClicked();
    ASSERT_TRUE(settled());
    resolver->continueClicked();
    ASSERT_TRUE(settled());
    // The second entry comes from the resolver's Continue, through the same handler the sheet was
    // given.
    EXPECT_EQ(sheet.completions, QList<bool>({false, true}));
    EXPECT_EQ(setup.headParents().size(), 2);
    delete resolver;
}

TEST(GitMergeSheetTest, AbortFromTheConflictsAlertRestoresTheBranch)
{
    ConflictSetup setup;
    const QString before = setup.head();
    auto &alerts = ScriptedAlertPresenter::installNew();
    Sheet sheet(setup.work);
    alerts.answer(1);
    sheet.merge(alerts, QStringLiteral("theirs"));
    EXPECT_EQ(sheet.view->statusLabel()->text(), "Merge aborted");
    EXPECT_EQ(setup.head(), before);
    EXPECT_EQ(readFile(setup.file("a.txt")), "ours\n");
    // The completion can arrive after the alert is answered and the sheet is idle, so it is waited
    // for.
    EXPECT_TRUE(waitUntil([&] { return !sheet.completions.isEmpty(); }));
    EXPECT_EQ(sheet.completions, QList<bool>{false});

    // "Close" leaves the merge standing.
    Sheet again(setup.work);
    // Index 2 is Close. This second merge can reach the conflicts alert again because the abort
    // left no merge in progress.
    alerts.answer(2);
    again.merge(alerts, QStringLiteral("theirs"));
    EXPECT_EQ(again.completions, QList<bool>{false});
    // The filter U lists unmerged paths, so a.txt appearing shows that the conflict is still in
    // the index.
    EXPECT_EQ(setup.fixture.git(setup.work, {"diff", "--name-only", "--diff-filter=U"}), "a.txt\n");
}

} // namespace
