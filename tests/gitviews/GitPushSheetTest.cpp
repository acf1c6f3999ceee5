#include "gitviews/GitPushSheet.h"

#include "git/GitRepository.h"

#include "GitSheetTestSupport.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

struct Sheet {
    std::unique_ptr<GitPushSheet> view = std::make_unique<GitPushSheet>();
    QList<bool> completions;

    explicit Sheet(const QString &repo)
    {
        view->setRepository(GitRepository::open(repo));
        view->setCompletionHandler([this](bool changed) { completions.append(changed); });
        view->loadViewIfNeeded();
        // What the form offers is read on a worker: the sheet is ready once it is shown.
        EXPECT_TRUE(waitUntil([this] { return !view->isLoadingForm(); }));
    }

    // Presses Push and waits until `count` more alerts were shown.
    void push(ScriptedAlertPresenter &alerts, size_t count = 1)
    {
        const size_t before = alerts.shown().size();
        view->pushButton()->click();
        ASSERT_TRUE(waitUntil([&] { return alerts.shown().size() >= before + count && !view->isRunning(); }, 60000));
    }
};

QString head(const GitFixture &fixture, const QString &repo, const QString &ref)
{
    return fixture.git(repo, {"rev-parse", ref}).trimmed();
}

TEST(GitPushSheetTest, LoadsBranchesWithCurrentSelectedAndUpstreamBox)
{
    RemoteSetup setup;
    setup.fixture.git(setup.work, {"branch", "feature"});
    setup.fixture.git(setup.work, {"checkout", "-q", "feature"});
    Sheet untracked(setup.work);
    EXPECT_EQ(untracked.view->branchPopup()->count(), 2);
    EXPECT_EQ(untracked.view->branchPopup()->currentText(), "feature");
    EXPECT_TRUE(untracked.view->setUpstreamCheckbox()->isChecked());
    EXPECT_TRUE(untracked.view->setUpstreamCheckbox()->isEnabled());

    setup.fixture.git(setup.work, {"checkout", "-q", "main"});
    Sheet tracked(setup.work);
    EXPECT_EQ(tracked.view->branchPopup()->currentText(), "main");
    EXPECT_FALSE(tracked.view->setUpstreamCheckbox()->isChecked());
    EXPECT_FALSE(tracked.view->setUpstreamCheckbox()->isEnabled());
    EXPECT_EQ(tracked.view->remotePopup()->currentText(), "origin");
}

TEST(GitPushSheetTest, PushesThenReportsUpToDate)
{
    RemoteSetup setup;
    setup.fixture.write(QStringLiteral("work/new.txt"), "new\n");
    setup.fixture.commitAll(setup.work, QStringLiteral("New"));
    auto &alerts = ScriptedAlertPresenter::installNew();
    Sheet sheet(setup.work);
    sheet.push(alerts);
    EXPECT_EQ(alerts.shown().back().title, "Push Successful");
    EXPECT_EQ(alerts.shown().back().message, "Successfully pushed main to origin");
    EXPECT_EQ(sheet.completions, QList<bool>{true});
    EXPECT_EQ(head(setup.fixture, setup.origin, "main"), head(setup.fixture, setup.work, "HEAD"));

    Sheet again(setup.work);
    again.push(alerts);
    EXPECT_EQ(alerts.shown().back().message, "Already up to date with origin/main");
}

// "Push tags" sends the annotated tags of the pushed history along.
TEST(GitPushSheetTest, PushTagsBoxIsHonoured)
{
    for (const bool tags : {true, false}) {
        SCOPED_TRACE(tags);
        RemoteSetup setup;
        setup.fixture.write(QStringLiteral("work/new.txt"), "new\n");
        setup.fixture.commitAll(setup.work, QStringLiteral("New"));
        setup.fixture.git(setup.work, {"tag", "-a", "-m", "Release", "v1"});
        auto &alerts = ScriptedAlertPresenter::installNew();
        Sheet sheet(setup.work);
        sheet.view->pushTagsCheckbox()->setChecked(tags);
        sheet.push(alerts);
        EXPECT_EQ(alerts.shown().back().title, "Push Successful");
        EXPECT_EQ(setup.fixture.git(setup.origin, {"tag", "--list"}).trimmed(), tags ? "v1" : "");
    }
}

TEST(GitPushSheetTest, ForcePushRunsOnlyAfterTheWarningIsConfirmed)
{
    RemoteSetup setup;
    const QString pushed = head(setup.fixture, setup.origin, "main");
    setup.fixture.git(setup.work, {"commit", "-q", "--amend", "-m", "Rewritten"});
    auto &alerts = ScriptedAlertPresenter::installNew();

    Sheet plain(setup.work);
    plain.push(alerts);
    EXPECT_EQ(alerts.shown().back().title, "Push Failed");
    EXPECT_TRUE(plain.view->statusLabel()->text().startsWith("Error: "));
    EXPECT_TRUE(plain.completions.isEmpty());

    Sheet declined(setup.work);
    declined.view->forcePushCheckbox()->setChecked(true);
    alerts.answer(1);
    declined.view->pushButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !declined.view->isRunning(); }));
    EXPECT_EQ(alerts.shown().back().title, "Force Push Warning");
    EXPECT_EQ(alerts.shown().back().buttons, QStringList({"Force Push", "Cancel"}));
    EXPECT_EQ(alerts.shown().back().parentWindow, nullptr);
    EXPECT_TRUE(declined.view->pushButton()->isEnabled());
    EXPECT_TRUE(declined.view->statusLabel()->text().isEmpty());
    EXPECT_EQ(head(setup.fixture, setup.origin, "main"), pushed);
    EXPECT_TRUE(declined.completions.isEmpty());

    Sheet confirmed(setup.work);
    confirmed.view->forcePushCheckbox()->setChecked(true);
    alerts.answer(0);
    confirmed.push(alerts, 2);
    EXPECT_EQ(alerts.shown().back().title, "Push Successful");
    EXPECT_EQ(head(setup.fixture, setup.origin, "main"), head(setup.fixture, setup.work, "HEAD"));
    EXPECT_EQ(confirmed.completions, QList<bool>{true});
}

} // namespace
