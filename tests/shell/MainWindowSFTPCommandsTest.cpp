#include "MainWindowTestFixture.h"

#include "panes/PaneTab.h"
#include "panes/PaneTabBarController.h"
#include "sftp/SFTPConnectionStore.h"
#include "sftp/ui/SFTPConnectionController.h"
#include "shell/MainWindowSFTPCommands.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

SFTPConnection saved(const QString &name, const QString &host, qint64 port, const QString &user)
{
    return SFTPConnection::make(name, host, port, user, SFTPAuthMethod::password());
}

QStringList tabTitles(const PaneContainerController *side)
{
    QStringList titles;
    for (const std::shared_ptr<PaneTab> &tab : side->tabBarController()->tabs())
        titles << (tab == side->tabBarController()->activeTab() ? QStringLiteral("*") : QString()) + tab->title();
    return titles;
}

} // namespace

class SFTPWindowCommandsTest : public MainWindowTest
{
protected:
    void TearDown() override
    {
        SFTPConnectionStore &store = SFTPConnectionStore::shared();
        while (!store.connections().isEmpty())
            store.removeConnection(store.connections().first().id);
        MainWindowTest::TearDown();
    }
};

TEST_F(SFTPWindowCommandsTest, AnAddressNamesASavedServerByHostPortAndUser)
{
    SFTPConnectionStore &store = SFTPConnectionStore::shared();
    const SFTPConnection web = saved("Web", "web.example.org", 22, "deploy");
    const SFTPConnection backup = saved("Backup", "backup.example.org", 2222, "admin");
    store.addConnection(web);
    store.addConnection(backup);
    const struct {
        const char *address;
        std::optional<QUuid> found;
    } cases[] = {
        {"sftp://deploy@web.example.org/var/www", web.id},
        {"sftp://WEB.example.org", web.id},
        {"sftp://other@web.example.org", std::nullopt},
        {"sftp://deploy@web.example.org:2200", std::nullopt},
        {"sftp://backup.example.org:2222/", backup.id},
        {"sftp://backup.example.org", std::nullopt},
    };
    for (const auto &c : cases) {
        const std::optional<SFTPConnection> found = MainWindowSFTPCommands::savedConnection(QUrl(QString::fromLatin1(c.address)));
        EXPECT_EQ(found ? std::optional<QUuid>(found->id) : std::nullopt, c.found) << c.address;
    }

    const SFTPConnection fresh = MainWindowSFTPCommands::connectionFromAddress(QUrl("sftp://me@files.example.org:2222/srv/data"));
    EXPECT_EQ(fresh.name, "files.example.org");
    EXPECT_EQ(fresh.host, "files.example.org");
    EXPECT_EQ(fresh.port, 2222);
    EXPECT_EQ(fresh.username, "me");
    EXPECT_EQ(fresh.defaultPath, std::optional<QString>("/srv/data"));
    EXPECT_FALSE(MainWindowSFTPCommands::connectionFromAddress(QUrl("sftp://files.example.org/")).defaultPath);
}

TEST_F(SFTPWindowCommandsTest, AnAddressOfNoSavedServerOpensTheSheetFilledFromIt)
{
    auto window = openWindow();
    alerts->answer(0, QStringLiteral("sftp://me@files.example.org:2222/srv/data"));
    ASSERT_TRUE(window->performAction("connectServer:"));
    SFTPConnectionController *sheet = window->window()->findChild<SFTPConnectionController *>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->nameField()->text(), "files.example.org");
    EXPECT_EQ(sheet->hostField()->text(), "files.example.org");
    EXPECT_EQ(sheet->portField()->text(), "2222");
    EXPECT_EQ(sheet->usernameField()->text(), "me");
    EXPECT_EQ(sheet->defaultPathField()->text(), "/srv/data");
    EXPECT_EQ(sheet->saveButton()->text(), "Add");
    sheet->cancelAction();
    EXPECT_TRUE(SFTPConnectionStore::shared().connections().isEmpty());
}

TEST_F(SFTPWindowCommandsTest, AServerOpensInItsExistingTabOrInANewOneOfThePaneAsked)
{
    auto window = openWindow();
    PaneContainerController *left = window->leftPaneController();
    PaneContainerController *right = window->rightPaneController();
    const SFTPConnection server = saved("Files", "files.example.org", 22, "me");
    window->setActivePane(left);

    window->sftpCommands().openSFTPInOtherPane(server);
    EXPECT_EQ(window->activePaneController(), left) << "the active pane stays";
    EXPECT_EQ(tabTitles(right).last(), "*Files");

    window->sftpCommands().openSFTPInActivePane(server);
    EXPECT_EQ(tabTitles(left).last(), "*Files");
    window->sftpCommands().openSFTPInActivePane(server);
    EXPECT_EQ(left->tabBarController()->tabs().size(), 2) << "the pane's own tab is selected again";

    // A tab anywhere is selected, left pane first, and its pane becomes the active one.
    left->tabBarController()->selectTab(left->tabBarController()->tabs().first());
    window->setActivePane(right);
    window->sftpCommands().openSFTPInTab(server);
    EXPECT_EQ(window->activePaneController(), left);
    EXPECT_EQ(tabTitles(left).last(), "*Files");
    EXPECT_EQ(right->tabBarController()->tabs().size(), 2);
}
