#include "platform/SettingsStore.h"
#include "sftp/SFTPConnectionStore.h"
#include "sftp/SFTPManager.h"
#include "sftp/SFTPServerFixture.h"
#include "sidebar/LocationsRowViews.h"
#include "sidebar/LocationsSidebarController.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/SharedServices.h"
#include "support/TempHome.h"
#include "support/TestSessionBus.h"
#include "support/UserInput.h"

#include <QAction>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

SFTPConnection server(const QString &name, const QString &host, std::optional<QString> group = std::nullopt,
                      int minutesAgo = 0)
{
    SFTPConnection connection = SFTPConnection::make(name, host, 22, QStringLiteral("deploy"), SFTPAuthMethod::password());
    connection.group = group;
    // One moment for every server of a test: servers made one after another must not straddle a
    // second, which the stored dates keep, and come out newest first.
    static const QDateTime now = QDateTime::currentDateTimeUtc();
    connection.dateCreated = now.addSecs(-60 * minutesAgo);
    return connection;
}

// One line per row: "# section", "> group", "  server", "+ add", "~ cloud".
QStringList describe(const QList<LocationItem> &items)
{
    QStringList lines;
    for (const LocationItem &item : items) {
        switch (item.kind) {
        case LocationItem::Kind::sectionHeader:
            lines << "# " + LocationSectionTypes::rawValue(item.section);
            break;
        case LocationItem::Kind::groupHeader:
            lines << "> " + item.groupName;
            break;
        case LocationItem::Kind::sftpConnection:
            lines << "  " + item.connection.name;
            break;
        case LocationItem::Kind::cloudStorage:
            lines << "~ " + item.location.displayName;
            break;
        case LocationItem::Kind::sftpAddButton:
            lines << "+ add";
            break;
        }
    }
    return lines;
}

// The stored servers' groups by name, as the settings hold them.
QMap<QString, QString> storedGroups()
{
    QMap<QString, QString> groups;
    const QJsonArray stored = QJsonDocument::fromJson(SettingsStore::value(SFTPConnectionStore::connectionsKey).toString().toUtf8()).array();
    for (const QJsonValue &value : stored) {
        const QJsonObject object = value.toObject();
        groups.insert(object.value("name").toString(), object.value("group").toString(QStringLiteral("-")));
    }
    return groups;
}

int rowOf(const LocationsSidebarController &sidebar, const QString &serverName)
{
    for (int row = 0; row < sidebar.items().size(); ++row) {
        const LocationItem &item = sidebar.items().at(row);
        if (item.kind == LocationItem::Kind::sftpConnection && item.connection.name == serverName)
            return row;
    }
    return -1;
}

void clearStore()
{
    SFTPConnectionStore &store = SFTPConnectionStore::shared();
    while (!store.connections().isEmpty())
        store.removeConnection(store.connections().first().id);
}

} // namespace

