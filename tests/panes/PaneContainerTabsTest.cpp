#include "panes/PaneContainerController.h"
#include "panes/PaneTab.h"
#include "panes/PaneTabBarController.h"
#include "panes/PaneViewController.h"
#include "platform/NotificationHub.h"

#include "support/EventLoop.h"
#include "support/FakeSFTPTabContent.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

using TabRef = std::shared_ptr<PaneTab>;

// One side with every callback writing its name (and argument) into `reports`.
class PaneContainerTabsTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        QDir().mkpath(folder(QStringLiteral("alpha")));
        QDir().mkpath(folder(QStringLiteral("beta")));
        container = std::make_unique<PaneContainerController>();
        container->onSelectionChanged = [this](const SelectionStats &stats) {
            reports << QStringLiteral("selection %1 %2 %3 %4").arg(stats.count).arg(stats.totalSize).arg(stats.fileCount).arg(stats.folderCount);
        };
        container->onDirectoryChanged = [this](int, qint64) { reports << QStringLiteral("directory"); };
        container->onNavigationOccurred = [this](const QUrl &) { reports << QStringLiteral("navigation"); };
        container->onShowStatusMessage = [this](const QString &) { reports << QStringLiteral("showStatus"); };
        container->onHideStatusMessage = [this] { reports << QStringLiteral("hideStatus"); };
        container->onShowItemPath = [this](const QUrl &) { reports << QStringLiteral("showPath"); };
        container->onHideItemPath = [this] { reports << QStringLiteral("hidePath"); };
        container->onFiltersChanged = [this](bool on) { reports << QStringLiteral("filters %1").arg(on); };
        container->onGitViewDiff = [this](const FileItem &) { reports << QStringLiteral("diff"); };
        container->onGitViewHistory = [this](const FileItem &) { reports << QStringLiteral("history"); };
        container->onGitCommit = [this] { reports << QStringLiteral("commit"); };
        container->onGitViewRepoHistory = [this] { reports << QStringLiteral("repoHistory"); };
        container->onGitViewDiffForStaging = [this](const FileItem &, DiffSourceType) { reports << QStringLiteral("stagingDiff"); };
        container->onAddToFavorites = [this](const QUrl &url) { reports << QStringLiteral("favorite ") + url.toLocalFile(); };
        container->view()->resize(800, 500);
        container->view()->show();
        tabBar = container->tabBarController();
        tabBar->onSFTPBrowserRequested = [](const TabContentType::Connection &) {
            return std::make_unique<FakeSFTPTabContent>();
        };
    }

    void TearDown() override
    {
        container.reset();
        QCoreApplication::processEvents();
    }

    QString folder(const QString &name) const { return tempHome.home() + QLatin1Char('/') + name; }

    std::unique_ptr<PaneContainerController> container;
    PaneTabBarController *tabBar = nullptr;
    QStringList reports;
};

// Every report a pane can send, and the callback name each arrives under.
struct PaneReport {
    const char *callback;
    std::function<void(PaneViewController &)> send;
};

const PaneReport paneReports[] = {
    {"selection 1 5 1 0", [](PaneViewController &p) { p.onSelectionChanged(SelectionStats{1, 5, 1, 0}); }},
    {"directory", [](PaneViewController &p) { p.onDirectoryChanged(3, 30); }},
    {"showStatus", [](PaneViewController &p) { p.onShowStatusMessage(QStringLiteral("Copying")); }},
    {"hideStatus", [](PaneViewController &p) { p.onHideStatusMessage(); }},
    {"showPath", [](PaneViewController &p) { p.onShowItemPath(QUrl::fromLocalFile(QStringLiteral("/tmp"))); }},
    {"hidePath", [](PaneViewController &p) { p.onHideItemPath(); }},
    {"filters 1", [](PaneViewController &p) { p.onFiltersChanged(true); }},
    {"diff", [](PaneViewController &p) { p.onGitViewDiff(FileItem{}); }},
    {"history", [](PaneViewController &p) { p.onGitViewHistory(FileItem{}); }},
    {"commit", [](PaneViewController &p) { p.onGitCommit(); }},
    {"repoHistory", [](PaneViewController &p) { p.onGitViewRepoHistory(); }},
    {"stagingDiff", [](PaneViewController &p) { p.onGitViewDiffForStaging(FileItem{}, DiffSourceType::staged); }},
};

