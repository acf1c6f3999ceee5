#include "gitviews/GitStashWindow.h"

#include "git/GitRepository.h"

#include "ToolWindowTestSupport.h"
#include "support/EventLoop.h"
#include "support/GitFixture.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TestFiles.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

struct StashWindow {
    GitFixture fixture;
    QString repo;
    std::unique_ptr<GitStashWindow> view;

    StashWindow()
    {
        repo = fixture.makeRepository(QStringLiteral("repo"));
        fixture.write(QStringLiteral("repo/a.txt"), "base a\n");
        fixture.write(QStringLiteral("repo/b.txt"), "base b\n");
        fixture.commitAll(repo, QStringLiteral("Add files"));
    }

    void open()
    {
        view = std::make_unique<GitStashWindow>();
        view->setRepository(GitRepository::open(repo));
        view->show();
        settle();
    }

    void settle() { ASSERT_TRUE(waitUntil([this] { return !view->isBusy() && !view->isLoadingPreview(); }, 30000)); }

    // `git stash list` as the subjects, newest first.
    QStringList gitStashList() const
    {
        return fixture.git(repo, {"stash", "list", "--format=%s"}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString file(const QString &name) const { return QString::fromUtf8(readFile(repo + QLatin1Char('/') + name)); }

    void selectRow(int row)
    {
        view->stashTableView()->selectRow(row);
        settle();
    }

    // Fills and answers the create form.
    void createThroughForm(const QString &message, bool untracked, bool keepStaged)
    {
        view->createButton()->click();
        auto *field = formControl<QLineEdit>(view.get(), QStringLiteral("message"));
        ASSERT_NE(field, nullptr);
        field->setText(message);
        formControl<QCheckBox>(view.get(), QStringLiteral("includeUntracked"))->setChecked(untracked);
        formControl<QCheckBox>(view.get(), QStringLiteral("keepStaged"))->setChecked(keepStaged);
        openForm(view.get())->button(0)->click();
        settle();
    }
};

TEST(GitStashWindowTest, EmptyRepositoryShowsNoStashesWithActionsDisabled)
{
    StashWindow window;
    window.open();
    GitStashWindow &view = *window.view;
    EXPECT_EQ(view.stashTableView()->rowCount(), 0);
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("No stashes"));
    EXPECT_FALSE(view.applyButton()->isEnabled());
    EXPECT_FALSE(view.popButton()->isEnabled());
    EXPECT_FALSE(view.dropButton()->isEnabled());
    EXPECT_FALSE(view.clearAllButton()->isEnabled());
    EXPECT_TRUE(view.createButton()->isEnabled());
}

TEST(GitStashWindowTest, CreateApplyPopDropAndClearMatchGit)
{
    StashWindow window;
    window.open();
    GitStashWindow &view = *window.view;
    auto &alerts = ScriptedAlertPresenter::installNew();

    window.fixture.write(QStringLiteral("repo/a.txt"), "first change\n");
    window.createThroughForm(QStringLiteral("first"), false, false);
    EXPECT_EQ(window.gitStashList(), QStringList({"On main: first"}));
    EXPECT_EQ(window.file(QStringLiteral("a.txt")), QStringLiteral("base a\n"));
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Stash Created"));
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("Created stash: stash@{0}\nOn main: first"));
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("1 stash"));
    EXPECT_TRUE(view.clearAllButton()->isEnabled());

    // A message left empty passes none: git names the stash after the commit.
    window.fixture.write(QStringLiteral("repo/b.txt"), "second change\n");
    window.createThroughForm(QString(), false, false);
    ASSERT_EQ(window.gitStashList().size(), 2);
    EXPECT_TRUE(window.gitStashList().first().startsWith(QStringLiteral("WIP on main")));
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("2 stashes"));

    // Apply the older one (row 1): it stays in the list.
    window.selectRow(1);
    EXPECT_TRUE(view.previewTextView()->toPlainText().contains(QStringLiteral("+first change")));
    EXPECT_TRUE(view.applyButton()->isEnabled());
    alerts.answer(0);
    view.applyButton()->click();
    window.settle();
    EXPECT_EQ(alerts.shown()[alerts.shown().size() - 2].message,
              QStringLiteral("Apply stash@{1} without removing it from the stash list?"));
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Stash Applied"));
    EXPECT_EQ(window.file(QStringLiteral("a.txt")), QStringLiteral("first change\n"));
    EXPECT_EQ(window.gitStashList().size(), 2);
    window.fixture.git(window.repo, {"checkout", "--", "a.txt"});

    // Pop the newest: it leaves the list.
    window.selectRow(0);
    view.popButton()->click();
    window.settle();
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Stash Popped"));
    EXPECT_EQ(window.file(QStringLiteral("b.txt")), QStringLiteral("second change\n"));
    EXPECT_EQ(window.gitStashList(), QStringList({"On main: first"}));
    EXPECT_EQ(view.stashes().size(), 1);
    window.fixture.git(window.repo, {"checkout", "--", "b.txt"});

    // Cancelling a confirmation runs nothing.
    window.selectRow(0);
    alerts.answer(1);
    view.dropButton()->click();
    window.settle();
    EXPECT_EQ(window.gitStashList().size(), 1);

    alerts.answer(0);
    view.dropButton()->click();
    window.settle();
    EXPECT_TRUE(window.gitStashList().isEmpty());
    EXPECT_TRUE(view.previewTextView()->toPlainText().isEmpty());
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("No stashes"));

    for (const char *change : {"one\n", "two\n"}) {
        window.fixture.write(QStringLiteral("repo/a.txt"), change);
        window.fixture.git(window.repo, {"stash", "push", "-q"});
    }
    view.loadStashes();
    window.settle();
    alerts.answer(0);
    view.clearAllButton()->click();
    window.settle();
    EXPECT_EQ(alerts.shown().back().message,
              QStringLiteral("Are you sure you want to delete all 2 stashes?\n\nThis action cannot be undone."));
    EXPECT_TRUE(window.gitStashList().isEmpty());
    EXPECT_EQ(view.stashTableView()->rowCount(), 0);
}