TEST(LocationsRows, BuiltFromTheServersGroupsSearchAndOpenSections)
{
    const SFTPConnection web = server("Web", "web.example.org", "Zeta");
    const SFTPConnection db = server("Database", "db.prod.example.org", "alpha");
    const SFTPConnection mail = server("Mail", "mail.example.org", QString());
    const SFTPConnection blank = server("Blank", "blank.example.org", QStringLiteral(" "));
    const SFTPConnection build = server("Build", "ci.example.org");
    const SFTPConnection staging = server("Staging", "stage.example.org", "Production");
    const QList<SFTPConnection> all{web, db, mail, blank, build, staging};
    CloudStorageLocation dropbox;
    dropbox.type = CloudStorageType::dropbox;
    dropbox.url = QUrl::fromLocalFile("/home/u/Dropbox");
    dropbox.displayName = QStringLiteral("Dropbox");
    const QSet<LocationSectionType> both{LocationSectionType::sftpServers, LocationSectionType::cloudStorage};
    const QSet<QString> allGroups{"Zeta", "alpha", " ", "Production"};

    const struct {
        const char *what;
        QString search;
        QSet<LocationSectionType> sections;
        QSet<QString> groups;
        QStringList rows;
    } cases[] = {
        {"capital group names first; an empty group is no group", "", both, allGroups,
         {"# SFTP Servers", ">  ", "  Blank", "> Production", "  Staging", "> Zeta", "  Web", "> alpha", "  Database",
          "  Mail", "  Build", "+ add", "# Cloud Storage", "~ Dropbox"}},
        {"closed groups show their headers only", "", both, {},
         {"# SFTP Servers", ">  ", "> Production", "> Zeta", "> alpha", "  Mail", "  Build", "+ add", "# Cloud Storage",
          "~ Dropbox"}},
        {"name, host or group in any case; a group's name keeps all its servers", "PROD", both, allGroups,
         {"# SFTP Servers", "> Production", "  Staging", "> alpha", "  Database", "+ add", "# Cloud Storage"}},
        {"the user name is not searched", "deploy", both, allGroups, {"# SFTP Servers", "+ add", "# Cloud Storage"}},
        {"a closed group with matches shows its header", "web", both, {}, {"# SFTP Servers", "> Zeta", "+ add", "# Cloud Storage"}},
        {"cloud folders by display name", "drop", both, allGroups, {"# SFTP Servers", "+ add", "# Cloud Storage", "~ Dropbox"}},
        {"closed sections are their headers", "", {}, allGroups, {"# SFTP Servers", "# Cloud Storage"}},
    };
    for (const auto &c : cases) {
        const QList<LocationItem> items = LocationsSidebarController::buildItems(
            all, {dropbox}, c.search, c.sections, c.groups, [](const QUuid &) { return SFTPConnectionState::disconnected(); });
        EXPECT_EQ(describe(items), c.rows) << c.what;
    }

    // Each server row carries the state asked for while the list was built.
    const QList<LocationItem> items = LocationsSidebarController::buildItems(
        {build}, {}, {}, both, {}, [&](const QUuid &id) {
            return id == build.id ? SFTPConnectionState::error("refused") : SFTPConnectionState::connected();
        });
    EXPECT_EQ(items.at(1).state, SFTPConnectionState::error("refused"));

    // Servers with a group, even an empty one, sit deeper than the others.
    for (const auto &[connection, inset] : {std::pair{mail, 28}, std::pair{web, 28}, std::pair{build, 16}}) {
        std::unique_ptr<QWidget> row(LocationsRowViews::makeConnectionRowView(connection, SFTPConnectionState::connected()));
        EXPECT_EQ(row->layout()->contentsMargins().left(), inset) << connection.name.toStdString();
    }
    EXPECT_TRUE(LocationsRowViews::colorForTag("Teal"));
    EXPECT_TRUE(LocationsRowViews::colorForTag("grey"));
    EXPECT_FALSE(LocationsRowViews::colorForTag("magenta"));
}

class LocationsSidebarTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        SharedServices::renewForCurrentHome();
        alerts = &ScriptedAlertPresenter::installNew();
    }
    void TearDown() override { clearStore(); }

    ScriptedAlertPresenter *alerts = nullptr;
};

TEST_F(LocationsSidebarTest, ServersAreListedByRecentUseAndSectionsRememberedOpenOrClosed)
{
    SFTPConnectionStore &store = SFTPConnectionStore::shared();
    store.addConnection(server("Old", "old.example.org", std::nullopt, 60));
    store.addConnection(server("New", "new.example.org", std::nullopt, 1));
    SettingsStore::setValue(LocationsSidebarController::expandedSectionsKey, QStringList{"SFTP Servers", "Unknown"});

    LocationsSidebarController sidebar;
    sidebar.view();
    EXPECT_EQ(describe(sidebar.items()), (QStringList{"# SFTP Servers", "  New", "  Old", "+ add", "# Cloud Storage"}));
    EXPECT_EQ(sidebar.tableView()->count(), 5);
    EXPECT_FALSE(sidebar.tableView()->item(0)->flags() & Qt::ItemIsSelectable);
    EXPECT_TRUE(sidebar.tableView()->item(1)->flags() & Qt::ItemIsSelectable);

    // A click on a header closes its section and the choice is kept.
    sidebar.handleClick(0);
    EXPECT_EQ(describe(sidebar.items()), (QStringList{"# SFTP Servers", "# Cloud Storage"}));
    LocationsSidebarController again;
    again.view();
    EXPECT_EQ(describe(again.items()), (QStringList{"# SFTP Servers", "# Cloud Storage"}));

    // A change in the store is followed.
    sidebar.handleClick(0);
    store.addConnection(server("Newest", "newest.example.org"));
    EXPECT_EQ(describe(sidebar.items()).mid(1, 3), (QStringList{"  Newest", "  New", "  Old"}));
}

