/*
 * Exercises one side's container together with its tab bar, using real local panes and a fake
 * remote browser. The fixture turns the container's signals into lines in `reports`; a test clears
 * the list, acts on the tab bar and compares what was added. This covers which tab changes are
 * announced and how often, in what order a click is reported, and which tabs can supply a
 * favourite folder. Several tests emit a pane's signal by hand, so they check how the tab and
 * container react, not the navigation itself.
 */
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

// One side with its announcements of the active tab and its favourite requests written into
// `reports`.
class PaneContainerTabsTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        QDir().mkpath(folder(QStringLiteral("alpha")));
        QDir().mkpath(folder(QStringLiteral("beta")));
        container = std::make_unique<PaneContainerController>();
        QObject::connect(container.get(), &PaneContainerController::activeContentChanged, &context, [this] {
            PaneViewController *pane = container->paneViewController();
            // The line ends with the last part of the folder's path; a pane that has no folder yet
            // gives "active " with nothing after it.
            reports << (pane ? QStringLiteral("active ") + pane->currentDirectory().value_or(QUrl()).fileName()
                             : QStringLiteral("active remote"));
        });
        QObject::connect(container.get(), &PaneContainerController::addToFavoritesRequested, &context,
                         [this](const QUrl &url) { reports << QStringLiteral("favorite ") + url.toLocalFile(); });
        container->view()->resize(800, 500);
        container->view()->show();
        tabBar = container->tabBarController();
        // Must be set before a test calls addSFTPTab: remote tabs get their content from here, so
        // no server is contacted.
        tabBar->onSFTPBrowserRequested = [](const TabContentType::Connection &) {
            return std::make_unique<FakeSFTPTabContent>();
        };
    }

    // The container is destroyed by hand because members go in reverse order: left to the
    // destructor, `reports` would be gone before the container, and a signal sent during its
    // destruction would write into a dead list.
    void TearDown() override
    {
        container.reset();
        QCoreApplication::processEvents();
    }

    QString folder(const QString &name) const { return tempHome.home() + QLatin1Char('/') + name; }

    QObject context;
    std::unique_ptr<PaneContainerController> container;
    // Obtained from the container, so it is not to be used once TearDown has reset that.
    PaneTabBarController *tabBar = nullptr;
    QStringList reports;
};

TEST_F(PaneContainerTabsTest, TheSideAnnouncesItsActivePaneAndBackgroundTabsFollowTheirFolders)
{
    const TabRef home = tabBar->activeTab();
    reports.clear();
    // Adding a tab also makes it the active one, which sends `home` to the background until it is
    // selected again.
    const TabRef background = tabBar->addNewTab(QUrl::fromLocalFile(folder(QStringLiteral("alpha"))));
    EXPECT_EQ(reports, QStringList{QStringLiteral("active ")}) << "a new tab is announced before it lists";
    EXPECT_EQ(container->paneViewController(), background->paneViewController());
    reports.clear();
    tabBar->selectTab(home);
    EXPECT_EQ(reports.size(), 1) << reports.join(QLatin1Char(',')).toStdString();
    ASSERT_EQ(container->paneViewController(), home->paneViewController());
    // Selecting the shown tab again announces nothing new.
    reports.clear();
    // Called directly, without any change of tab, to show that the container compares with what it
    // last announced.
    container->activeTabChanged();
    EXPECT_TRUE(reports.isEmpty());

    // A background tab's navigation still renames its tab, unannounced.
    emit background->paneViewController()->navigationOccurred(QUrl::fromLocalFile(folder(QStringLiteral("beta"))));
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_EQ(background->title(), QStringLiteral("beta"));
    EXPECT_EQ(background->contentType().url(), QUrl::fromLocalFile(folder(QStringLiteral("beta"))));
}

TEST_F(PaneContainerTabsTest, SwitchingTabsReportsTheNewTabsFigures)
{
    const TabRef local = tabBar->activeTab();
    const TabRef remote = tabBar->addSFTPTab({QUuid::createUuid(), QStringLiteral("server")});
    ASSERT_TRUE(remote);
    int clicks = 0;
    const void *clicked = nullptr;
    bool selectedFirst = false;
    // The hub is shared and outlives this test, while the lambda refers to locals. The context is
    // therefore a local as well, hiding the fixture's, and being declared last it is destroyed
    // before them.
    QObject context;
    NotificationHub::shared().observe(PaneViewController::paneClickedNotification, &context,
                                      [&](const NotificationHub::Notification &notification) {
                                          ++clicks;
                                          clicked = notification.sender;
                                          // Records the order: the tab must already be active when
                                          // the notification arrives, or observers would act on
                                          // the previous one.
                                          selectedFirst = tabBar->activeTab() == local;
                                      });

    // A click on a tab: the side announces it, then "PaneClicked" names its content.
    reports.clear();
    tabBar->didSelectTab(local);
    ASSERT_EQ(reports.size(), 1) << reports.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(reports.first().startsWith(QStringLiteral("active ")));
    // Needed beside the prefix check, since "active remote" starts with "active " too.
    EXPECT_NE(reports.first(), QStringLiteral("active remote"));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(clicked, local->contentController()->notificationSender());
    EXPECT_TRUE(selectedFirst);

    reports.clear();
    tabBar->didSelectTab(remote);
    EXPECT_EQ(reports, QStringList{QStringLiteral("active remote")});
    EXPECT_EQ(container->paneViewController(), nullptr) << "commands find no local pane";
    EXPECT_EQ(container->activeContent(), remote->contentController());

    // The browser's title reaches its tab, also in the background.
    tabBar->selectTab(local);
    // The cast holds because the factory in SetUp makes only this type. The remote tab is in the
    // background here, as `local` was just selected.
    static_cast<FakeSFTPTabContent *>(remote->sftpBrowser())->reportTitle(QStringLiteral("server (home)"));
    EXPECT_EQ(remote->title(), QStringLiteral("server (home)"));
}

TEST_F(PaneContainerTabsTest, FavoritesFromATabAreFoldersOfLocalTabs)
{
    const TabRef local = tabBar->addNewTab(QUrl::fromLocalFile(folder(QStringLiteral("alpha"))));
    const TabRef remote = tabBar->addSFTPTab({QUuid::createUuid(), QStringLiteral("server")});
    reports.clear();
    // A remote tab has no local folder to offer, so the request ends without a signal.
    tabBar->didRequestAddToFavorites(remote);
    EXPECT_TRUE(reports.isEmpty());

    // A file picked in the column view stands for its folder.
    const QString file = folder(QStringLiteral("alpha/notes.txt"));
    // Creates an empty file, so that the path names a real file; the temporary closes it at the
    // end of the statement.
    QFile(file).open(QIODevice::WriteOnly);
    emit local->paneViewController()->browsePathChanged(QUrl::fromLocalFile(file));
    EXPECT_TRUE(reports.isEmpty()) << "nothing goes up";
    tabBar->didRequestAddToFavorites(local);
    // The picked alpha/notes.txt is reported as alpha, its folder, and only once the tab bar asks
    // for it.
    EXPECT_EQ(reports, QStringList{QStringLiteral("favorite ") + folder(QStringLiteral("alpha"))});
}

} // namespace
