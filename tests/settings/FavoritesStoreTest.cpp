#include "settings/FavoritesStore.h"

#include "logging/AppLogger.h"
#include "platform/NotificationHub.h"
#include "platform/SettingsStore.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QRegularExpression>

#include <cmath>
#include <memory>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString favoritesKey = QStringLiteral("VelmoraFavorites");
const QString groupsKey = QStringLiteral("VelmoraFavoriteGroups");
const QString workspacesKey = QStringLiteral("VelmoraWorkspaces");

QJsonArray storedArray(const QString &key)
{
    const QString text = SettingsStore::value(key).toString();
    EXPECT_FALSE(text.contains('\n')) << "lists are stored as compact JSON";
    return QJsonDocument::fromJson(text.toUtf8()).array();
}

void storeJson(const QString &key, const QByteArray &json)
{
    SettingsStore::setValue(key, QString::fromUtf8(json));
}

// Counts the posts of "FavoritesDidChange" while alive.
struct ChangeCounter {
    ChangeCounter()
    {
        NotificationHub::shared().observe(QStringLiteral("FavoritesDidChange"), &context,
                                          [this](const NotificationHub::Notification &note) {
                                              ++count;
                                              EXPECT_EQ(note.sender, nullptr);
                                              EXPECT_TRUE(note.userInfo.isEmpty());
                                          });
    }
    int count = 0;
    QObject context;
};

// Builds a store from the current settings and returns what it printed.
// The messages of the warnings in the application log.
QStringList loggedWarnings()
{
    QStringList messages;
    for (const AppLogger::LogEntry &entry : AppLogger::shared().filteredEntries(std::nullopt, AppLogger::Level::Warning))
        messages << entry.message;
    return messages;
}

QString createPrinting(std::unique_ptr<FavoritesStore> *store)
{
    testing::internal::CaptureStdout();
    *store = std::make_unique<FavoritesStore>();
    return QString::fromStdString(testing::internal::GetCapturedStdout());
}

QString favoriteJson(const QString &id, const QString &url, const QString &name, const QString &extra = {})
{
    return QStringLiteral(R"({"id":"%1","urlString":"%2","name":"%3","dateAdded":"2024-03-01T10:00:00Z"%4})")
        .arg(id, url, name, extra);
}

const QString idA = QStringLiteral("11111111-2222-3333-4444-555555555555");
const QString idB = QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");

} // namespace

class FavoritesStoreTest : public TempHomeTest
{
protected:
    QString home() const { return tempHome.home(); }
    QString makeFolder(const QString &name) const
    {
        QDir(home()).mkpath(name);
        return home() + QLatin1Char('/') + name;
    }
};

TEST_F(FavoritesStoreTest, FirstRunAddsTheDefaultFoldersThatExist)
{
    makeFolder("Desktop");
    makeFolder("Documents");
    makeFolder("Pictures"); // no Downloads folder
    ChangeCounter changes;
    std::unique_ptr<FavoritesStore> store;
    EXPECT_EQ(createPrinting(&store), "");

    QList<std::pair<QString, QString>> expected = {{home(), QString::fromLocal8Bit(getpwuid(getuid())->pw_name)},
                                                   {home() + "/Desktop", "Desktop"},
                                                   {home() + "/Documents", "Documents"}};
    if (QFileInfo("/usr/share/applications").isDir())
        expected.append(std::pair<QString, QString>("/usr/share/applications", "Applications"));
    expected.append(std::pair<QString, QString>(home() + "/Pictures", "Pictures"));

    ASSERT_EQ(store->favorites().size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const Favorite &favorite = store->favorites().at(i);
        EXPECT_EQ(favorite.url, QUrl::fromLocalFile(expected.at(i).first)) << i;
        EXPECT_EQ(favorite.name, expected.at(i).second) << i;
        EXPECT_FALSE(favorite.groupId) << i;
    }
    // Once for the empty list, once for each default added.
    EXPECT_EQ(changes.count, 1 + expected.size());
    EXPECT_EQ(storedArray(favoritesKey).size(), expected.size());
    EXPECT_TRUE(store->favoriteGroups().isEmpty());
    EXPECT_TRUE(store->workspaces().isEmpty());
    EXPECT_FALSE(SettingsStore::contains(groupsKey));
    EXPECT_FALSE(SettingsStore::contains(workspacesKey));

    // A second store (a new window) finds the list and adds nothing.
    FavoritesStore second;
    EXPECT_EQ(second.favorites(), store->favorites());
    EXPECT_EQ(changes.count, 1 + expected.size());
}

