/*
 * Drives a live BranchDialog over throwaway git repositories and checks both what it shows (rows,
 * labels, alerts) and what git reports afterwards. A typical test builds a repository, hands it to
 * the dialog, waits until isBusy() turns false, selects a branch by its full ref name, presses a
 * button and waits again. The wait matters, because the dialog's git work ends after the click has
 * returned. Questions are answered through a presenter installed by the test, and the answer is
 * given before the click that raises the question. Changes made with git behind the dialog's back
 * are followed by loadBranches(), except where the test is about the dialog noticing by itself.
 */
#include "gitviews/BranchDialog.h"
#include "gitviews/RefNamePrompt.h"

#include "git/GitOperationsManager.h"
#include "git/GitRefNameText.h"
#include "git/GitRepository.h"

#include "support/EventLoop.h"
#include "support/GitFixture.h"
#include "support/HalfWayCheckout.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/ShownAlerts.h"
#include "support/UserInput.h"

#include <QFile>
#include <QMessageBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Reads the texts under one top-level row in display order. Group 0 holds the local branches and
// group 1 the remote ones, as the first test checks by their headings. The texts are the displayed
// ones, so the current branch carries its " (current)" suffix here.
QStringList rowsOf(const BranchDialog &view, int group)
{
    QStringList rows;
    const QAbstractItemModel *model = view.branchOutlineView()->model();
    const QModelIndex item = model->index(group, 0);
    for (int i = 0; i < model->rowCount(item); ++i)
        rows.append(model->index(i, 0, item).data().toString());
    return rows;
}

// Takes the last prompt because one answered earlier may still be a child of the dialog, and
// children are listed in the order they were added. The result is null when no prompt was opened,
// so callers assert on it before use. The dialog owns the prompt.
RefNamePrompt *latestPrompt(BranchDialog &view)
{
    const auto prompts = view.findChildren<RefNamePrompt *>();
    return prompts.isEmpty() ? nullptr : prompts.last();
}

// The members are destroyed in reverse order: the dialog goes first, then the repository handle,
// and the fixture with the files on disk last. Keep the fixture at the top, so nothing that uses
// the repository outlives it.
struct BranchWindow {
    GitFixture fixture;
    QString repo;
    GitRepositoryPtr repository;
    std::unique_ptr<BranchDialog> view;

    // Leaves main (checked out) and feature as local branches, with main, feature and side on
    // origin. Several tests depend on side having no local counterpart.
    BranchWindow()
    {
        repo = fixture.makeRepository(QStringLiteral("repo"));
        // Forces the name, since the branch a new repository starts on depends on git's
        // configuration.
        fixture.git(repo, {"branch", "-M", "main"});
        fixture.git(fixture.path(), {"clone", "-q", "--bare", repo, fixture.path("remote.git")});
        fixture.git(repo, {"remote", "add", "origin", fixture.path("remote.git")});
        fixture.git(repo, {"branch", "side"});
        fixture.git(repo, {"push", "-q", "origin", "side"});
        // The branch had to exist locally to be pushed; deleting it afterwards leaves side on the
        // remote alone.
        fixture.git(repo, {"branch", "-D", "side"});
        fixture.git(repo, {"branch", "feature"});
        fixture.git(repo, {"push", "-q", "origin", "feature"});
        // The two pushes already recorded origin/feature and origin/side. The fetch adds
        // origin/main, which reached the remote through the clone and not through a push.
        fixture.git(repo, {"fetch", "-q", "origin"});
        repository = GitRepository::open(repo);
        view = std::make_unique<BranchDialog>();
        view->setRepository(repository);
        view->loadViewIfNeeded();
        // The wait is a function of its own because ASSERT_TRUE returns from the function it
        // stands in, which must return void; a constructor cannot hold one. A timeout therefore
        // ends settle() and is recorded as a failure, while the code after the call still runs.
        settle();
    }

    // Waits until the window's git work and its answers are done.
    void settle() const { ASSERT_TRUE(waitUntil([&] { return !view->isBusy(); }, 60000)); }
};

