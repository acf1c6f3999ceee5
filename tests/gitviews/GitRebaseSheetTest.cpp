#include "gitviews/GitRebaseSheet.h"

#include "ConflictTestSupport.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TestFiles.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

struct Sheet {
    std::unique_ptr<GitRebaseSheet> view = std::make_unique<GitRebaseSheet>();
    QList<bool> completions;

    explicit Sheet(const QString &repo)
    {
        view->setRepository(GitRepository::open(repo));
        view->setCompletionHandler([this](bool changed) { completions.append(changed); });
        view->loadViewIfNeeded();
        // What the form offers is read on a worker: the sheet is ready once it is shown.
        EXPECT_TRUE(waitUntil([this] { return !view->isLoadingForm(); }));
    }

    void rebase(ScriptedAlertPresenter &alerts, const QString &branch)
    {
        view->ontoBranchPopup()->setCurrentText(branch);
        ASSERT_EQ(view->ontoBranchPopup()->currentText(), branch);
        const size_t before = alerts.shown().size();
        view->rebaseButton()->click();
        ASSERT_TRUE(waitUntil([&] { return alerts.shown().size() > before && !view->isRunning(); }, 60000));
    }
};

TEST(GitRebaseSheetTest, RebasesOntoABranch)
{
    GitFixture fixture;
    const QString work = fixture.makeRepository(QStringLiteral("work"));
    fixture.git(work, {"checkout", "-q", "-b", "upstream"});
    fixture.write(QStringLiteral("work/upstream.txt"), "upstream\n");
    fixture.commitAll(work, QStringLiteral("Upstream"));
    fixture.git(work, {"checkout", "-q", "main"});
    fixture.write(QStringLiteral("work/local.txt"), "local\n");
    fixture.commitAll(work, QStringLiteral("Local"));
    auto &alerts = ScriptedAlertPresenter::installNew();

    Sheet sheet(work);
    EXPECT_EQ(sheet.view->currentBranchLabel()->text(), "main");
    EXPECT_EQ(sheet.view->ontoBranchPopup()->count(), 1);
    sheet.rebase(alerts, QStringLiteral("upstream"));
    EXPECT_EQ(alerts.shown().back().title, "Rebase Successful");
    EXPECT_EQ(alerts.shown().back().message, "Successfully rebased onto upstream");
    EXPECT_EQ(sheet.completions, QList<bool>{true});
    EXPECT_EQ(fixture.git(work, {"log", "--format=%s"}), "Local\nUpstream\nInitial commit\n");

    Sheet again(work);
    again.rebase(alerts, QStringLiteral("upstream"));
    EXPECT_EQ(alerts.shown().back().message, "Already up to date with upstream");
}

TEST(GitRebaseSheetTest, AbortingAStoppedRebaseRestoresHead)
{
    ConflictSetup setup;
    const QString before = setup.head();
    auto &alerts = ScriptedAlertPresenter::installNew();
    Sheet sheet(setup.work);
    alerts.answer(1);
    sheet.rebase(alerts, QStringLiteral("theirs"));
    const auto &alert = alerts.shown().back();
    EXPECT_EQ(alert.title, "Rebase Conflicts");
    EXPECT_EQ(alert.buttons, QStringList({"Open Conflict Resolver", "Abort Rebase", "Close"}));
    EXPECT_EQ(alert.message, "Rebase created conflicts in the following files:\n\na.txt\n\n"
                             "Resolve conflicts and continue the rebase.");
    EXPECT_EQ(sheet.view->statusLabel()->text(), "Rebase aborted");
    EXPECT_EQ(setup.head(), before);
    EXPECT_FALSE(setup.rebaseInProgress());
    EXPECT_EQ(readFile(setup.file("a.txt")), "ours\n");
    EXPECT_TRUE(waitUntil([&] { return !sheet.completions.isEmpty(); }));
    EXPECT_EQ(sheet.completions, QList<bool>{false});
}

// git killed in the middle (here by a hook) leaves the rebase in progress without a conflicted
// file: the sheet says it stopped, not that it found conflicts in 0 files.
TEST(GitRebaseSheetTest, AKilledRebaseIsReportedAsStopped)
{
    GitFixture fixture;
    const QString work = fixture.makeRepository(QStringLiteral("work"));
    fixture.git(work, {"checkout", "-q", "-b", "upstream"});
    fixture.write(QStringLiteral("work/upstream.txt"), "upstream\n");
    fixture.commitAll(work, QStringLiteral("Upstream"));
    fixture.git(work, {"checkout", "-q", "main"});
    fixture.write(QStringLiteral("work/local.txt"), "local\n");
    fixture.commitAll(work, QStringLiteral("Local"));
    writeFile(work + "/.git/hooks/post-checkout", "#!/bin/sh\nkill -9 $PPID\n");
    QFile::setPermissions(work + "/.git/hooks/post-checkout", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto &alerts = ScriptedAlertPresenter::installNew();
    Sheet sheet(work);
    alerts.answer(2); // Close: the rebase stays as it is.
    sheet.rebase(alerts, QStringLiteral("upstream"));
    EXPECT_EQ(alerts.shown().back().title, "Rebase Stopped");
    EXPECT_TRUE(alerts.shown().back().message.startsWith("The rebase stopped before it finished, and no file is in conflict"));
    EXPECT_TRUE(alerts.shown().back().message.endsWith("git said: git was stopped")) << alerts.shown().back().message.toStdString();
    EXPECT_EQ(sheet.view->statusLabel()->text(), "Rebase stopped before it finished");
}

TEST(GitRebaseSheetTest, UnknownTargetFailsAndTheSheetStays)
{
    ConflictSetup setup;
    auto &alerts = ScriptedAlertPresenter::installNew();
    Sheet sheet(setup.work);
    setup.fixture.git(setup.work, {"branch", "-D", "theirs"});
    sheet.rebase(alerts, QStringLiteral("theirs"));
    EXPECT_EQ(alerts.shown().back().title, "Rebase Failed");
    EXPECT_TRUE(sheet.view->statusLabel()->text().startsWith("Error: "));
    EXPECT_TRUE(sheet.view->rebaseButton()->isEnabled());
    EXPECT_TRUE(sheet.completions.isEmpty());
}

} // namespace
