#include "gitviews/GitPullSheet.h"

#include "git/GitRepository.h"

#include "GitSheetTestSupport.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"

#include <QCheckBox>
#include <QFile>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

struct Sheet {
    std::unique_ptr<GitPullSheet> view = std::make_unique<GitPullSheet>();
    QList<bool> completions;

    explicit Sheet(const QString &repo)
    {
        view->setRepository(GitRepository::open(repo));
        view->setCompletionHandler([this](bool changed) { completions.append(changed); });
        view->loadViewIfNeeded();
        // What the form offers is read on a worker: the sheet is ready once it is shown.
        EXPECT_TRUE(waitUntil([this] { return !view->isLoadingForm(); }));
    }

    void pull(ScriptedAlertPresenter &alerts)
    {
        const size_t before = alerts.shown().size();
        view->pullButton()->click();
        ASSERT_TRUE(waitUntil([&] { return alerts.shown().size() > before && !view->isRunning(); }, 60000));
    }

    QStringList items() const
    {
        QStringList texts;
        for (int i = 0; i < view->branchPopup()->count(); ++i)
            texts.append(view->branchPopup()->itemText(i));
        return texts;
    }
};

TEST(GitPullSheetTest, BranchItemsDropTheLeadingRemoteOnly)
{
    const struct {
        QString fullName;
        QString name;
        QString remote;
        QString expected;
    } cases[] = {
        {"refs/remotes/origin/main", "origin/main", "origin", "main"},
        {"refs/remotes/origin/feature/origin/x", "origin/feature/origin/x", "origin", "feature/origin/x"},
        {"refs/remotes/up/origin/x", "up/origin/x", "up", "origin/x"},
    };
    for (const auto &c : cases) {
        GitBranch branch;
        branch.fullName = c.fullName;
        branch.name = c.name;
        branch.isRemote = true;
        EXPECT_EQ(GitPullSheet::branchItemText(branch, c.remote), c.expected) << c.fullName.toStdString();
    }
}

TEST(GitPullSheetTest, BranchPopupFollowsCurrentBranchAndRemote)
{
    RemoteSetup setup;
    setup.fixture.git(setup.work, {"push", "-q", "origin", "main:feature/origin/x"});
    setup.fixture.git(setup.work, {"remote", "add", "mirror", setup.origin});
    setup.fixture.git(setup.work, {"fetch", "-q", "origin"});

    Sheet sheet(setup.work);
    EXPECT_EQ(sheet.items(), QStringList({"main (current)", "feature/origin/x", "main"}));
    EXPECT_EQ(sheet.view->branchPopup()->currentText(), "main");
    // A remote without remote-tracking branches leaves the current entry alone.
    sheet.view->remotePopup()->setCurrentText("mirror");
    EXPECT_EQ(sheet.items(), QStringList({"main (current)"}));

    setup.fixture.git(setup.work, {"checkout", "-q", "-b", "local-only"});
    Sheet lacking(setup.work);
    EXPECT_EQ(lacking.view->branchPopup()->currentText(), "local-only (current)");
}

TEST(GitPullSheetTest, PullsAndCountsCommits)
{
    RemoteSetup setup;
    setup.pushFromOther(1);
    auto &alerts = ScriptedAlertPresenter::installNew();
    Sheet sheet(setup.work);
    sheet.pull(alerts);
    EXPECT_EQ(alerts.shown().back().title, "Pull Successful");
    EXPECT_EQ(alerts.shown().back().message, "Pulled 1 commit from origin");
    EXPECT_EQ(sheet.completions, QList<bool>{true});

    // A fast-forward of two commits: git's output has a diffstat and no count.
    setup.pushFromOther(2, QStringLiteral("third"));
    Sheet two(setup.work);
    two.pull(alerts);
    EXPECT_EQ(alerts.shown().back().message, "Pulled 2 commits from origin");

    Sheet again(setup.work);
    again.pull(alerts);
    EXPECT_EQ(alerts.shown().back().message, "Already up to date with origin");
}

// Local changes refuse a pull unless "Autostash local changes" is on; prune drops gone branches.
TEST(GitPullSheetTest, AutostashAndPruneAreHonoured)
{
    RemoteSetup setup;
    setup.fixture.git(setup.work, {"push", "-q", "origin", "main:gone"});
    setup.fixture.git(setup.work, {"fetch", "-q", "origin"});
    setup.fixture.git(setup.origin, {"branch", "-D", "gone"});
    setup.pushFromOther(1);
    setup.fixture.write(QStringLiteral("work/README.md"), "local change\n");
    auto &alerts = ScriptedAlertPresenter::installNew();

    Sheet refused(setup.work);
    refused.pull(alerts);
    EXPECT_EQ(alerts.shown().back().title, "Pull Failed");
    EXPECT_TRUE(alerts.shown().back().message.contains("uncommitted changes"));
    EXPECT_TRUE(refused.view->pullButton()->isEnabled());

    Sheet stashed(setup.work);
    stashed.view->autoStashCheckbox()->setChecked(true);
    stashed.view->pruneCheckbox()->setChecked(true);
    // The current branch's own pull fetches every branch of the remote, so all of them are pruned.
    stashed.view->branchPopup()->setCurrentIndex(0);
    stashed.pull(alerts);
    EXPECT_EQ(alerts.shown().back().title, "Pull Successful");
    EXPECT_EQ(setup.fixture.git(setup.work, {"show", "HEAD:other.txt"}), "0 other\n");
    QFile readme(setup.fixture.path(QStringLiteral("work/README.md")));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    EXPECT_EQ(readme.readAll(), "local change\n");
    EXPECT_TRUE(setup.fixture.git(setup.work, {"branch", "-r", "--list", "origin/gone"}).trimmed().isEmpty());
}

TEST(GitPullSheetTest, TwelveConflictsListTenPathsAndTheRest)
{
    RemoteSetup setup;
    const QString other = setup.fixture.path(QStringLiteral("other"));
    setup.fixture.git(setup.fixture.path(), {"clone", "-q", setup.origin, other});
    for (int i = 1; i <= 12; ++i) {
        const QString file = QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        setup.fixture.write(QStringLiteral("other/") + file, "theirs\n");
        setup.fixture.write(QStringLiteral("work/") + file, "ours\n");
    }
    setup.fixture.commitAll(other, QStringLiteral("Theirs"));
    setup.fixture.git(other, {"push", "-q", "origin", "main"});
    setup.fixture.commitAll(setup.work, QStringLiteral("Ours"));
    auto &alerts = ScriptedAlertPresenter::installNew();

    Sheet sheet(setup.work);
    sheet.pull(alerts);
    const auto &alert = alerts.shown().back();
    EXPECT_EQ(alert.title, "Merge Conflicts");
    EXPECT_EQ(alert.style, AlertPresenter::Style::Warning);
    const QStringList lines = alert.message.split('\n');
    ASSERT_EQ(lines.size(), 13);
    EXPECT_EQ(lines[2], "f01.txt");
    EXPECT_EQ(lines[11], "f10.txt");
    EXPECT_EQ(lines[12], "... and 2 more");
    EXPECT_EQ(sheet.view->statusLabel()->text(), "Conflicts detected in 12 file(s)");
    EXPECT_EQ(sheet.view->statusLabel()->palette().color(QPalette::WindowText), QColor(255, 149, 0));
    EXPECT_EQ(sheet.completions, QList<bool>{true});
}

} // namespace