TEST(BranchDialogTest, ListsBranchesWithTheCurrentOneSelected)
{
    BranchWindow window;
    BranchDialog &view = *window.view;
    EXPECT_EQ(view.branchOutlineView()->model()->index(0, 0).data().toString(), QStringLiteral("Local Branches"));
    EXPECT_EQ(view.branchOutlineView()->model()->index(1, 0).data().toString(), QStringLiteral("Remote Branches"));
    EXPECT_EQ(rowsOf(view, 0), QStringList({"feature", "main (current)"}));
    EXPECT_TRUE(rowsOf(view, 1).contains(QStringLiteral("origin/side")));
    // The selection carries the bare name "main"; the suffix belongs to the row and label texts
    // alone.
    ASSERT_TRUE(view.selectedBranch().has_value());
    EXPECT_EQ(view.selectedBranch()->name, QStringLiteral("main"));
    EXPECT_EQ(view.branchNameLabel()->text(), QStringLiteral("Name: main (current)"));

    // Selects the "Remote Branches" heading, a row with no branch behind it, so each label must
    // fall back to a dash instead of keeping main's details.
    view.branchOutlineView()->setCurrentIndex(view.branchOutlineView()->model()->index(1, 0));
    EXPECT_EQ(view.branchNameLabel()->text(), QStringLiteral("Name: -"));
    EXPECT_EQ(view.trackingLabel()->text(), QStringLiteral("Tracks: -"));
    EXPECT_EQ(view.aheadBehindLabel()->text(), QStringLiteral("Status: -"));
    EXPECT_EQ(view.commitHashLabel()->text(), QStringLiteral("Commit: -"));

    // Detached: no row is current, and none is selected.
    window.fixture.git(window.repo, {"checkout", "-q", "--detach"});
    // HEAD was detached by git outside the dialog, so the list is read again explicitly.
    view.loadBranches();
    window.settle();
    EXPECT_EQ(rowsOf(view, 0), QStringList({"feature", "main"}));
    EXPECT_FALSE(view.selectedBranch().has_value());
}

// One dialog goes through the whole life of a branch, each step starting from the state the last
// one left: topic is created, renamed to topic2 and deleted, then feature is checked out while
// main is current.
TEST(BranchDialogTest, CreateRenameDeleteAndCheckout)
{
    BranchWindow window;
    BranchDialog &view = *window.view;
    auto &alerts = ScriptedAlertPresenter::installNew();

    view.createButton()->click();
    window.settle();
    RefNamePrompt *prompt = latestPrompt(view);
    ASSERT_NE(prompt, nullptr);
    // With an empty name there is nothing to create, so the button starts disabled and setText()
    // below has to enable it for the click to count.
    EXPECT_FALSE(prompt->createButton()->isEnabled());
    // The blanks around the name must be trimmed: the row expected below is "topic".
    prompt->nameField()->setText(QStringLiteral("  topic "));
    prompt->createButton()->click();
    window.settle();
    EXPECT_TRUE(rowsOf(view, 0).contains(QStringLiteral("topic")));

    // Takes the full ref name, which keeps a local branch apart from a remote one of the same
    // short name, and returns false when there is no such row.
    ASSERT_TRUE(view.selectBranch(QStringLiteral("refs/heads/topic")));
    view.renameButton()->click();
    window.settle();
    // Renaming opens a prompt of its own, so the pointer from the create step is replaced, not
    // reused.
    prompt = latestPrompt(view);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->nameField()->text(), QStringLiteral("topic"));
    prompt->nameField()->setText(QStringLiteral("topic2"));
    prompt->createButton()->click();
    window.settle();
    // Comparing the whole list shows that the old name is gone as well as that the new one is
    // there.
    EXPECT_EQ(rowsOf(view, 0), QStringList({"feature", "main (current)", "topic2"}));

    ASSERT_TRUE(view.selectBranch(QStringLiteral("refs/heads/topic2")));
    // The answer is a button index and has to be in place before the click, because the question
    // is raised while settle() runs or earlier.
    alerts.answer(0);
    view.deleteButton()->click();
    window.settle();
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Delete Branch?"));
    EXPECT_EQ(rowsOf(view, 0), QStringList({"feature", "main (current)"}));

    ASSERT_TRUE(view.selectBranch(QStringLiteral("refs/heads/main")));
    // No answer is given here: the current branch gets a notice instead of the "Delete Branch?"
    // question, and it stays.
    view.deleteButton()->click();
    window.settle();
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Cannot Delete Current Branch"));

    // Checking out origin/feature switches to the local "feature".
    ASSERT_TRUE(view.selectBranch(QStringLiteral("refs/remotes/origin/feature")));
    // Taken before the click, so that an unchanged count proves neither a question nor an error
    // came up for the remote branch.
    const size_t before = alerts.shown().size();
    view.deleteButton()->click(); // a remote branch is never deleted from here
    window.settle();
    EXPECT_EQ(alerts.shown().size(), before);
    // The event loop does not turn between this click and settle(), so the buttons must already be
    // disabled when the click handler returns.
    view.checkoutButton()->click();
    // While git works the buttons are off, and the GUI thread is free.
    EXPECT_FALSE(view.createButton()->isEnabled());
    EXPECT_FALSE(view.checkoutButton()->isEnabled());
    window.settle();
    EXPECT_TRUE(view.checkoutButton()->isEnabled());
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("Switched to 'feature'"))
        << alerts.shown().back().title.toStdString() << ": " << alerts.shown().back().message.toStdString();
    // Asks git itself, as the alert's text alone would not prove that HEAD moved.
    EXPECT_EQ(window.fixture.git(window.repo, {"branch", "--show-current"}).trimmed(), QStringLiteral("feature"));
    EXPECT_TRUE(rowsOf(view, 0).contains(QStringLiteral("feature (current)")));
}