TEST_F(FavoritesStoreTest, StoredFavoritesAreKeptWhenTheirFoldersAreMissing)
{
    makeFolder("Documents");
    // Every folder on a disk that is not mounted right now.
    storeJson(favoritesKey, ("[" + favoriteJson(idA, "file:///media/offline/Projects", "Projects") + "]").toUtf8());
    ChangeCounter changes;
    {
        FavoritesStore store;
        EXPECT_FALSE(store.hasValidFavorites());
        ASSERT_EQ(store.favorites().size(), 1);
        EXPECT_EQ(store.favorites().at(0).url, QUrl("file:///media/offline/Projects"));
        EXPECT_EQ(changes.count, 0);
        store.addFavorite(QUrl::fromLocalFile(home() + "/Documents"), "Documents");
        EXPECT_TRUE(store.hasValidFavorites());
    }
    FavoritesStore next;
    ASSERT_EQ(next.favorites().size(), 2);
    EXPECT_EQ(next.favorites().at(0).id, QUuid::fromString(idA));
    EXPECT_EQ(next.favorites().at(1).name, "Documents");
}

TEST_F(FavoritesStoreTest, AnEmptiedListStaysEmpty)
{
    makeFolder("Documents");
    storeJson(favoritesKey, "[]");
    ChangeCounter changes;
    FavoritesStore store;
    EXPECT_TRUE(store.favorites().isEmpty());
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ(SettingsStore::value(favoritesKey).toString(), "[]");
}

