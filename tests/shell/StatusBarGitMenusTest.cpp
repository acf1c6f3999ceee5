#include "shell/MainWindowController.h"
#include "shell/StatusBarController.h"

#include "support/GitFixture.h"
#include "support/GitOnTestThread.h"
#include "support/TempHome.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>

namespace {

GitBranch branch(const QString &name, bool remote, bool tracked = false)
{
    GitBranch result;
    result.name = name;
    result.fullName = (remote ? "refs/remotes/" : "refs/heads/") + name;
    result.isRemote = remote;
    result.isLocal = !remote;
    if (tracked)
        result.upstreamName = "origin/" + name;
    return result;
}

GitCommit commit(int number, const QString &message)
{
    GitCommit result;
    result.id = QString::number(number).rightJustified(40, '0');
    result.shortHash = result.id.left(7);
    result.message = message;
    result.author.name = QStringLiteral("Ann");
    result.author.email = QStringLiteral("ann@example.com");
    return result;
}

QStringList titles(const QMenu &menu)
{
    QStringList result;
    for (const QAction *action : menu.actions())
        result.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    return result;
}

TEST(StatusBarGitMenusTest, BranchMenuListsLocalBranchesOnly)
{
    StatusBarController bar;
    QList<GitBranch> branches;
    for (int i = 0; i < 20; ++i)
        branches.append(branch(QStringLiteral("b%1").arg(i), false, i == 0));
    for (int i = 0; i < 5; ++i)
        branches.append(branch(QStringLiteral("origin/r%1").arg(i), true));
    bar.getBranchesForQuickSwitch = [&] { return branches; };
    std::unique_ptr<QMenu> menu(bar.makeBranchMenu(nullptr));
    ASSERT_TRUE(menu);
    const QStringList shown = titles(*menu);
    ASSERT_EQ(shown.size(), 17);
    EXPECT_EQ(shown.at(14), QStringLiteral("b14"));
    EXPECT_EQ(shown.mid(15), (QStringList{"---", "All Branches..."}));
    EXPECT_EQ(menu->actions().at(0)->toolTip(), QStringLiteral("Tracked branch"));
    EXPECT_EQ(menu->actions().at(1)->toolTip(), QStringLiteral("Local branch"));

    QString switched;
    QObject::connect(&bar, &StatusBarController::branchSwitchRequested, [&](const QString &name) { switched = name; });
    menu->actions().at(3)->trigger();
    EXPECT_EQ(switched, QStringLiteral("b3"));

    branches = {branch("origin/main", true)};
    EXPECT_FALSE(bar.makeBranchMenu(nullptr)) << "only remote branches: no menu, the branch manager opens";
}

TEST(StatusBarGitMenusTest, HistoryMenuShowsTenCommits)
{
    StatusBarController bar;
    std::unique_ptr<QMenu> empty(bar.makeHistoryMenu(nullptr));
    EXPECT_EQ(titles(*empty), (QStringList{"No commits yet", "---", "View Full History..."}));
    EXPECT_FALSE(empty->actions().first()->isEnabled());

    QList<GitCommit> commits;
    for (int i = 0; i < 12; ++i)
        commits.append(commit(i, QStringLiteral("Commit %1\n\nBody").arg(i)));
    bar.getRecentCommits = [&] { return commits; };
    std::unique_ptr<QMenu> menu(bar.makeHistoryMenu(nullptr));
    const QStringList shown = titles(*menu);
    ASSERT_EQ(shown.size(), 12);
    EXPECT_EQ(shown.first(), QStringLiteral("0000000 - Commit 0"));
    std::optional<GitCommit> picked;
    QObject::connect(&bar, &StatusBarController::commitSelected, [&](const GitCommit &chosen) { picked = chosen; });
    menu->actions().at(2)->trigger();
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->id, commits.at(2).id);
    int history = 0;
    QObject::connect(&bar, &StatusBarController::historyClicked, [&] { ++history; });
    menu->actions().last()->trigger();
    EXPECT_EQ(history, 1);
}

TEST(StatusBarGitMenusTest, CommitTitlesAreCutAtFiftyCharacters)
{
    const QString fifty(50, 'a');
    const QString fiftyOne(51, 'b');
    EXPECT_EQ(StatusBarController::commitMenuTitle(commit(1, fifty)), "0000000 - " + fifty);
    EXPECT_EQ(StatusBarController::commitMenuTitle(commit(1, fiftyOne)), "0000000 - " + QString(47, 'b') + "...");
    GitCommit dated = commit(1, QStringLiteral("Subject\n\nBody"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    dated.timestamp = now.addSecs(-7200);
    EXPECT_EQ(StatusBarController::commitToolTip(dated, now),
              QStringLiteral("Ann <ann@example.com>\n2 hr. ago\n\nSubject\n\nBody"));
}

class StatusBarRepositoryTest : public TempHomeTest
{
protected:
    GitFixture fixture;
};

TEST_F(StatusBarRepositoryTest, FiguresAndMenusOfARealRepository)
{
    // The window reads these on a worker; the test calls the readers itself.
    const GitOnTestThread directCalls;
    const QString root = fixture.makeRepository("work");
    fixture.git("work", {"branch", "zeta"});
    fixture.git("work", {"branch", "alpha"});
    fixture.write("work/second.txt", "2");
    fixture.commitAll("work", "Second");
    fixture.write("work/new.txt", "n");

    const std::optional<GitRepositoryStatus> status = MainWindowController::repositoryStatus(root + "/");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->currentBranch, QStringLiteral("main"));
    EXPECT_EQ(status->untrackedCount, 1);
    EXPECT_FALSE(MainWindowController::repositoryStatus(fixture.path()));

    const MainWindowController::GitMenus menus = MainWindowController::repositoryMenus(root);
    QStringList names;
    for (const GitBranch &b : menus.branches)
        names.append(b.name);
    EXPECT_EQ(names, (QStringList{"main", "alpha", "zeta"}));
    EXPECT_TRUE(menus.recentCommits.isEmpty()) << "read when the history menu opens, not with the figures";
    const QList<GitCommit> recent = MainWindowController::recentCommits(root);
    ASSERT_EQ(recent.size(), 2);
    EXPECT_EQ(recent.first().summary(), QStringLiteral("Second"));
    EXPECT_EQ(recent.first().parentHashes, QStringList{recent.last().id});
}

} // namespace
