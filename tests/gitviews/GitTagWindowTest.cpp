/*
 * Exercises the Tags window on real repositories: listing, filtering, creating, pushing, deleting
 * and checking out tags. TagWindow opens the window and waits until it is idle; its helpers pick a
 * row by tag name and fill in the create form. Results are checked twice, in what the window or
 * its alerts say and in what git itself reports about the repositories. Answers to alerts are
 * queued with ScriptedAlertPresenter before the click that raises them, and settle() has to follow
 * each operation before its outcome is read.
 */
#include "gitviews/GitTagWindow.h"

#include "git/GitRepository.h"

#include "GitSheetTestSupport.h"
#include "ToolWindowTestSupport.h"
#include "support/EventLoop.h"
#include "support/GitFixture.h"
#include "support/HalfWayCheckout.h"
#include "support/ScriptedAlertPresenter.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

struct TagWindow {
    std::unique_ptr<GitTagWindow> view;
    // Counts the calls of the dismiss handler, so a test can tell an operation that ends the
    // window's work from one that leaves it open.
    int dismissed = 0;

    // The repository and the handler are in place before show(), and the constructor returns only
    // when the tag list has been read. The handler captures `this`, so the object must not be
    // moved.
    explicit TagWindow(const QString &repo)
    {
        view = std::make_unique<GitTagWindow>();
        view->setRepository(GitRepository::open(repo));
        view->setOnDismiss([this] { ++dismissed; });
        view->show();
        settle();
    }

    void settle() { ASSERT_TRUE(waitUntil([this] { return !view->isBusy(); }, 60000)); }

    // Gives the tags that pass the current filter, in the order of the table's rows; select()
    // relies on that match between index and row.
    QStringList names() const
    {
        QStringList names;
        for (const GitTag &tag : view->filteredTags())
            names.append(tag.name);
        return names;
    }

    void select(const QString &name)
    {
        // The search is case-sensitive and yields -1 for a tag that the filter hides or that does
        // not exist. The assertion then stops the helper before it selects anything.
        const qsizetype row = names().indexOf(name);
        ASSERT_GE(row, 0) << name.toStdString();
        view->tagTableView()->selectRow(int(row));
    }

    // Goes through the form as a user would: the name is set first, because the form's check
    // enables button 0 only for a valid name, and that button is then required to be enabled since
    // a click on a disabled one would be lost.
    void createThroughForm(const QString &name, bool annotated, const QString &message)
    {
        view->createButton()->click();
        auto *field = formControl<QLineEdit>(view.get(), QStringLiteral("name"));
        ASSERT_NE(field, nullptr);
        field->setText(name);
        formControl<QCheckBox>(view.get(), QStringLiteral("annotated"))->setChecked(annotated);
        formControl<QPlainTextEdit>(view.get(), QStringLiteral("message"))->setPlainText(message);
        ASSERT_TRUE(openForm(view.get())->button(0)->isEnabled());
        openForm(view.get())->button(0)->click();
        settle();
    }
};