TEST_F(FavoritesStoreTest, FavoritesAreStoredInTheirRecordForm)
{
    storeJson(favoritesKey, "[]");
    FavoritesStore store;
    const QUuid group = QUuid::createUuid();
    const QString folder = makeFolder("My Folder");
    store.addFavorite(QUrl::fromLocalFile(folder), "Mine");
    store.addFavorite(QUrl::fromLocalFile(folder), "Mine again", group);

    const QJsonArray array = storedArray(favoritesKey);
    ASSERT_EQ(array.size(), 2);
    const QJsonObject first = array.at(0).toObject();
    EXPECT_EQ(first.keys(), (QStringList{"dateAdded", "id", "name", "urlString"}));
    EXPECT_EQ(first["id"].toString(), store.favorites().at(0).id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(first["urlString"].toString(), QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded));
    EXPECT_TRUE(first["urlString"].toString().endsWith("/My%20Folder"));
    EXPECT_TRUE(first["dateAdded"].toString().contains(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")))
        << first["dateAdded"].toString().toStdString();
    const QJsonObject second = array.at(1).toObject();
    EXPECT_EQ(second["groupId"].toString(), group.toString(QUuid::WithoutBraces).toUpper());
    // The same folder twice gives two favourites.
    EXPECT_NE(store.favorites().at(0).id, store.favorites().at(1).id);
}

TEST_F(FavoritesStoreTest, ChangesPostAndUnknownIdsBehaveAsDocumented)
{
    storeJson(favoritesKey, "[]");
    FavoritesStore store;
    store.addFavorite(QUrl::fromLocalFile(makeFolder("A")), "A");
    const QUuid id = store.favorites().at(0).id;
    const QDateTime added = store.favorites().at(0).dateAdded;

    ChangeCounter changes;
    store.renameFavorite(QUuid::createUuid(), "Nobody");
    EXPECT_EQ(changes.count, 0);

    store.renameFavorite(id, "Renamed");
    EXPECT_EQ(changes.count, 1);
    ASSERT_EQ(store.favorites().size(), 1);
    EXPECT_EQ(store.favorites().at(0).name, "Renamed");
    EXPECT_EQ(store.favorites().at(0).id, id);
    EXPECT_EQ(store.favorites().at(0).dateAdded.toSecsSinceEpoch(), added.toSecsSinceEpoch());

    store.removeFavorite(QUuid::createUuid());
    EXPECT_EQ(changes.count, 2);
    EXPECT_EQ(store.favorites().size(), 1);

    store.removeFavorite(id);
    EXPECT_EQ(changes.count, 3);
    EXPECT_TRUE(store.favorites().isEmpty());
    EXPECT_EQ(SettingsStore::value(favoritesKey).toString(), "[]");

    // Groups and workspaces post nothing.
    store.createGroup("Work");
    store.addWorkspace("Layout", WorkspaceState{});
    EXPECT_EQ(changes.count, 3);
}

TEST_F(FavoritesStoreTest, GroupsAndWorkspacesRoundTrip)
{
    storeJson(favoritesKey, "[]");
    WorkspaceState state;
    state.leftPaneDirectory = QUrl::fromLocalFile("/tmp/left");
    state.rightPaneDirectory = QUrl::fromLocalFile("/tmp/right dir");
    state.rightPaneTabs = QList<QUrl>{QUrl::fromLocalFile("/tmp/a"), QUrl::fromLocalFile("/tmp/b")};
    state.windowFrame = QRectF(10.5, -20, 1280.25, 800);
    state.splitViewPosition = 640.125;

    WorkspaceState emptyTabs = state;
    emptyTabs.leftPaneTabs = QList<QUrl>{};
    emptyTabs.rightPaneTabs.reset();

    FavoritesStore store;
    store.createGroup("Work");
    store.createGroup("Play");
    store.addWorkspace("Coding", state);
    store.addWorkspace("Empty tabs", emptyTabs);

    const QJsonObject storedState = storedArray(workspacesKey).at(0).toObject()["state"].toObject();
    EXPECT_FALSE(storedState.contains("leftPaneTabs"));
    EXPECT_EQ(storedState["windowFrame"].toObject(),
              (QJsonObject{{"x", 10.5}, {"y", -20}, {"width", 1280.25}, {"height", 800}}));
    EXPECT_EQ(storedState["splitViewPosition"].toDouble(), 640.125);

    FavoritesStore loaded;
    ASSERT_EQ(loaded.favoriteGroups().size(), 2);
    ASSERT_EQ(loaded.workspaces().size(), 2);
    for (qsizetype i = 0; i < 2; ++i) {
        const FavoriteGroup &group = loaded.favoriteGroups().at(i);
        EXPECT_EQ(group.id, store.favoriteGroups().at(i).id);
        EXPECT_EQ(group.name, store.favoriteGroups().at(i).name);
        EXPECT_EQ(group.dateCreated.toSecsSinceEpoch(), store.favoriteGroups().at(i).dateCreated.toSecsSinceEpoch());
        const Workspace &workspace = loaded.workspaces().at(i);
        EXPECT_EQ(workspace.id, store.workspaces().at(i).id);
        EXPECT_EQ(workspace.name, store.workspaces().at(i).name);
        EXPECT_EQ(workspace.state, store.workspaces().at(i).state) << i;
        EXPECT_EQ(workspace.dateCreated, workspace.dateModified);
    }
    EXPECT_EQ(loaded.workspaces().at(1).state.leftPaneTabs, QList<QUrl>{});
    EXPECT_FALSE(loaded.workspaces().at(1).state.rightPaneTabs);
}

TEST_F(FavoritesStoreTest, StoredValuesThatDoNotParseAreRepaired)
{
    const QString groupId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    storeJson(favoritesKey, ("[" + favoriteJson("not-a-uuid", "file:///tmp", "BadId") + ","
                             + favoriteJson(idA, "", "BadUrl", R"(,"groupId":"nope")") + ","
                             + favoriteJson(idB, "file:///tmp", "Grouped", QStringLiteral(R"(,"groupId":"%1","extra":1)").arg(groupId))
                             + "]")
                                .toUtf8());
    storeJson(workspacesKey, QStringLiteral(R"([{"id":"%1","name":"W","dateCreated":"2024-03-01T10:00:00Z",
        "dateModified":"2024-03-02T10:00:00Z","state":{"leftPaneDirectory":"file:///l","rightPaneDirectory":"file:///r",
        "leftPaneTabs":["file:///bad path","file:///ok"],"rightPaneTabs":null,
        "windowFrame":{"x":1,"y":2,"width":3,"height":4},"splitViewPosition":5}}])")
                                 .arg(idA)
                                 .toUtf8());
    std::unique_ptr<FavoritesStore> store;
    EXPECT_EQ(createPrinting(&store), "");

    ASSERT_EQ(store->favorites().size(), 3);
    const QUuid repairedId = store->favorites().at(0).id;
    EXPECT_FALSE(repairedId.isNull());
    EXPECT_EQ(store->favorites().at(1).url, QUrl::fromLocalFile("/"));
    EXPECT_FALSE(store->favorites().at(1).groupId);
    EXPECT_EQ(store->favorites().at(2).groupId, QUuid::fromString(groupId)); // names no stored group
    EXPECT_TRUE(store->hasValidFavorites()); // the root folder exists

    ASSERT_EQ(store->workspaces().size(), 1);
    EXPECT_EQ(store->workspaces().at(0).state.leftPaneTabs, QList<QUrl>{QUrl("file:///ok")});
    EXPECT_FALSE(store->workspaces().at(0).state.rightPaneTabs);
    EXPECT_EQ(store->workspaces().at(0).state.windowFrame, QRectF(1, 2, 3, 4));

    // The repaired id is stored, so it still finds the favourite after a reload.
    FavoritesStore other;
    EXPECT_EQ(other.favorites().at(0).id, repairedId);
    other.renameFavorite(repairedId, "Fixed");
    EXPECT_EQ(store->favorites().at(0).name, "Fixed");
}

