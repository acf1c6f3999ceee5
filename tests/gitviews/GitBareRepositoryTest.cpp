#include "git/GitRepository.h"
#include "gitviews/GitStatusView.h"
#include "gitviews/HistoryView.h"

#include "support/EventLoop.h"
#include "support/GitFixture.h"
#include "support/ScriptedAlertPresenter.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

const QString kBare = QStringLiteral("This is a bare repository");

// A Git window on a repository made with "git init --bare" keeps the layer's reason and says
// what a bare repository is and what can be done with it.
TEST(GitBareRepositoryTest, GitWindowsSayTheRepositoryIsBare)
{
    GitFixture fixture;
    const QString work = fixture.makeRepository("work");
    fixture.git("", {"clone", "-q", "--bare", work, fixture.path("bare.git")});
    const GitRepositoryPtr bare = GitRepository::open(fixture.path("bare.git"));
    auto &alerts = ScriptedAlertPresenter::installNew();

    HistoryView history;
    history.setRepository(bare);
    history.resize(900, 600);
    history.show();
    history.loadCommits(false);
    ASSERT_TRUE(waitUntil([&] { return !alerts.shown().empty(); }, 20000));
    const AlertPresenter::Alert &alert = alerts.shown().back();
    EXPECT_TRUE(alert.message.startsWith("Failed to get working directory")) << alert.message.toStdString();
    EXPECT_TRUE(alert.message.contains(kBare));
    EXPECT_TRUE(alert.message.contains("Clone it")) << alert.message.toStdString();

    GitStatusView changes;
    changes.setRepository(bare);
    changes.refreshStatus();
    ASSERT_TRUE(waitUntil([&] { return !changes.isBusy(); }, 60000));
    EXPECT_TRUE(changes.branchLabel()->text().contains("Failed to get working directory"));
    EXPECT_TRUE(changes.branchLabel()->toolTip().contains(kBare));
}

// Any other failure reads as the layer wrote it.
TEST(GitBareRepositoryTest, OtherFailuresAreLeftAsTheyAre)
{
    for (const QString &text : {QStringLiteral("Status failed: repository damaged: object not present locally"),
                                QStringLiteral(""), QStringLiteral("Failed to get working")})
        EXPECT_EQ(GitRepository::explainedFailure(text), text);
}

} // namespace