// "Checkout Anyway" over uncommitted changes: git's switch carries them along, to a local branch
// or to a new one tracking a remote branch, and says why when it cannot.
TEST(BranchDialogTest, CheckoutAnywayCarriesTheChangesOrSaysWhyNot)
{
    BranchWindow window;
    BranchDialog &view = *window.view;
    auto &alerts = ScriptedAlertPresenter::installNew();
    // Changes a tracked file without committing it, which is what makes the dialog ask before it
    // switches.
    window.fixture.write("repo/README.md", "edited\n");

    // feature points at the same commit as main, so the edit conflicts with nothing and can move
    // along.
    ASSERT_TRUE(view.selectBranch(QStringLiteral("refs/heads/feature")));
    alerts.answer(0); // Checkout Anyway
    view.checkoutButton()->click();
    window.settle();
    // Expects the question first and the result after it, hence the look at both ends of the list.
    ASSERT_GE(alerts.shown().size(), 2u);
    EXPECT_EQ(alerts.shown().at(0).title, QStringLiteral("Uncommitted Changes"));
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("Switched to 'feature'")) << alerts.shown().back().message.toStdString();
    EXPECT_EQ(window.fixture.git(window.repo, {"branch", "--show-current"}).trimmed(), QStringLiteral("feature"));

    // The tree is still dirty from the step before, so the question comes up again, this time for
    // a branch that must first be created from its remote one.
    ASSERT_TRUE(view.selectBranch(QStringLiteral("refs/remotes/origin/side")));
    alerts.answer(0);
    view.checkoutButton()->click();
    window.settle();
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("Switched to 'side'")) << alerts.shown().back().message.toStdString();
    // Resolves side's configured upstream; git fails here if the new branch tracks nothing.
    EXPECT_EQ(window.fixture.git(window.repo, {"rev-parse", "--abbrev-ref", "side@{upstream}"}).trimmed(),
              QStringLiteral("origin/side"));
    EXPECT_EQ(window.fixture.gitBytes(window.repo, {"diff", "--name-only"}), QByteArray("README.md\n"))
        << "the change came along";

    // main's README differs from the edit's base once main moves on: git refuses, in its words.
    window.fixture.git(window.repo, {"stash", "-q"});
    // The edit is in the stash while main moves on; otherwise commitAll() would commit it to main
    // and leave nothing to carry.
    window.fixture.git(window.repo, {"switch", "-q", "main"});
    window.fixture.write("repo/README.md", "main's own\n");
    window.fixture.commitAll(window.repo, "Main moves on");
    window.fixture.git(window.repo, {"switch", "-q", "side"});
    // side's README is still the one the edit was made on, so the stash applies without conflict.
    // The tree is dirty again, and main now has a different README.
    window.fixture.git(window.repo, {"stash", "pop", "-q"});
    view.loadBranches();
    window.settle();
    ASSERT_TRUE(view.selectBranch(QStringLiteral("refs/heads/main")));
    alerts.answer(0);
    view.checkoutButton()->click();
    window.settle();
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Checkout branch Failed"));
    EXPECT_TRUE(alerts.shown().back().message.contains("would be overwritten")) << alerts.shown().back().message.toStdString();
    EXPECT_EQ(window.fixture.git(window.repo, {"branch", "--show-current"}).trimmed(), QStringLiteral("side"));
    // The size tells the three contents apart: "edited\n" has 7 bytes, the first commit's
    // "hello\n" 6 and main's "main's own\n" 11.
    EXPECT_EQ(QFile(window.fixture.path("repo/README.md")).size(), 7) << "the edit is kept";
}