TEST_F(FavoritesStoreTest, AnUnreadableElementLosesOnlyItself)
{
    struct Case {
        const char *what;
        QString element;
    };
    const QList<Case> cases = {
        {"missing dateAdded", QStringLiteral(R"({"id":"%1","urlString":"file:///x","name":"Bad"})").arg(idB)},
        {"name of the wrong type", QStringLiteral(R"({"id":"%1","urlString":"file:///x","name":7,"dateAdded":"2024-03-01T10:00:00Z"})").arg(idB)},
        {"null id", QStringLiteral(R"({"id":null,"urlString":"file:///x","name":"Bad","dateAdded":"2024-03-01T10:00:00Z"})")},
        {"date that is not ISO 8601", QStringLiteral(R"({"id":"%1","urlString":"file:///x","name":"Bad","dateAdded":"yesterday"})").arg(idB)},
        {"not an object", QStringLiteral(R"("just text")")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        storeJson(favoritesKey, ("[" + favoriteJson(idA, "file:///kept", "Kept") + "," + c.element + ","
                                 + favoriteJson(idA.toLower().replace('1', '9'), "file:///also", "Also kept") + "]")
                                    .toUtf8());
        std::unique_ptr<FavoritesStore> store;
        const QString printed = createPrinting(&store);
        EXPECT_TRUE(printed.startsWith("Failed to load favorites: ")) << printed.toStdString();
        EXPECT_TRUE(printed.contains("element 1")) << printed.toStdString();
        EXPECT_EQ(printed.count('\n'), 1);
        ASSERT_EQ(store->favorites().size(), 2);
        EXPECT_EQ(store->favorites().at(0).name, "Kept");
        EXPECT_EQ(store->favorites().at(1).name, "Also kept");
        // The cleaned list was written back: the next store reads it without complaint.
        EXPECT_EQ(storedArray(favoritesKey).size(), 2);
        std::unique_ptr<FavoritesStore> next;
        EXPECT_EQ(createPrinting(&next), "");
        EXPECT_EQ(next->favorites(), store->favorites());
    }

    // Groups and workspaces follow the same rule with their own lines.
    storeJson(groupsKey, QStringLiteral(R"([{"id":"%1","name":"G","dateCreated":"2024-03-01T10:00:00Z"},{"id":"%2"}])")
                             .arg(idA, idB)
                             .toUtf8());
    storeJson(workspacesKey, QStringLiteral(R"([{"id":"%1","name":"W","dateCreated":"2024-03-01T10:00:00Z","dateModified":"2024-03-01T10:00:00Z","state":{"leftPaneDirectory":"file:///l"}}])")
                                 .arg(idA)
                                 .toUtf8());
    std::unique_ptr<FavoritesStore> store;
    const QString printed = createPrinting(&store);
    EXPECT_TRUE(printed.contains("Failed to load favorite groups: element 1")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Failed to load workspaces: element 0")) << printed.toStdString();
    ASSERT_EQ(store->favoriteGroups().size(), 1);
    EXPECT_EQ(store->favoriteGroups().at(0).name, "G");
    EXPECT_TRUE(store->workspaces().isEmpty());
    // The log has each problem too, with what was kept.
    const QStringList logged = loggedWarnings();
    EXPECT_TRUE(logged.contains(QRegularExpression(
        R"(^Failed to load favorite groups: element 1: .* \(kept 1 of 2 records; the others are dropped from the stored list\)$)")))
        << logged.join('\n').toStdString();
    EXPECT_TRUE(logged.contains(QRegularExpression(R"(^Failed to load workspaces: element 0: .* \(kept 0 of 1 records; .*)")))
        << logged.join('\n').toStdString();
    EXPECT_EQ(storedArray(groupsKey).size(), 1);
    EXPECT_EQ(SettingsStore::value(workspacesKey).toString(), "[]");
}

TEST_F(FavoritesStoreTest, AValueThatIsNotAListIsLeftStoredAndNoDefaultsReplaceIt)
{
    makeFolder("Documents");
    storeJson(favoritesKey, "{not json");
    ChangeCounter changes;
    std::unique_ptr<FavoritesStore> store;
    const QString printed = createPrinting(&store);
    EXPECT_TRUE(printed.startsWith("Failed to load favorites: The data is not valid JSON")) << printed.toStdString();
    EXPECT_TRUE(loggedWarnings().contains(printed.trimmed() + " (none loaded; the stored value is left as it was)"))
        << loggedWarnings().join('\n').toStdString();
    EXPECT_TRUE(store->favorites().isEmpty());
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ(SettingsStore::value(favoritesKey).toString(), "{not json");
}

TEST_F(FavoritesStoreTest, TwoStoresStayInStep)
{
    storeJson(favoritesKey, "[]");
    FavoritesStore window;
    FavoritesStore menu;

    window.addFavorite(QUrl::fromLocalFile(makeFolder("A")), "A");
    // The other store learns of the change through the notification.
    ASSERT_EQ(menu.favorites().size(), 1);
    menu.addFavorite(QUrl::fromLocalFile(makeFolder("B")), "B");
    ASSERT_EQ(window.favorites().size(), 2);
    window.renameFavorite(menu.favorites().at(1).id, "B renamed");
    EXPECT_EQ(menu.favorites().at(1).name, "B renamed");
    menu.removeFavorite(window.favorites().at(0).id);

    FavoritesStore fresh;
    ASSERT_EQ(fresh.favorites().size(), 1);
    EXPECT_EQ(fresh.favorites().at(0).name, "B renamed");
    EXPECT_EQ(window.favorites(), fresh.favorites());

    // Groups and workspaces post nothing, yet neither store's save drops the other's.
    window.createGroup("From window");
    menu.createGroup("From menu");
    window.addWorkspace("Window layout", WorkspaceState{});
    menu.addWorkspace("Menu layout", WorkspaceState{});
    FavoritesStore again;
    ASSERT_EQ(again.favoriteGroups().size(), 2);
    EXPECT_EQ(again.favoriteGroups().at(0).name, "From window");
    EXPECT_EQ(again.favoriteGroups().at(1).name, "From menu");
    ASSERT_EQ(again.workspaces().size(), 2);
    EXPECT_EQ(again.workspaces().at(1).name, "Menu layout");
}

TEST_F(FavoritesStoreTest, AValueJsonCannotHoldIsNotSaved)
{
    storeJson(favoritesKey, "[]");
    FavoritesStore store;
    store.addWorkspace("Good", WorkspaceState{});
    const QString before = SettingsStore::value(workspacesKey).toString();

    WorkspaceState broken;
    broken.splitViewPosition = std::nan("");
    testing::internal::CaptureStdout();
    store.addWorkspace("Broken", broken);
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(printed.startsWith("Failed to save workspaces: ")) << printed.toStdString();
    EXPECT_EQ(store.workspaces().size(), 2); // the change stays in memory
    EXPECT_EQ(SettingsStore::value(workspacesKey).toString(), before);
}