// Tabbing into the list makes its first row, a section header, the current row: it must look
// like any header, not like a selected row, while a row that is selected shows it.
TEST_F(LocationsSidebarTest, AHeaderThatIsTheCurrentRowDoesNotLookSelected)
{
    SettingsStore::setValue(LocationsSidebarController::expandedSectionsKey, QStringList{"SFTP Servers"});
    LocationsSidebarController sidebar;
    QWidget *view = sidebar.view();
    view->resize(240, 300);
    view->show();
    ASSERT_TRUE(UserInput::activate(view));
    UserInput::click(sidebar.searchField());
    ASSERT_TRUE(UserInput::key(Qt::Key_Tab));
    QListWidget *list = sidebar.tableView();
    ASSERT_TRUE(list->hasFocus());
    ASSERT_EQ(list->currentRow(), 0);
    ASSERT_FALSE(list->item(0)->flags() & Qt::ItemIsSelectable);

    // Behind the header's own text: its row's colour at the left edge, against the list's
    // background below the last row.
    const auto rowColour = [list](int row) {
        const QImage shot = list->viewport()->grab().toImage();
        const QRect rect = list->visualItemRect(list->item(row));
        return shot.pixelColor(rect.left() + 2, rect.center().y());
    };
    const QRect last = list->visualItemRect(list->item(list->count() - 1));
    const QColor background = list->viewport()->grab().toImage().pixelColor(2, last.bottom() + 10);
    EXPECT_EQ(rowColour(0), background) << "the header looks highlighted";

    // The check sees a highlight where there is one.
    ASSERT_TRUE(UserInput::key(Qt::Key_Down));
    ASSERT_TRUE(list->item(list->currentRow())->isSelected());
    EXPECT_NE(rowColour(list->currentRow()), background);
}

TEST_F(LocationsSidebarTest, MenusFollowTheStateGroupAndColourOfTheRow)
{
    SFTPConnection tagged = server("Tagged", "t.example.org", "Ops");
    tagged.colorTag = QStringLiteral("Red");
    SFTPConnectionStore::shared().addConnection(tagged);
    SFTPConnectionStore::shared().addConnection(server("Plain", "p.example.org"));
    LocationsSidebarController sidebar;
    sidebar.view();
    sidebar.toggleGroup("Ops");

    const auto titles = [](const QMenu *menu) {
        QStringList result;
        for (const QAction *action : menu->actions())
            result << (action->isSeparator() ? QStringLiteral("-") : (action->isChecked() ? "*" : "") + action->text());
        return result;
    };
    const auto submenu = [](const QMenu &menu, const QString &title) -> QMenu * {
        for (QAction *action : menu.actions()) {
            if (action->menu() && action->text() == title)
                return action->menu();
        }
        return nullptr;
    };

    QMenu menu;
    sidebar.buildContextMenu(&menu, rowOf(sidebar, "Tagged"));
    EXPECT_EQ(titles(&menu), (QStringList{"Connect", "-", "Open in New Tab", "Open in Other Pane", "Open in New Window", "-",
                                          "Move to Group", "Color Tag", "-", "Edit Connection...", "Delete Connection"}));
    EXPECT_EQ(titles(submenu(menu, "Move to Group")), (QStringList{"*Ops", "-", "New Group...", "-", "Remove from Group"}));
    EXPECT_EQ(titles(submenu(menu, "Color Tag")),
              (QStringList{"*Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray", "-", "None"}));

    QMenu plain;
    sidebar.buildContextMenu(&plain, rowOf(sidebar, "Plain"));
    EXPECT_EQ(titles(submenu(plain, "Move to Group")), (QStringList{"Ops", "-", "New Group..."}));
    EXPECT_EQ(titles(submenu(plain, "Color Tag")).last(), "*None");

    // Headers of sections and the add row have no menu; a group header has its own.
    for (int row : {0, int(sidebar.items().size()) - 1, int(sidebar.items().size()) - 2, 99}) {
        QMenu none;
        sidebar.buildContextMenu(&none, row);
        EXPECT_TRUE(none.isEmpty()) << row;
    }
    QMenu group;
    sidebar.buildContextMenu(&group, 1);
    EXPECT_EQ(titles(&group), (QStringList{"Rename Group...", "Delete Group"}));
}