// "side" exists on the remote only: checking out origin/side makes a local "side" that tracks it.
TEST(BranchDialogTest, CheckingOutARemoteOnlyBranchMakesATrackingBranch)
{
    BranchWindow window;
    BranchDialog &view = *window.view;
    auto &alerts = ScriptedAlertPresenter::installNew();
    // A precondition: with a local side present, the checkout would switch to that branch and
    // prove nothing about creating one.
    ASSERT_FALSE(rowsOf(view, 0).contains(QStringLiteral("side")));
    ASSERT_TRUE(view.selectBranch(QStringLiteral("refs/remotes/origin/side")));
    // The tree is clean, so no question comes up and no answer is scripted.
    view.checkoutButton()->click();
    window.settle();
    ASSERT_FALSE(alerts.shown().empty());
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Branch Switched")) << alerts.shown().back().message.toStdString();
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("Switched to 'side'"));
    EXPECT_EQ(window.fixture.git(window.repo, {"branch", "--show-current"}).trimmed(), QStringLiteral("side"));
    EXPECT_EQ(window.fixture.git(window.repo, {"rev-parse", "--abbrev-ref", "side@{upstream}"}).trimmed(),
              QStringLiteral("origin/side"));
    EXPECT_TRUE(rowsOf(view, 0).contains(QStringLiteral("side (current)")));
}

// The branch is made through GitOperationsManager, and loadBranches() is not called here: the row
// has to appear without the test asking for it.
TEST(BranchDialogTest, ABranchMadeElsewhereShowsUp)
{
    BranchWindow window;
    BranchDialog &view = *window.view;
    GitOperationsManager().createBranch(QStringLiteral("elsewhere"), std::nullopt, false, window.repository);
    // Waits for the row and not for isBusy(), which may be false simply because the refresh has
    // not begun.
    EXPECT_TRUE(waitUntil([&] { return rowsOf(view, 0).contains(QStringLiteral("elsewhere")); }));
}