TEST(GitTagWindowTest, ListsInNaturalOrderAndFilters)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    TagWindow empty(repo);
    EXPECT_EQ(empty.view->statusLabel()->text(), QStringLiteral("0 tags"));
    EXPECT_EQ(empty.view->tagNameLabel()->text(), QStringLiteral("Name: \u2014"));
    EXPECT_EQ(empty.view->commitHashLabel()->text(), QStringLiteral("Commit: \u2014"));
    EXPECT_EQ(empty.view->typeLabel()->text(), QStringLiteral("Type: \u2014"));
    EXPECT_FALSE(empty.view->deleteButton()->isEnabled());
    EXPECT_FALSE(empty.view->pushButton()->isEnabled());
    EXPECT_FALSE(empty.view->checkoutButton()->isEnabled());

    // These tags are made by git directly, behind the first window, so a second window is opened
    // to read them.
    fixture.git(repo, {"tag", "rel-1.10"});
    fixture.git(repo, {"tag", "-a", "REL-1.9", "-m", "Nine point nine"});
    fixture.git(repo, {"tag", "rel-1.2"});
    fixture.git(repo, {"tag", "rel-2.0-rc1"});
    TagWindow window(repo);
    // Numbers compare by value and letters without regard to case: 2 < 9 < 10, and REL-1.9 sits
    // among the lower-case names. A plain character sort would put REL-1.9 first and rel-1.10
    // before rel-1.2.
    EXPECT_EQ(window.names(), QStringList({"rel-1.2", "REL-1.9", "rel-1.10", "rel-2.0-rc1"}));
    EXPECT_EQ(window.view->statusLabel()->text(), QStringLiteral("4 tags"));

    // The filter ignores case, so RC finds rel-2.0-rc1. The status line switches to the "Showing"
    // form while a filter is set, and back to the plain count when it is cleared.
    window.view->searchField()->setText(QStringLiteral("RC"));
    EXPECT_EQ(window.names(), QStringList({"rel-2.0-rc1"}));
    EXPECT_EQ(window.view->statusLabel()->text(), QStringLiteral("Showing 1 of 4 tags"));
    window.view->searchField()->setText(QStringLiteral("none"));
    EXPECT_EQ(window.view->tagTableView()->rowCount(), 0);
    EXPECT_EQ(window.view->statusLabel()->text(), QStringLiteral("Showing 0 of 4 tags"));
    window.view->searchField()->clear();
    EXPECT_EQ(window.view->statusLabel()->text(), QStringLiteral("4 tags"));

    const QString head = fixture.git(repo, {"rev-parse", "HEAD"}).trimmed();
    window.select(QStringLiteral("REL-1.9"));
    EXPECT_TRUE(window.view->deleteButton()->isEnabled());
    EXPECT_EQ(window.view->tagNameLabel()->text(), QStringLiteral("Name: REL-1.9"));
    // An annotated tag is an object with an id of its own. The label is expected to show the
    // commit it leads to, which is HEAD here.
    EXPECT_EQ(window.view->commitHashLabel()->text(), QStringLiteral("Commit: ") + head);
    EXPECT_EQ(window.view->typeLabel()->text(), QStringLiteral("Type: Annotated"));
    EXPECT_FALSE(window.view->taggerLabel()->isHidden());
    EXPECT_EQ(window.view->taggerLabel()->text(), QStringLiteral("Tagger: Test User <test@example.com>"));
    EXPECT_EQ(window.view->messageTextView()->toPlainText(), QStringLiteral("Nine point nine"));

    window.select(QStringLiteral("rel-1.2"));
    EXPECT_EQ(window.view->typeLabel()->text(), QStringLiteral("Type: Lightweight"));
    // A lightweight tag is only a name for a commit and records no tagger, so the label is hidden
    // instead of being left empty or showing the previous tag's.
    EXPECT_TRUE(window.view->taggerLabel()->isHidden());
    EXPECT_EQ(window.view->messageTextView()->toPlainText(), QStringLiteral("(No message)"));
}

TEST(GitTagWindowTest, CreatePushAndDeleteOnTheRemote)
{
    RemoteSetup setup;
    TagWindow window(setup.work);
    auto &alerts = ScriptedAlertPresenter::installNew();

    // The form's live check keeps Create off for a blank name.
    window.view->createButton()->click();
    ASSERT_NE(openForm(window.view.get()), nullptr);
    formControl<QLineEdit>(window.view.get(), QStringLiteral("name"))->setText(QStringLiteral("   "));
    EXPECT_FALSE(openForm(window.view.get())->button(0)->isEnabled());
    EXPECT_EQ(formControl<QLabel>(window.view.get(), QStringLiteral("error"))->text(),
              QStringLiteral("tag name is required"));
    // Button 1 gives up the form without creating a tag, which clears the way for the helper to
    // open a new one.
    openForm(window.view.get())->button(1)->click();

    // The blanks around the name are dropped, and an empty message is replaced by "Tag v1.0",
    // since an annotated tag needs one. An object type of "tag" proves that it is annotated.
    window.createThroughForm(QStringLiteral("  v1.0 "), true, QString());
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Tag Created"));
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("Successfully created tag 'v1.0'"));
    EXPECT_EQ(setup.fixture.git(setup.work, {"tag", "-l", "--format=%(objecttype) %(contents:subject)", "v1.0"}),
              QStringLiteral("tag Tag v1.0\n"));
    window.createThroughForm(QStringLiteral("light"), false, QStringLiteral("ignored"));
    // The name leads straight to a commit, so no tag object was made and the message given with it
    // was not used.
    EXPECT_EQ(setup.fixture.git(setup.work, {"cat-file", "-t", "light"}), QStringLiteral("commit\n"));
    EXPECT_EQ(window.names(), QStringList({"light", "v1.0"}));

    // Creating it again is refused by git's layer and offers another try.
    alerts.answer(1);
    window.createThroughForm(QStringLiteral("v1.0"), true, QStringLiteral("again"));
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Create Tag Failed"));
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("Tag 'v1.0' already exists\n\nWould you like to try again?"));

    window.select(QStringLiteral("v1.0"));
    window.view->pushButton()->click();
    window.settle();
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Tag Pushed"));
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("Successfully pushed tag 'v1.0' to origin"));
    // Only the selected tag is sent: "light" exists locally as well and must not appear on origin.
    EXPECT_EQ(setup.fixture.git(setup.origin, {"tag", "-l"}), QStringLiteral("v1.0\n"));

    window.select(QStringLiteral("v1.0"));
    alerts.answer(1); // Delete Local & Remote
    window.view->deleteButton()->click();
    window.settle();
    EXPECT_TRUE(setup.fixture.git(setup.origin, {"tag", "-l"}).isEmpty());
    EXPECT_EQ(setup.fixture.git(setup.work, {"tag", "-l"}), QStringLiteral("light\n"));
    EXPECT_EQ(window.names(), QStringList({"light"}));
    // The selected tag no longer exists, so the details go back to the dash shown when nothing is
    // selected.
    EXPECT_EQ(window.view->tagNameLabel()->text(), QStringLiteral("Name: \u2014"));
}