TEST(GitStashWindowTest, ActionsFollowTheChosenStashAfterAnOutsideStash)
{
    StashWindow window;
    window.fixture.write(QStringLiteral("repo/a.txt"), "chosen\n");
    window.fixture.git(window.repo, {"stash", "push", "-q", "-m", "chosen"});
    window.open();
    GitStashWindow &view = *window.view;
    auto &alerts = ScriptedAlertPresenter::installNew();
    window.selectRow(0);

    // Another program stashes meanwhile: the listed stash@{0} is now stash@{1}.
    window.fixture.write(QStringLiteral("repo/b.txt"), "outside\n");
    window.fixture.git(window.repo, {"stash", "push", "-q", "-m", "outside"});

    view.popButton()->click();
    window.settle();
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Stash Popped"));
    EXPECT_EQ(window.file(QStringLiteral("a.txt")), QStringLiteral("chosen\n"));
    EXPECT_EQ(window.file(QStringLiteral("b.txt")), QStringLiteral("base b\n"));
    EXPECT_EQ(window.gitStashList(), QStringList({"On main: outside"}));

    // The outside stash now shows; dropping a stash that was dropped elsewhere is refused and
    // leaves the other one alone.
    window.selectRow(0);
    window.fixture.git(window.repo, {"stash", "drop", "-q"});
    window.fixture.write(QStringLiteral("repo/a.txt"), "later\n");
    window.fixture.git(window.repo, {"stash", "push", "-q", "-m", "later"});
    view.dropButton()->click();
    window.settle();
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Error"));
    EXPECT_TRUE(alerts.shown().back().message.startsWith(QStringLiteral("Drop stash: Stash entry ")));
    EXPECT_EQ(window.gitStashList(), QStringList({"On main: later"}));
}