TEST(BranchDialogTest, TwentyThousandBranchesAndNamesThatReorderTheirText)
{
    // Built by hand, since BranchWindow loads its dialog in the constructor, before the packed
    // file could be written.
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    fixture.git(repo, {"branch", "-M", "main"});
    // Each packed name points at this one commit, so 20,001 branches need no further commits.
    const QString head = fixture.git(repo, {"rev-parse", "HEAD"}).trimmed();
    // Packed as git packs them; one name turns the text after it around (U+202E).
    QByteArray packed = "# pack-refs with: peeled fully-peeled sorted \n";
    QList<QByteArray> names;
    // Padding to five digits gives topic/00000 to topic/19999, so number order and byte order
    // agree.
    for (int i = 0; i < 20000; ++i)
        names.append(QStringLiteral("topic/%1").arg(i, 5, 10, QLatin1Char('0')).toUtf8());
    names.append(QByteArray("report\xE2\x80\xAEtxt.exe"));
    // The header line claims "sorted", and a reader may rely on that to search the file. The
    // entries must therefore be in byte order, which also puts the report name before the topics.
    std::sort(names.begin(), names.end());
    for (const QByteArray &name : names)
        packed += head.toLatin1() + " refs/heads/" + name + "\n";
    fixture.write(QStringLiteral("repo/.git/packed-refs"), packed);

    BranchDialog view;
    view.setRepository(GitRepository::open(repo));
    view.loadViewIfNeeded();
    // The size check is needed besides isBusy(), which would also be false before loading has
    // begun.
    ASSERT_TRUE(waitUntil([&] { return !view.isBusy() && view.localBranches().size() > 1; }, 60000));
    const QAbstractItemModel *model = view.branchOutlineView()->model();
    // 20,000 topics, the report name and main, which is not in the packed file.
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 20002);
    EXPECT_EQ(view.selectedBranch()->name, QStringLiteral("main")) << "the current branch is still chosen";

    const QStringList rows = rowsOf(view, 0);
    EXPECT_TRUE(rows.contains(QStringLiteral("topic/19999")));
    // The expected row holds a backslash, a "u" and four digits as visible characters, not the
    // control character itself.
    EXPECT_TRUE(rows.contains(QStringLiteral("report\\u202Etxt.exe"))) << "the direction control is marked";
    EXPECT_FALSE(rows.join(QString()).contains(QChar(0x202E)));
    // Selects by the name with the real control character in it. Display text and ref name differ
    // here, and what the dialog acts on must be the latter.
    ASSERT_TRUE(view.selectBranch(QStringLiteral("refs/heads/report\u202Etxt.exe")));
    EXPECT_EQ(view.branchNameLabel()->text(), QStringLiteral("Name: report\\u202Etxt.exe"));
    EXPECT_EQ(view.selectedBranch()->name, QStringLiteral("report\u202Etxt.exe")) << "acts on the exact name";
}