TEST(GitTagWindowTest, FailuresWithoutOriginAndWithLocalChanges)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    fixture.git(repo, {"tag", "a"});
    fixture.git(repo, {"tag", "b"});
    TagWindow window(repo);
    auto &alerts = ScriptedAlertPresenter::installNew();

    window.select(QStringLiteral("a"));
    window.view->pushButton()->click();
    window.settle();
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Error"));
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("Push tag: Remote 'origin' not found"));
    EXPECT_EQ(window.view->statusLabel()->text(), QStringLiteral("2 tags"));

    // The local tag goes before the remote step fails, and the list shows it gone.
    window.select(QStringLiteral("a"));
    // The answer at index 1 deletes the tag on the remote too, which is the step that needs an
    // origin.
    alerts.answer(1);
    window.view->deleteButton()->click();
    window.settle();
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("Delete tag: Remote 'origin' not found"));
    EXPECT_EQ(fixture.git(repo, {"tag", "-l"}), QStringLiteral("b\n"));
    EXPECT_EQ(window.names(), QStringList({"b"}));

    // An uncommitted edit to a tracked file makes the checkout refuse, and a refused checkout must
    // not dismiss the window.
    fixture.write(QStringLiteral("repo/README.md"), "changed\n");
    window.select(QStringLiteral("b"));
    window.view->checkoutButton()->click();
    window.settle();
    EXPECT_EQ(alerts.shown().back().message,
              QStringLiteral("Checkout tag: Cannot checkout commit with uncommitted changes"));
    EXPECT_EQ(window.dismissed, 0);

    fixture.git(repo, {"checkout", "--", "README.md"});
    window.select(QStringLiteral("b"));
    window.view->checkoutButton()->click();
    window.settle();
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Tag Checked Out"));
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("Now at tag 'b' (detached HEAD)"));
    EXPECT_EQ(window.dismissed, 1);
    // On a detached HEAD `symbolic-ref -q` fails and prints nothing, so empty output means that no
    // branch is checked out.
    EXPECT_EQ(fixture.git(repo, {"symbolic-ref", "-q", "HEAD"}, true), QString());
}

// A tag's checkout that stops half way offers Restore beside OK: Restore puts the written files
// back as HEAD has them and HEAD stays on the branch.
TEST(GitTagWindowTest, ACheckoutStoppedHalfWayOffersToRestore)
{
    GitFixture fixture;
    HalfWayCheckout disk(fixture);
    // Where the small file system cannot be set up the test counts as skipped, not as failed.
    if (!disk.isReady())
        GTEST_SKIP() << "no small file system to fill";
    fixture.git(disk.root, {"tag", "v2", "other"});
    auto &alerts = ScriptedAlertPresenter::installNew();
    TagWindow window(disk.root);
    window.select(QStringLiteral("v2"));
    // The disk is filled only after the window has read its tags, so that the checkout is the step
    // that runs out of space.
    ASSERT_TRUE(disk.fill());
    alerts.answer(0); // Checkout
    alerts.answer(0); // Restore
    window.view->checkoutButton()->click();
    // The three alerts are the confirmation, the stopped checkout and the report on the restore.
    // Waiting for the count and for idleness together makes sure that the restore has also ended.
    ASSERT_TRUE(waitUntil([&] { return alerts.shown().size() == 3 && !window.view->isBusy(); }, 60000));
    disk.release();
    const AlertPresenter::Alert &stopped = alerts.shown().at(1);
    EXPECT_EQ(stopped.title, QStringLiteral("Checkout tag Failed"));
    EXPECT_TRUE(stopped.message.contains("These files were already written: a.txt")) << stopped.message.toStdString();
    EXPECT_EQ(stopped.buttons, (QStringList{"Restore", "OK"}));
    // Button 1 is OK, so restoring files takes a deliberate choice and does not follow from the
    // default button.
    EXPECT_EQ(stopped.defaultButton, 1);
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Files Restored"));
    // The one line left is an untracked file: the tracked files match HEAD again, and the restore
    // did not remove mine.txt.
    EXPECT_EQ(fixture.git(disk.root, {"status", "--porcelain", "--untracked-files=all"}), QStringLiteral("?? mine.txt\n"));
    EXPECT_EQ(fixture.git(disk.root, {"symbolic-ref", "HEAD"}), QStringLiteral("refs/heads/main\n"));
    EXPECT_EQ(window.dismissed, 0);
}

} // namespace