TEST_F(PaneContainerTabsTest, OnlyTheActiveTabsPaneReportsUpward)
{
    const TabRef home = tabBar->activeTab();
    const TabRef background = tabBar->addNewTab(QUrl::fromLocalFile(folder(QStringLiteral("alpha"))));
    tabBar->selectTab(home);
    ASSERT_EQ(container->paneViewController(), home->paneViewController());
    // Wiring a pane again is the same as wiring it once.
    container->connectPaneCallbacks(home->paneViewController());
    reports.clear();

    for (const PaneReport &report : paneReports)
        report.send(*background->paneViewController());
    EXPECT_TRUE(reports.isEmpty()) << reports.join(QLatin1Char(',')).toStdString();

    // Its navigation still renames its tab, unseen by the window.
    background->paneViewController()->onNavigationOccurred(QUrl::fromLocalFile(folder(QStringLiteral("beta"))));
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_EQ(background->title(), QStringLiteral("beta"));
    EXPECT_EQ(background->contentType().url(), QUrl::fromLocalFile(folder(QStringLiteral("beta"))));

    QStringList expected;
    for (const PaneReport &report : paneReports) {
        report.send(*home->paneViewController());
        expected << QString::fromLatin1(report.callback);
    }
    EXPECT_EQ(reports, expected);
}

TEST_F(PaneContainerTabsTest, SwitchingTabsReportsTheNewTabsFigures)
{
    const TabRef local = tabBar->activeTab();
    const TabRef remote = tabBar->addSFTPTab({QUuid::createUuid(), QStringLiteral("server")});
    ASSERT_TRUE(remote);
    int clicks = 0;
    const void *clicked = nullptr;
    bool selectedFirst = false;
    QObject context;
    NotificationHub::shared().observe(PaneViewController::paneClickedNotification, &context,
                                      [&](const NotificationHub::Notification &notification) {
                                          ++clicks;
                                          clicked = notification.sender;
                                          selectedFirst = tabBar->activeTab() == local;
                                      });

    // A click on a tab: its figures go up, then "PaneClicked" names its content.
    reports.clear();
    tabBar->didSelectTab(local);
    EXPECT_EQ(reports, (QStringList{"selection 0 0 0 0", "filters 0"}));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(clicked, local->contentController()->notificationSender());
    EXPECT_TRUE(selectedFirst);

    reports.clear();
    tabBar->didSelectTab(remote);
    EXPECT_EQ(reports, (QStringList{"selection 0 0 0 0", "filters 0"}));
    EXPECT_EQ(container->paneViewController(), nullptr) << "commands find no local pane";
    EXPECT_EQ(container->activeContent(), remote->contentController());

    // The browser's title reaches its tab, also in the background.
    tabBar->selectTab(local);
    static_cast<FakeSFTPTabContent *>(remote->sftpBrowser())->reportTitle(QStringLiteral("server (home)"));
    EXPECT_EQ(remote->title(), QStringLiteral("server (home)"));
}

TEST_F(PaneContainerTabsTest, FavoritesFromATabAreFoldersOfLocalTabs)
{
    const TabRef local = tabBar->addNewTab(QUrl::fromLocalFile(folder(QStringLiteral("alpha"))));
    const TabRef remote = tabBar->addSFTPTab({QUuid::createUuid(), QStringLiteral("server")});
    reports.clear();
    tabBar->didRequestAddToFavorites(remote);
    EXPECT_TRUE(reports.isEmpty());

    // A file picked in the column view stands for its folder.
    const QString file = folder(QStringLiteral("alpha/notes.txt"));
    QFile(file).open(QIODevice::WriteOnly);
    local->paneViewController()->onBrowsePathChanged(QUrl::fromLocalFile(file));
    EXPECT_TRUE(reports.isEmpty()) << "nothing goes up";
    tabBar->didRequestAddToFavorites(local);
    EXPECT_EQ(reports, QStringList{QStringLiteral("favorite ") + folder(QStringLiteral("alpha"))});
}

} // namespace