// Branch names are bytes: two that differ only in a byte that is not UTF-8 (written by git itself,
// packed as it packs them) are told apart, shown with the byte marked, and each action reaches
// the branch whose row was chosen.
TEST(BranchDialogTest, BranchNamesThatAreNotUtf8AreActedOnByTheirOwnBytes)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    fixture.git(repo, {"branch", "-M", "main"});
    // Kept as bytes because it is joined into a file whose names are not valid UTF-8.
    const QByteArray head = fixture.gitBytes(repo, {"rev-parse", "HEAD"}).trimmed();
    // The names differ in a single byte, E8 against E9. Neither forms valid UTF-8 with the letters
    // around it, so a plain decoding would turn both into the same text.
    fixture.write(QStringLiteral("repo/.git/packed-refs"), "# pack-refs with: peeled fully-peeled sorted \n" + head
                                                               + " refs/heads/br\xE8nch\n" + head + " refs/heads/br\xE9nch\n");
    // Both helpers read git's output as bytes, so a mix-up of the two branches cannot be hidden by
    // decoding.
    const auto refs = [&] { return fixture.gitBytes(repo, {"for-each-ref", "--format=%(refname)", "refs/heads"}); };
    const auto headRef = [&] { return fixture.gitBytes(repo, {"symbolic-ref", "HEAD"}).trimmed(); };
    // Builds the text form that selectBranch() expects from the exact bytes, so E8 and E9 remain
    // distinct in it.
    const auto fullName = [](const QByteArray &name) { return GitRefNameText::fromBytes("refs/heads/" + name); };

    BranchDialog view;
    view.setRepository(GitRepository::open(repo));
    // Shown and activated, unlike in the tests above, because the clicks go through UserInput and
    // not through the buttons' click().
    view.show();
    ASSERT_TRUE(UserInput::activate(&view));
    auto &alerts = ScriptedAlertPresenter::installNew();
    const auto settle = [&] { ASSERT_TRUE(waitUntil([&] { return !view.isBusy(); }, 60000)); };
    settle();
    EXPECT_EQ(rowsOf(view, 0), QStringList({"main (current)", "br\\xE8nch", "br\\xE9nch"}));

    // Over an edit: "Checkout Anyway" goes through git's switch.
    fixture.write(QStringLiteral("repo/README.md"), "edited\n");
    // Chooses the second of the look-alikes; an action that mixed the names up could land on the
    // first.
    ASSERT_TRUE(view.selectBranch(fullName("br\xE9nch")));
    EXPECT_EQ(view.branchNameLabel()->text(), QStringLiteral("Name: br\\xE9nch"));
    alerts.answer(0);
    UserInput::click(view.checkoutButton());
    settle();
    EXPECT_EQ(headRef(), QByteArray("refs/heads/br\xE9nch")) << alerts.shown().back().message.toStdString();
    // Drops the edit, so the next checkout finds a clean tree and raises no question.
    fixture.git(repo, {"checkout", "--", "README.md"});

    // A clean tree: the in-process checkout.
    view.loadBranches();
    settle();
    ASSERT_TRUE(view.selectBranch(fullName("br\xE8nch")));
    UserInput::click(view.checkoutButton());
    settle();
    EXPECT_EQ(headRef(), QByteArray("refs/heads/br\xE8nch")) << alerts.shown().back().message.toStdString();
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("Switched to 'br\\xE8nch'"));
    EXPECT_TRUE(rowsOf(view, 0).contains(QStringLiteral("br\\xE8nch (current)")));

    ASSERT_TRUE(view.selectBranch(fullName("br\xE9nch")));
    alerts.answer(0); // Delete
    UserInput::click(view.deleteButton());
    settle();
    // The question is still the newest alert after settling, so a successful deletion adds none of
    // its own.
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Delete Branch?"));
    EXPECT_TRUE(alerts.shown().back().message.contains(QStringLiteral("'br\\xE9nch'")));
    // The neighbour that differs by one byte has survived, which shows the deletion reached the
    // right ref.
    EXPECT_EQ(refs(), QByteArray("refs/heads/br\xE8nch\nrefs/heads/main\n"));

    ASSERT_TRUE(view.selectBranch(fullName("br\xE8nch")));
    // The branch being renamed is the current one, so HEAD has to follow it to the new name, as
    // checked at the end.
    UserInput::click(view.renameButton());
    settle();
    RefNamePrompt *prompt = latestPrompt(view);
    ASSERT_NE(prompt, nullptr);
    prompt->nameField()->setText(QStringLiteral("renamed"));
    UserInput::click(prompt->createButton());
    settle();
    EXPECT_EQ(refs(), QByteArray("refs/heads/main\nrefs/heads/renamed\n"));
    EXPECT_EQ(headRef(), QByteArray("refs/heads/renamed"));
}

