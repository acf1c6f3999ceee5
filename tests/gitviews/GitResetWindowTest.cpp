#include "gitviews/GitResetWindow.h"

#include "support/EventLoop.h"
#include "support/GitFixture.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TestFiles.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

// A repository "work" with three commits of README.md and notes.txt.
struct History {
    GitFixture fixture;
    QString work = fixture.makeRepository(QStringLiteral("work"));

    History()
    {
        for (const char *message : {"Second", "Third"}) {
            fixture.write(QStringLiteral("work/notes.txt"), QByteArray(message) + "\n");
            fixture.commitAll(work, QString::fromLatin1(message));
        }
    }

    QString rev(const QString &ref) const { return fixture.git(work, {"rev-parse", ref}).trimmed(); }
    QString file(const QString &relative) const { return fixture.path(QStringLiteral("work/") + relative); }
};

struct Dialog {
    std::unique_ptr<GitResetWindow> view = std::make_unique<GitResetWindow>();
    QList<bool> dismissals;

    explicit Dialog(const QString &repo, const std::optional<QString> &preselected = std::nullopt)
    {
        view->setRepository(GitRepository::open(repo));
        view->setPreselectedCommitHash(preselected);
        view->setOnDismiss([this](bool changed) { dismissals.append(changed); });
        view->loadViewIfNeeded();
        EXPECT_TRUE(waitUntil([&] { return !view->commits().isEmpty() && !view->loadingIndicator()->isVisible(); }));
    }

    // The hard-reset warning is read afresh after each: done once the read is shown.
    void select(int row)
    {
        view->commitTableView()->selectRow(row);
        EXPECT_TRUE(waitUntil([&] { return !view->isCheckingWorkingTree(); }));
    }
    void mode(int segment)
    {
        view->modeSegmentedControl()->button(segment)->click();
        EXPECT_TRUE(waitUntil([&] { return !view->isCheckingWorkingTree(); }));
    }

    void reset(ScriptedAlertPresenter &alerts)
    {
        const size_t before = alerts.shown().size();
        view->resetButton()->click();
        ASSERT_TRUE(waitUntil([&] { return alerts.shown().size() > before && !view->isResetting(); }, 30000));
    }
};

TEST(GitResetWindowTest, ListsCommitsAndSelectsThePreselectedOne)
{
    History history;
    const QString second = history.rev("HEAD~1");
    Dialog dialog(history.work, second.left(7));
    ASSERT_EQ(dialog.view->commits().size(), 3);
    EXPECT_EQ(dialog.view->commits()[0].id, history.rev("HEAD"));
    EXPECT_NE(dialog.view->commitTableView()->cellWidget(0, 0)->findChild<QLabel *>("headBadge"), nullptr);
    EXPECT_EQ(dialog.view->commitTableView()->cellWidget(1, 0)->findChild<QLabel *>("headBadge"), nullptr);
    EXPECT_EQ(dialog.view->statusLabel()->text(), "Target: " + second.left(7));
    EXPECT_TRUE(dialog.view->resetButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !dialog.view->detailsTextView()->toPlainText().isEmpty(); }));
    const QString details = dialog.view->detailsTextView()->toPlainText();
    EXPECT_TRUE(details.startsWith("Commit: " + second + "\nAuthor: ")) << details.toStdString();
    EXPECT_TRUE(details.contains("\n\nSecond\n\nParent(s): " + history.rev("HEAD~2"))) << details.toStdString();

    Dialog unknown(history.work, QStringLiteral("0000000"));
    EXPECT_EQ(unknown.view->statusLabel()->text(), "Select a commit to reset to");
    EXPECT_FALSE(unknown.view->resetButton()->isEnabled());
}

TEST(GitResetWindowTest, MixedResetMovesHeadAndKeepsTheChanges)
{
    History history;
    const QString before = history.rev("HEAD");
    const QString first = history.rev("HEAD~2");
    auto &alerts = ScriptedAlertPresenter::installNew();
    Dialog dialog(history.work);
    dialog.select(2);
    // While it runs the mode cannot change, so the alert names the mode that ran.
    dialog.view->resetButton()->click();
    ASSERT_TRUE(dialog.view->isResetting());
    for (QAbstractButton *segment : dialog.view->modeSegmentedControl()->buttons())
        EXPECT_FALSE(segment->isEnabled()) << segment->text().toStdString();
    dialog.mode(2);
    ASSERT_TRUE(waitUntil([&] { return !alerts.shown().empty() && !dialog.view->isResetting(); }, 30000));
    EXPECT_EQ(alerts.shown().back().title, "Reset Successful");
    EXPECT_EQ(alerts.shown().back().message,
              "HEAD has been reset from " + before.left(7) + " to " + first.left(7) + ".\n\nMode: Mixed");
    EXPECT_EQ(dialog.dismissals, QList<bool>{true});
    EXPECT_EQ(history.rev("HEAD"), first);
    EXPECT_EQ(readFile(history.file("notes.txt")), "Third\n");
}