TEST_F(LocationsSidebarTest, GroupChangesReachTheStoredList)
{
    SFTPConnectionStore &store = SFTPConnectionStore::shared();
    const SFTPConnection web = server("Web", "w.example.org", "Web servers");
    const SFTPConnection api = server("Api", "a.example.org", "Backends");
    const SFTPConnection solo = server("Solo", "s.example.org");
    for (const SFTPConnection &connection : {web, api, solo})
        store.addConnection(connection);
    LocationsSidebarController sidebar;
    sidebar.view();

    // Moved into a new group, typed with blanks around it: the group opens.
    alerts->answer(0, QStringLiteral("  Staging\t"));
    sidebar.newGroup(solo);
    EXPECT_EQ(storedGroups().value("Solo"), "Staging");
    EXPECT_TRUE(sidebar.expandedGroups().contains("Staging"));
    sidebar.moveToGroup(solo, "Backends");
    EXPECT_EQ(storedGroups().value("Solo"), "Backends");

    // Renamed onto another group's name: both merge.
    alerts->answer(0, QStringLiteral("Backends"));
    sidebar.renameGroup("Web servers");
    EXPECT_EQ(storedGroups(), (QMap<QString, QString>{{"Web", "Backends"}, {"Api", "Backends"}, {"Solo", "Backends"}}));
    EXPECT_EQ(SettingsStore::value(LocationsSidebarController::expandedGroupsKey).toStringList(), (QStringList{"Backends", "Staging"})) << "an open group stays open";

    // Cancelling changes nothing; deleting the group keeps its servers, ungrouped.
    alerts->answer(1);
    sidebar.deleteGroup("Backends");
    EXPECT_EQ(storedGroups().value("Api"), "Backends");
    alerts->answer(0);
    sidebar.deleteGroup("Backends");
    EXPECT_EQ(storedGroups(), (QMap<QString, QString>{{"Web", "-"}, {"Api", "-"}, {"Solo", "-"}}));
    EXPECT_EQ(describe(sidebar.items()).mid(0, 5), (QStringList{"# SFTP Servers", "  Web", "  Api", "  Solo", "+ add"}));

    sidebar.setColorTag(api, QStringLiteral("Blue"));
    EXPECT_EQ(store.connections().at(1).colorTag, std::optional<QString>("Blue"));
    sidebar.setColorTag(api, std::nullopt);
    EXPECT_FALSE(store.connections().at(1).colorTag);
}

// With a real sshd and a real secret service.
class LocationsConnectTest : public SFTPServerTest
{
protected:
    void SetUp() override
    {
        bus = std::make_unique<TestSessionBus>(true);
        if (!bus->isReady())
            GTEST_SKIP() << "no secret service for the test: " << bus->failure().toStdString();
        SFTPServerTest::SetUp();
        alerts = &ScriptedAlertPresenter::installNew();
    }
    void TearDown() override
    {
        if (bus && bus->isReady()) {
            // Servers stay connected: the program closes them as it ends.
            clearStore();
            SFTPServerTest::TearDown();
        }
        bus.reset();
    }