// A checkout that stopped half way says so and offers Restore beside OK (OK the default);
// Restore puts the written files back from HEAD and says what it did.
TEST(BranchDialogTest, ACheckoutStoppedHalfWayOffersToRestore)
{
    GitFixture fixture;
    HalfWayCheckout disk(fixture);
    // Without the small disk the failure cannot be produced, so the test is skipped, not failed.
    if (!disk.isReady())
        GTEST_SKIP() << "no small file system to fill";
    BranchDialog view;
    view.setRepository(GitRepository::open(disk.root));
    view.loadViewIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return !view.isBusy(); }, 60000));
    auto &alerts = ScriptedAlertPresenter::installNew();
    ASSERT_TRUE(view.selectBranch(QStringLiteral("refs/heads/other")));
    // Filled at the last moment: loading and selecting above still have room, and the checkout is
    // what runs out.
    ASSERT_TRUE(disk.fill());
    alerts.answer(0); // Restore
    view.checkoutButton()->click();
    // Two alerts are due, the failure and the report that follows Restore. Waiting for idleness
    // alone could end between them.
    ASSERT_TRUE(waitUntil([&] { return alerts.shown().size() == 2 && !view.isBusy(); }, 60000));
    // Released before the checks below run git in that repository.
    disk.release();
    const AlertPresenter::Alert &stopped = alerts.shown().front();
    EXPECT_EQ(stopped.title, "Checkout branch Failed");
    EXPECT_TRUE(stopped.message.contains("These files were already written: a.txt")) << stopped.message.toStdString();
    EXPECT_TRUE(stopped.message.contains("HEAD and the index still name the commit checked out before"));
    // The order gives the indexes used elsewhere: 0 is Restore and 1 is OK, so a default of 1
    // means that Return restores nothing.
    EXPECT_EQ(stopped.buttons, (QStringList{"Restore", "OK"}));
    EXPECT_EQ(stopped.defaultButton, 1);
    EXPECT_EQ(alerts.shown().back().title, "Files Restored");
    // Compared by its beginning, which leaves open how many files the checkout had added and
    // Restore removed.
    EXPECT_TRUE(alerts.shown().back().message.startsWith("Put back 1 file as HEAD has them and removed"))
        << alerts.shown().back().message.toStdString();
    // The user's untracked mine.txt is all that differs from HEAD: files written by the checkout
    // are gone, and the user's own was not swept away with them.
    EXPECT_EQ(fixture.git(disk.root, {"status", "--porcelain", "--untracked-files=all"}), "?? mine.txt\n");
    EXPECT_EQ(fixture.git(disk.root, {"symbolic-ref", "HEAD"}), "refs/heads/main\n");
}

// Escape on the half-way alert answers OK, its default: nothing is put back and the alert goes.
TEST(BranchDialogTest, EscapeOnTheHalfWayAlertAnswersOKAndRestoresNothing)
{
    GitFixture fixture;
    HalfWayCheckout disk(fixture);
    if (!disk.isReady())
        GTEST_SKIP() << "no small file system to fill";
    BranchDialog view;
    view.setRepository(GitRepository::open(disk.root));
    view.loadViewIfNeeded();
    // A key press needs a window that is on screen and active, so the dialog is shown here.
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.isBusy(); }, 60000));
    // Puts up real message boxes in place of scripted answers, so that Escape goes through the
    // box's own handling.
    ShownAlerts &alerts = ShownAlerts::installNew();
    ASSERT_TRUE(view.selectBranch(QStringLiteral("refs/heads/other")));
    ASSERT_TRUE(disk.fill());
    view.checkoutButton()->click();
    QMessageBox *box = nullptr;
    // The assignment inside the condition is intended: it keeps the box for the key press once it
    // is up and the dialog is idle.
    ASSERT_TRUE(waitUntil([&] { return (box = ShownAlerts::shownBox()) && !view.isBusy(); }, 60000));
    disk.release();
    // The state the stopped checkout left behind, taken before Escape and compared with the state
    // after it. It has to differ from the untouched state, or an unchanged result would prove
    // nothing.
    const QString mixed = fixture.git(disk.root, {"status", "--porcelain", "--untracked-files=all"});
    EXPECT_NE(mixed, "?? mine.txt\n") << "the checkout wrote some files";
    EXPECT_EQ(alerts.alerts().back().alert.buttons, (QStringList{"Restore", "OK"}));
    ASSERT_TRUE(UserInput::activate(box));
    ASSERT_TRUE(UserInput::key(Qt::Key_Escape));
    // The answer arrives through the event loop, so it is awaited before its index is read.
    ASSERT_TRUE(waitUntil([&] { return alerts.alerts().back().response.has_value(); }));
    EXPECT_EQ(alerts.alerts().back().response->buttonIndex, 1);
    // OK reads the branches again; Restore would have put the files back first.
    ASSERT_TRUE(waitUntil([&] { return !view.isBusy(); }, 60000));
    EXPECT_EQ(ShownAlerts::shownBox(), nullptr);
    // A restore would have added a second alert reporting what it did.
    EXPECT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(fixture.git(disk.root, {"status", "--porcelain", "--untracked-files=all"}), mixed);
    // Installs a scripted presenter again, so that a later alert in this process does not open a
    // real box and wait for a user.
    ScriptedAlertPresenter::installNew();
}

} // namespace
