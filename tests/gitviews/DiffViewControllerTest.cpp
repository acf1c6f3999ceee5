/*
 * Drives DiffViewController against real repositories and compares what it shows with what git
 * itself reports. The tests write and commit a file, change it, hand the controller a status
 * entry, then stage, unstage or discard hunks through clicks, the context menu or direct calls.
 * Results are read straight after each call, with no waiting in between. The repository has to be
 * set before a diff is shown, and the hunk ranges have to be read again after each action because
 * the listing is reloaded.
 */
#include "gitviews/DiffViewController.h"

#include "git/GitRepository.h"

#include "support/GitFixture.h"
#include "support/ScriptedAlertPresenter.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

QByteArray lines(int changedA, int changedB)
{
    QByteArray text;
    for (int i = 1; i <= 30; ++i)
        text += (i == changedA || i == changedB ? "changed " : "line ") + QByteArray::number(i) + "\n";
    return text;
}

// The statuses are chosen by hand rather than read from the repository, so a test decides which
// side is shown: a modified working status leads to the unstaged diff, a modified index status to
// the staged one.
GitFileStatusEntry entryFor(const QString &path, GitFileStatus::Kind index, GitFileStatus::Kind working)
{
    GitFileStatusEntry entry;
    entry.path = path;
    entry.indexStatus = GitFileStatus(index);
    entry.workingStatus = GitFileStatus(working);
    return entry;
}