    // A saved password server, with `kept` in the secret store when given, and its sidebar row.
    SFTPConnection save(const std::optional<QString> &kept, const SFTPAuthMethod &method = SFTPAuthMethod::password())
    {
        SFTPConnection connection = connectionFor(method);
        connection.defaultPath = server->scratch();
        SFTPConnectionStore::shared().addConnection(connection, kept);
        saved.append(connection.id);
        return connection;
    }

    std::unique_ptr<TestSessionBus> bus;
    ScriptedAlertPresenter *alerts = nullptr;
    QList<QUuid> saved;
};

TEST_F(LocationsConnectTest, AWrongKeptPasswordAsksAndOnlyThePasswordThatWorkedIsKept)
{
    const SFTPConnection connection = save(QStringLiteral("wrong kept password"));
    LocationsSidebarController sidebar;
    sidebar.view();
    QList<SFTPConnection> opened;
    QObject::connect(&sidebar, &LocationsSidebarController::openSFTPInTabRequested,
                     [&](const SFTPConnection &shown) { opened << shown; });
    const int row = rowOf(sidebar, connection.name);
    ASSERT_GE(row, 0);

    // The kept password fails: the sheet asks; the typed one fails too: one failure, no second sheet.
    alerts->answer(0, QStringLiteral("wrong typed password"));
    sidebar.handleDoubleClick(row);
    ASSERT_TRUE(waitUntil([&] { return alerts->shown().size() == 2; }, 60000));
    EXPECT_EQ(alerts->shown().at(0).title, "Connect to Test server");
    EXPECT_EQ(alerts->shown().at(0).message, QStringLiteral("Enter password for %1@%2:").arg(TestSshServer::userName, server->host()));
    EXPECT_TRUE(alerts->shown().at(0).secureTextField);
    EXPECT_EQ(alerts->shown().at(1).title, "Connection Failed");
    QCoreApplication::processEvents();
    EXPECT_EQ(alerts->shown().size(), 2u);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(SFTPConnectionStore::shared().getPassword(connection.id), std::optional<QString>("wrong kept password"));

    // The right one: the tab opens first, then "Save Password?" keeps exactly what was typed.
    alerts->answer(0, server->password());
    alerts->answer(0); // Save
    sidebar.handleDoubleClick(rowOf(sidebar, connection.name));
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }, 60000));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().id, connection.id);
    ASSERT_EQ(alerts->shown().size(), 4u);
    EXPECT_EQ(alerts->shown().at(3).title, "Save Password?");
    EXPECT_EQ(SFTPConnectionStore::shared().getPassword(connection.id), std::optional<QString>(server->password()));
    EXPECT_EQ(SFTPManager::shared().connectionState(connection.id), SFTPConnectionState::connected());

    // Connected now: a double-click opens at once.
    ASSERT_TRUE(waitUntil([&] { return sidebar.items().at(rowOf(sidebar, connection.name)).state == SFTPConnectionState::connected(); }));
    sidebar.handleDoubleClick(rowOf(sidebar, connection.name));
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(alerts->shown().size(), 4u);
}