TEST(GitResetWindowTest, SoftResetToHeadIsAlreadyAtTarget)
{
    History history;
    auto &alerts = ScriptedAlertPresenter::installNew();
    Dialog dialog(history.work);
    dialog.mode(0);
    EXPECT_EQ(dialog.view->selectedMode(), GitResetWindow::ResetMode::soft);
    EXPECT_EQ(dialog.view->modeDescriptionLabel()->text(), "Keep all changes staged");
    dialog.select(0);
    dialog.reset(alerts);
    EXPECT_EQ(alerts.shown().back().title, "Already at Target");
    EXPECT_TRUE(dialog.dismissals.isEmpty());
    EXPECT_TRUE(dialog.view->resetButton()->isEnabled());
    EXPECT_TRUE(dialog.view->cancelButton()->isEnabled());

    // Escape is Cancel.
    dialog.view->cancelDialog();
    EXPECT_EQ(dialog.dismissals, QList<bool>{false});
}

// The status is read when Reset is pressed, not taken from when the mode was chosen: a file
// saved in between is asked about, and Cancel leaves it alone.
TEST(GitResetWindowTest, FileChangedJustBeforeAHardResetIsAskedAbout)
{
    History history;
    const QString before = history.rev("HEAD");
    auto &alerts = ScriptedAlertPresenter::installNew();
    Dialog dialog(history.work);
    dialog.select(1);
    dialog.mode(2);
    EXPECT_TRUE(dialog.view->warningBanner()->isVisibleTo(dialog.view.get()));
    EXPECT_EQ(dialog.view->warningLabel()->text(), "Hard reset will discard any changes between HEAD and the target commit.");

    writeFile(history.file("notes.txt"), "unsaved work\n");
    alerts.answer(1);
    dialog.view->resetButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !alerts.shown().empty() && !dialog.view->isCheckingWorkingTree(); }));
    ASSERT_EQ(alerts.shown().size(), 1u);
    const auto &alert = alerts.shown().back();
    EXPECT_EQ(alert.title, "Destructive Reset");
    EXPECT_EQ(alert.style, AlertPresenter::Style::Critical);
    EXPECT_EQ(alert.buttons, QStringList({"Reset (Lose Changes)", "Cancel"}));
    EXPECT_EQ(alert.defaultButton, 1) << "Return must answer Cancel";
    EXPECT_EQ(alert.message, "You have uncommitted changes that will be permanently lost with a hard reset.\n\n"
                             "Are you sure you want to reset to " + history.rev("HEAD~1").left(7) + "?");
    EXPECT_EQ(dialog.view->warningLabel()->text(), "Warning: Hard reset will permanently discard all uncommitted changes!");
    EXPECT_EQ(readFile(history.file("notes.txt")), "unsaved work\n");
    EXPECT_EQ(history.rev("HEAD"), before);
    EXPECT_TRUE(dialog.dismissals.isEmpty());

    dialog.reset(alerts);
    EXPECT_EQ(alerts.shown().back().title, "Reset Successful");
    EXPECT_EQ(readFile(history.file("notes.txt")), "Second\n");
    EXPECT_EQ(dialog.dismissals, QList<bool>{true});
}

TEST(GitResetWindowTest, AFailedResetKeepsTheDialogOpen)
{
    History history;
    const QString before = history.rev("HEAD");
    auto &alerts = ScriptedAlertPresenter::installNew();
    Dialog dialog(history.work);
    dialog.select(1);
    // Another git holds the index.
    writeFile(history.fixture.path("work/.git/index.lock"), "");
    dialog.reset(alerts);
    EXPECT_EQ(alerts.shown().back().title, "Error");
    EXPECT_TRUE(alerts.shown().back().message.startsWith("Reset HEAD: Reset failed: ")) << alerts.shown().back().message.toStdString();
    EXPECT_TRUE(dialog.view->resetButton()->isEnabled());
    EXPECT_TRUE(dialog.view->cancelButton()->isEnabled());
    EXPECT_EQ(dialog.view->statusLabel()->text(), "Target: " + history.rev("HEAD~1").left(7));
    EXPECT_TRUE(dialog.dismissals.isEmpty());
    EXPECT_EQ(history.rev("HEAD"), before);
}

TEST(GitResetWindowTest, UntrackedFilesAloneAskNothing)
{
    History history;
    writeFile(history.file("scratch.txt"), "untracked\n");
    auto &alerts = ScriptedAlertPresenter::installNew();
    Dialog dialog(history.work);
    dialog.select(1);
    dialog.mode(2);
    dialog.reset(alerts);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown().back().title, "Reset Successful");
    EXPECT_EQ(readFile(history.file("scratch.txt")), "untracked\n");
}

TEST(GitResetWindowTest, UnreadableStatusStillAsks)
{
    History history;
    auto &alerts = ScriptedAlertPresenter::installNew();
    Dialog dialog(history.work);
    dialog.select(1);
    writeFile(history.fixture.path("work/.git/index"), "not an index");
    dialog.mode(2);
    EXPECT_EQ(dialog.view->warningLabel()->text(), "Warning: Hard reset will permanently discard all uncommitted changes!");
    alerts.answer(1);
    dialog.view->resetButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !alerts.shown().empty() && !dialog.view->isCheckingWorkingTree(); }));
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown().back().title, "Destructive Reset");
    EXPECT_TRUE(alerts.shown().back().message.startsWith("The working tree's status could not be read ("));
    EXPECT_TRUE(dialog.dismissals.isEmpty());
    EXPECT_EQ(readFile(history.file("notes.txt")), "Third\n");
}

} // namespace