TEST(GitStashWindowTest, KeepStagedChangesAndUntrackedFilesReachGit)
{
    StashWindow window;
    window.open();
    auto &alerts = ScriptedAlertPresenter::installNew();
    window.fixture.write(QStringLiteral("repo/a.txt"), "staged\n");
    window.fixture.git(window.repo, {"add", "a.txt"});
    window.fixture.write(QStringLiteral("repo/b.txt"), "unstaged\n");
    window.fixture.write(QStringLiteral("repo/new.txt"), "untracked\n");

    window.createThroughForm(QStringLiteral("keep"), true, true);
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Stash Created"));
    EXPECT_EQ(window.fixture.git(window.repo, {"diff", "--cached", "--name-only"}), QStringLiteral("a.txt\n"));
    EXPECT_EQ(window.file(QStringLiteral("a.txt")), QStringLiteral("staged\n"));
    EXPECT_EQ(window.file(QStringLiteral("b.txt")), QStringLiteral("base b\n"));
    EXPECT_FALSE(QFileInfo::exists(window.repo + QStringLiteral("/new.txt")));

    // Nothing left to stash but the staged file, which was kept: git saves it again, so make the
    // tree clean and ask once more.
    window.fixture.git(window.repo, {"reset", "-q", "--hard"});
    window.createThroughForm(QString(), false, false);
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Error"));
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("Create stash: No local changes to stash"));
    EXPECT_EQ(window.view->statusLabel()->text(), QStringLiteral("1 stash"));
}

TEST(GitStashWindowTest, ActionsAreDisabledWhileOneRuns)
{
    StashWindow window;
    window.fixture.write(QStringLiteral("repo/a.txt"), "one\n");
    window.fixture.git(window.repo, {"stash", "push", "-q"});
    window.open();
    GitStashWindow &view = *window.view;
    auto &alerts = ScriptedAlertPresenter::installNew();
    window.selectRow(0);
    ASSERT_TRUE(view.dropButton()->isEnabled());

    view.performApplyOrPop(view.stashes().first(), false);
    EXPECT_TRUE(view.isBusy());
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Applying stash..."));
    for (QToolButton *button :
         {view.createButton(), view.applyButton(), view.popButton(), view.dropButton(), view.clearAllButton()})
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    const size_t before = alerts.shown().size();
    view.dropSelectedStash();
    EXPECT_EQ(alerts.shown().size(), before);
    window.settle();
    EXPECT_TRUE(view.dropButton()->isEnabled());
    EXPECT_EQ(window.gitStashList().size(), 1);
}

TEST(GitStashWindowTest, ConflictTextAndPatchColours)
{
    EXPECT_EQ(GitStashWindow::conflictsText({"a", "b", "c", "d", "e", "f", "g"}),
              QStringLiteral("The stash was applied but caused conflicts in 7 file(s):\n\na\nb\nc\nd\ne\n... and 2 more"));
    EXPECT_EQ(GitStashWindow::conflictsText({"a"}),
              QStringLiteral("The stash was applied but caused conflicts in 1 file(s):\n\na"));

    QTextEdit view;
    view.setPlainText(QStringLiteral("diff --git a/x b/x\n+++ b/x\n@@ -1 +1 @@\n+added\n-removed\n context"));
    GitStashWindow::highlightDiff(&view);
    const auto formatOf = [&](int line) {
        QTextCursor cursor(view.document()->findBlockByNumber(line));
        cursor.movePosition(QTextCursor::Right);
        return cursor.charFormat();
    };
    const QColor secondary = view.palette().color(QPalette::PlaceholderText);
    EXPECT_EQ(formatOf(1).foreground().color(), secondary);
    EXPECT_EQ(formatOf(1).background().style(), Qt::NoBrush);
    EXPECT_EQ(formatOf(2).foreground().color(), QColor(50, 173, 230));
    EXPECT_EQ(formatOf(3).background().color().green(), 199);
    EXPECT_EQ(formatOf(4).background().color().red(), 255);
    EXPECT_EQ(formatOf(5).background().style(), Qt::NoBrush);
}

} // namespace