TEST_F(LocationsConnectTest, KeyServersUseTheirKeyAndUnknownHostKeysAreAskedAboutFirst)
{
    // A key login asks for nothing.
    const SFTPConnection keyed = save(std::nullopt, SFTPAuthMethod::publicKey(server->keyPath()));
    LocationsSidebarController sidebar;
    sidebar.view();
    QList<QUuid> opened;
    QObject::connect(&sidebar, &LocationsSidebarController::openSFTPInOtherPaneRequested,
                     [&](const SFTPConnection &shown) { opened << shown.id; });
    sidebar.openFromContextMenu(keyed, LocationsSidebarController::OpenTarget::otherPane);
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }, 60000));
    EXPECT_TRUE(alerts->shown().empty());

    // A server whose key is not known yet: the key question comes before anything secret is sent.
    QFile::remove(tempHome.home() + "/.ssh/known_hosts");
    const SFTPConnection fresh = save(server->password());
    alerts->answer(0); // Cancel
    sidebar.openFromContextMenu(fresh, LocationsSidebarController::OpenTarget::otherPane);
    ASSERT_TRUE(waitUntil([&] { return !alerts->shown().empty(); }, 60000));
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts->shown().size(), 1u) << "declining asks for no password and reports nothing more";
    EXPECT_EQ(alerts->shown().front().title, "Unknown Host Key");
    EXPECT_TRUE(alerts->shown().front().message.contains(server->hostKeyFingerprint()));
    EXPECT_FALSE(server->log().contains("Accepted password")) << "no password went out";
    EXPECT_EQ(opened.size(), 1);

    alerts->answer(1); // Accept
    sidebar.openFromContextMenu(fresh, LocationsSidebarController::OpenTarget::otherPane);
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }, 60000));
    EXPECT_EQ(opened.last(), fresh.id);
}

TEST_F(LocationsConnectTest, DeletingAServerRemovesItsKeptPassword)
{
    const SFTPConnection connection = save(QStringLiteral("kept"));
    ASSERT_EQ(SFTPConnectionStore::shared().getPassword(connection.id), std::optional<QString>("kept"));
    LocationsSidebarController sidebar;
    sidebar.view();

    alerts->answer(1); // Cancel
    sidebar.deleteConnection(connection);
    EXPECT_EQ(SFTPConnectionStore::shared().connections().size(), 1);

    alerts->answer(0); // Delete
    sidebar.deleteConnection(connection);
    EXPECT_EQ(alerts->shown().back().message, "Are you sure you want to delete \"Test server\"? This cannot be undone.");
    EXPECT_TRUE(SFTPConnectionStore::shared().connections().isEmpty());
    EXPECT_FALSE(SFTPConnectionStore::shared().getPassword(connection.id));
    EXPECT_EQ(rowOf(sidebar, connection.name), -1);
}

TEST_F(LocationsSidebarTest, CloudFoldersOpenWhereTheUserAsks)
{
    const QString dropbox = tempHome.home() + "/Dropbox";
    ASSERT_TRUE(QDir().mkpath(dropbox));
    // Cloud folders are looked for once and remembered: this one came after.
    SharedServices::renewForCurrentHome();
    LocationsSidebarController sidebar;
    sidebar.view();
    const int row = int(sidebar.items().size()) - 1;
    ASSERT_EQ(sidebar.items().at(row).kind, LocationItem::Kind::cloudStorage);
    EXPECT_EQ(sidebar.items().at(row).location.url, QUrl::fromLocalFile(dropbox));

    QList<std::pair<QString, QUrl>> requests;
    const auto record = [&](const char *where) {
        return [&requests, where](const QUrl &url) { requests.append({QString::fromLatin1(where), url}); };
    };
    QObject::connect(&sidebar, &LocationsSidebarController::locationSelected, record("pane"));
    QObject::connect(&sidebar, &LocationsSidebarController::openInNewTabRequested, record("tab"));
    QObject::connect(&sidebar, &LocationsSidebarController::openInOtherPaneRequested, record("other"));
    sidebar.tableView()->setCurrentRow(row);
    sidebar.handleDoubleClick(row);
    QMenu menu;
    sidebar.buildContextMenu(&menu, row);
    QStringList titles;
    for (QAction *action : menu.actions()) {
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        if (action->text() == "Open in Other Pane" || action->text() == "Open in New Window")
            action->trigger();
    }
    EXPECT_EQ(titles, (QStringList{"Open in New Tab", "Open in Other Pane", "Open in New Window", "-", "Show in File Manager"}));
    const QUrl url = QUrl::fromLocalFile(dropbox);
    EXPECT_EQ(requests, (QList<std::pair<QString, QUrl>>{{"pane", url}, {"pane", url}, {"other", url}}))
        << "selecting and double-clicking open it; a menu item without its callback does nothing";
}