TEST(DiffViewControllerTest, AClickOnTheSecondHunksHeaderStagesOnlyThatHunk)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    fixture.write("repo/f.txt", lines(0, 0));
    fixture.write("repo/other.txt", "other\n");
    fixture.commitAll(repo, "Thirty lines");
    fixture.write("repo/f.txt", lines(2, 25));
    fixture.write("repo/other.txt", "other changed\n");
    ScriptedAlertPresenter::installNew();

    DiffViewController view;
    view.setRepository(GitRepository::open(repo));
    view.showDiff(entryFor("f.txt", GitFileStatus::Kind::Unmodified, GitFileStatus::Kind::Modified));
    ASSERT_TRUE(view.currentDiff().has_value());
    EXPECT_EQ(view.currentDiff()->path, QStringLiteral("f.txt")); // this file's diff, not another's
    // Asserted rather than expected, because the click below takes the range at index 1.
    ASSERT_EQ(view.hunkRanges().size(), 2);
    const QString text = view.diffTextView()->toPlainText();
    EXPECT_TRUE(text.startsWith("--- f.txt\n+++ f.txt\n  [Stage] @@ -1,5 +1,5 @@\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("   2      -line 2\n        2 +changed 2\n")) << text.toStdString();
    EXPECT_EQ(view.hunkActionButton()->text(), QStringLiteral("Stage All"));
    EXPECT_FALSE(view.hunkActionButton()->isHidden());

    view.clickAt(view.hunkRanges().at(1).start + 3);
    const QString cached = fixture.git(repo, {"diff", "--cached"});
    EXPECT_TRUE(cached.contains("+changed 25")) << cached.toStdString();
    // The line end in the pattern matters: without it "changed 2" would also match the staged
    // "changed 25".
    EXPECT_FALSE(cached.contains("changed 2\n")) << cached.toStdString();
    EXPECT_FALSE(cached.contains("other")) << cached.toStdString();
    ASSERT_EQ(view.hunkRanges().size(), 1); // reloaded: only the first hunk is left unstaged
    EXPECT_FALSE(view.commitButton()->isHidden());

    // The staged side shows the staged hunk; a click there unstages it again.
    view.showDiff(entryFor("f.txt", GitFileStatus::Kind::Modified, GitFileStatus::Kind::Unmodified));
    EXPECT_EQ(view.diffSourceType(), DiffViewController::DiffSourceType::staged);
    ASSERT_EQ(view.hunkRanges().size(), 1);
    EXPECT_TRUE(view.diffTextView()->toPlainText().contains("[Unstage] @@ -22,7 +22,7 @@"));
    view.clickAt(view.hunkRanges().at(0).start);
    EXPECT_TRUE(fixture.git(repo, {"diff", "--cached"}).isEmpty());
    // Nothing is staged any more: the viewer turns back to the working tree's two hunks.
    EXPECT_EQ(view.diffSourceType(), DiffViewController::DiffSourceType::workingTree);
    EXPECT_EQ(view.hunkRanges().size(), 2);

    // The index equals HEAD again here, so the staged side is empty. Asked for by name, that side
    // stays on view with a message instead of giving way to the working tree.
    view.showDiffFromSource(entryFor("f.txt", GitFileStatus::Kind::Unmodified, GitFileStatus::Kind::Modified),
                            DiffViewController::DiffSourceType::staged);
    EXPECT_EQ(view.diffTextView()->toPlainText(), QStringLiteral("No changes found for this file"));
    EXPECT_TRUE(view.hunkActionButton()->isHidden());

    // Side by side renders the same diff again without reloading it.
    view.showDiff(entryFor("f.txt", GitFileStatus::Kind::Unmodified, GitFileStatus::Kind::Modified));
    view.setDisplayMode(DiffViewController::DiffDisplayMode::sideBySide);
    EXPECT_TRUE(view.leftTextView()->toPlainText().contains("   2 line 2")) << view.leftTextView()->toPlainText().toStdString();
    EXPECT_TRUE(view.rightTextView()->toPlainText().contains("   2 changed 2"));

    // The viewer is still side by side here, yet the unified text has to be emptied as well.
    view.clearDiff();
    EXPECT_TRUE(view.diffTextView()->toPlainText().isEmpty());
    EXPECT_TRUE(view.leftTextView()->toPlainText().isEmpty());
}

TEST(DiffViewControllerTest, AfterEachActionTheViewerFollowsWhatIsLeft)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    fixture.write("repo/f.txt", lines(0, 0));
    fixture.commitAll(repo, "Thirty lines");
    fixture.write("repo/f.txt", lines(2, 25));
    // The reference is kept so that the test can queue answers and look at the alerts shown. An
    // answer has to be given before the call that asks.
    auto &alerts = ScriptedAlertPresenter::installNew();

    DiffViewController view;
    view.setRepository(GitRepository::open(repo));
    view.showDiff(entryFor("f.txt", GitFileStatus::Kind::Unmodified, GitFileStatus::Kind::Modified));
    ASSERT_EQ(view.hunkRanges().size(), 2);

    // Discarding asks first; "Cancel" keeps the hunk, "Discard" removes it from the working tree.
    alerts.answer(1);
    view.discardHunk(0);
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Discard Hunk?"));
    EXPECT_EQ(view.hunkRanges().size(), 2);
    alerts.answer(0);
    view.discardHunk(0);
    EXPECT_EQ(view.hunkRanges().size(), 1);
    EXPECT_FALSE(fixture.git(repo, {"diff"}).contains("changed 2\n"));

    // Staging the last unstaged hunk turns the viewer to the staged diff.
    QMenu *menu = view.contextMenuAt(view.hunkRanges().at(0).start);
    ASSERT_NE(menu, nullptr);
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("Stage This Hunk"));
    menu->actions().at(0)->trigger();
    EXPECT_EQ(view.diffSourceType(), DiffViewController::DiffSourceType::staged);
    EXPECT_TRUE(view.diffTextView()->toPlainText().contains("[Unstage]"));
    EXPECT_EQ(view.hunkActionButton()->text(), QStringLiteral("Unstage All"));

    // Unstaging it leaves it in the working tree again.
    view.stageOrUnstageAllHunks();
    EXPECT_EQ(view.diffSourceType(), DiffViewController::DiffSourceType::workingTree);
    EXPECT_TRUE(fixture.git(repo, {"diff", "--cached"}).isEmpty());
    ASSERT_EQ(view.hunkRanges().size(), 1);
}

TEST(DiffViewControllerTest, WithoutARepositoryNothingIsComputed)
{
    // No repository is set, while the entry itself is an ordinary one, so the message can only
    // come from the missing repository.
    DiffViewController view;
    view.showDiff(entryFor("f.txt", GitFileStatus::Kind::Unmodified, GitFileStatus::Kind::Modified));
    EXPECT_EQ(view.diffTextView()->toPlainText(), QStringLiteral("No repository"));
    EXPECT_TRUE(view.hunkActionButton()->isHidden());
}

} // namespace
