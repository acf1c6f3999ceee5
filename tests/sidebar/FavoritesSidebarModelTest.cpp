#include "platform/NativePath.h"
#include "platform/SettingsStore.h"
#include "settings/FavoritesStore.h"
#include "sidebar/FavoritesSidebarModel.h"
#include "support/TempHome.h"

#include "sidebar/SidebarTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include <sys/xattr.h>

#include <sys/stat.h>

namespace {

class SidebarModelTest : public TempHomeTest
{
protected:
    QString folder(const QString &name)
    {
        const QString path = tempHome.home() + QStringLiteral("/visits/") + name;
        QDir().mkpath(path);
        return path;
    }

    static void storeRecent(const QList<QPair<QString, double>> &entries)
    {
        QJsonArray array;
        for (const auto &[url, timestamp] : entries)
            array.append(QJsonObject{{"url", url}, {"timestamp", timestamp}});
        SettingsStore::setValue(FavoritesSidebarModel::recentLocationsKey,
                                QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
    }

    static QStringList paths(const FavoritesSidebarModel &model)
    {
        QStringList result;
        for (const RecentLocation &recent : model.recentLocations())
            result.append(recent.url.toLocalFile());
        return result;
    }

    static QStringList storedExpansion()
    {
        const QVariant stored = SettingsStore::value(FavoritesSidebarModel::expandedSectionsKey);
        EXPECT_EQ(stored.typeId(), QMetaType::QStringList);
        QStringList result = stored.toStringList();
        std::sort(result.begin(), result.end());
        return result;
    }

    std::unique_ptr<FavoritesStore> storage = makeEmptyStore();
    FavoritesStore &store = *storage;
};

TEST_F(SidebarModelTest, StoredRecentFoldersAreCappedDeduplicatedAndCheckedOnLoad)
{
    QList<QPair<QString, double>> stored;
    for (int i = 0; i < 15; ++i)
        stored.append({QUrl::fromLocalFile(folder(QStringLiteral("f%1").arg(i))).toString(), 1000.0 + i});
    // Within the first ten: a folder that has gone, and a second spelling of f0.
    stored[3].first = QUrl::fromLocalFile(tempHome.home() + QStringLiteral("/visits/gone")).toString();
    stored[5].first = QUrl::fromLocalFile(tempHome.home() + QStringLiteral("/visits/./f0")).toString();
    stored[7] = {QStringLiteral("not a url at all \x01"), 1.0};
    // A spelling of f9 through a folder that has gone: dropped, and it does not hide f9 itself.
    stored[8].first = QUrl::fromLocalFile(tempHome.home() + QStringLiteral("/visits/gone/../f9")).toString();
    storeRecent(stored);

    FavoritesSidebarModel model(store);
    model.loadRecentLocations();
    // Entries after the tenth are never considered, even when earlier ones were dropped.
    QStringList expected;
    for (int i : {0, 1, 2, 4, 6, 9})
        expected.append(tempHome.home() + QStringLiteral("/visits/f%1").arg(i));
    EXPECT_EQ(paths(model), expected);
    EXPECT_EQ(model.recentLocations().first().name, QStringLiteral("f0"));
    EXPECT_EQ(model.recentLocations().first().lastVisited.toSecsSinceEpoch(), 1000);
}

TEST_F(SidebarModelTest, AddingMovesToFrontAndKeepsTheNewestTen)
{
    FavoritesSidebarModel model(store);
    for (int i = 0; i < 10; ++i)
        model.addRecentLocation(QUrl::fromLocalFile(folder(QStringLiteral("f%1").arg(i))));
    model.addRecentLocation(QUrl::fromLocalFile(folder(QStringLiteral("f3") + QStringLiteral("/."))));
    EXPECT_EQ(paths(model).first(), folder(QStringLiteral("f3")) + QStringLiteral("/."));
    EXPECT_EQ(paths(model).size(), 10);
    const QStringList listed = paths(model);
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const QString &path) { return path.contains(QStringLiteral("/f3")); }),
              1);

    model.addRecentLocation(QUrl::fromLocalFile(folder(QStringLiteral("f10"))));
    EXPECT_EQ(paths(model).size(), 10);
    EXPECT_FALSE(paths(model).contains(folder(QStringLiteral("f0"))));

    // What was stored is what a new window reads.
    FavoritesSidebarModel reread(store);
    reread.loadRecentLocations();
    EXPECT_EQ(paths(reread), paths(model));
}

TEST_F(SidebarModelTest, TwoWindowsAddingInTurnKeepEachOthersFolders)
{
    FavoritesSidebarModel first(store);
    FavoritesSidebarModel second(store);
    first.loadRecentLocations();
    second.loadRecentLocations();
    first.addRecentLocation(QUrl::fromLocalFile(folder(QStringLiteral("a"))));
    second.addRecentLocation(QUrl::fromLocalFile(folder(QStringLiteral("b"))));
    first.addRecentLocation(QUrl::fromLocalFile(folder(QStringLiteral("c"))));
    second.removeRecentLocation(QUrl::fromLocalFile(folder(QStringLiteral("nothing-here"))));

    FavoritesSidebarModel reread(store);
    reread.loadRecentLocations();
    EXPECT_EQ(paths(reread), (QStringList{folder("c"), folder("b"), folder("a")}));
    EXPECT_EQ(paths(second), paths(reread));
}

TEST_F(SidebarModelTest, FirstAdditionExtendsTheStoredHistory)
{
    storeRecent({{QUrl::fromLocalFile(folder(QStringLiteral("old"))).toString(), 5.0}});
    FavoritesSidebarModel model(store); // never loaded: the Files tab was not shown
    model.addRecentLocation(QUrl::fromLocalFile(folder(QStringLiteral("new"))));
    EXPECT_EQ(paths(model), (QStringList{folder("new"), folder("old")}));
}

TEST_F(SidebarModelTest, RemovingDropsEverySpellingOfTheFolder)
{
    FavoritesSidebarModel model(store);
    model.addRecentLocation(QUrl::fromLocalFile(folder(QStringLiteral("a"))));
    model.addRecentLocation(QUrl::fromLocalFile(folder(QStringLiteral("b"))));
    model.removeRecentLocation(QUrl::fromLocalFile(folder(QStringLiteral("x")) + QStringLiteral("/../a")));
    EXPECT_EQ(paths(model), (QStringList{folder("b")}));
}

// A folder whose name is not UTF-8 and its look-alike are two recent folders, each shown as the
// panes show it, and both are still there after a reload.
TEST_F(SidebarModelTest, FoldersWhoseNamesAreNotUtf8AreKeptApart)
{
    const QByteArray base = QFile::encodeName(folder(QStringLiteral("bytes")));
    const QByteArray odd = base + "/dir\xff";
    const QByteArray alike = base + "/dir\xef\xbf\xbd";
    ASSERT_EQ(::mkdir(odd.constData(), 0777), 0);
    ASSERT_EQ(::mkdir(alike.constData(), 0777), 0);
    {
        FavoritesSidebarModel model(store);
        model.addRecentLocation(NativePath::toUrl(odd));
        model.addRecentLocation(NativePath::toUrl(alike));
    }
    FavoritesSidebarModel reloaded(store);
    reloaded.loadRecentLocations();
    QStringList names;
    QList<QByteArray> paths;
    for (const RecentLocation &recent : reloaded.recentLocations()) {
        names << recent.name;
        paths << NativePath::fromUrl(recent.url);
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("dir\uFFFD"), QStringLiteral("dir\\xFF")}));
    EXPECT_EQ(paths, (QList<QByteArray>{alike, odd}));
    ::rmdir(odd.constData());
}

TEST_F(SidebarModelTest, ExpansionSetting)
{
    const QSet<SectionType> all(SectionTypes::allCases().begin(), SectionTypes::allCases().end());
    struct Case {
        const char *name;
        std::optional<QVariant> stored;
        QSet<SectionType> expected;
    } cases[] = {
        {"absent", std::nullopt, all},
        {"array", QStringList{"Tags", "Nonsense", "tags", "Devices"}, {SectionType::tags, SectionType::devices}},
        {"empty array", QStringList{}, {}},
        // INI's forms of a one-element and an empty array.
        {"one name", QStringLiteral("Devices"), {SectionType::devices}},
        {"invalid", QVariant(), {}},
        {"not strings", 7, all},
        // The JSON text older versions wrote.
        {"old empty array", QStringLiteral("[]"), {}},
        {"old array, unknown name dropped", QStringLiteral(R"(["Tags","Nonsense","tags"])"), {SectionType::tags}},
        {"old array of numbers", QStringLiteral("[1,2]"), all},
        {"broken JSON", QStringLiteral("[\"Tags\""), all},
    };
    for (const Case &c : cases) {
        if (c.stored)
            SettingsStore::setValue(FavoritesSidebarModel::expandedSectionsKey, *c.stored);
        else
            SettingsStore::remove(FavoritesSidebarModel::expandedSectionsKey);
        FavoritesSidebarModel model(store);
        EXPECT_EQ(model.expandedSections(), c.expected) << c.name;
    }

    SettingsStore::setValue(FavoritesSidebarModel::expandedSectionsKey, QStringLiteral(R"(["Tags","Nonsense"])"));
    FavoritesSidebarModel model(store);
    model.toggleSection(SectionType::favorites);
    EXPECT_EQ(storedExpansion(), (QStringList{"Favorites", "Tags"}));

    SettingsStore::remove(FavoritesSidebarModel::expandedSectionsKey);
    FavoritesSidebarModel fresh(store);
    fresh.toggleSection(SectionType::devices);
    EXPECT_EQ(storedExpansion(), (QStringList{"Cloud Storage", "Favorites", "Network", "Recent Folders", "Tags"}));
    EXPECT_EQ(FavoritesSidebarModel(store).expandedSections().contains(SectionType::devices), false);
}

TEST_F(SidebarModelTest, RowsShowOnlyGroupsWithDataAndCollapsedGroupsShowOnlyTheirHeader)
{
    FavoritesSidebarModel model(store);
    model.rebuildItems();
    EXPECT_TRUE(model.items().isEmpty());

    MountedVolume disk;
    disk.url = QUrl::fromLocalFile(QStringLiteral("/"));
    disk.name = QStringLiteral("disk");
    model.setMountedVolumes({disk});
    model.setFileTagNames({QStringLiteral("Work")});
    store.addFavorite(QUrl::fromLocalFile(folder(QStringLiteral("fav"))), QStringLiteral("Fav"));
    model.toggleSection(SectionType::tags);
    model.rebuildItems();

    QList<SidebarItem::Kind> kinds;
    for (const SidebarItem &item : model.items())
        kinds.append(item.kind());
    using K = SidebarItem::Kind;
    EXPECT_EQ(kinds, (QList<K>{K::sectionHeader, K::device, K::sectionHeader, K::sectionHeader, K::favorite}));
    EXPECT_EQ(*model.items()[2].section(), SectionType::tags);
}

TEST_F(SidebarModelTest, TagNames)
{
    struct Case {
        const char *name;
        QStringList names;
        QStringList expected;
        int colourless; // how many tags have no colour
    } cases[] = {
        {"trimmed, no colour", {QStringLiteral(" \tProject \t")}, {"Project"}, 1},
        {"grey in capitals", {QStringLiteral("GREY")}, {"GREY"}, 0},
        {"blank names give the defaults", {QStringLiteral("  "), QString()},
         {"Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray"}, 0},
        {"none give the defaults", {}, {"Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray"}, 0},
    };
    for (const Case &c : cases) {
        FavoritesSidebarModel model(store);
        model.setFileTagNames(c.names);
        QStringList names;
        int colourless = 0;
        for (const FileTag &tag : model.fileTags()) {
            names.append(tag.name);
            colourless += tag.color ? 0 : 1;
        }
        EXPECT_EQ(names, c.expected) << c.name;
        EXPECT_EQ(colourless, c.colourless) << c.name;
    }
    EXPECT_EQ(FavoritesSidebarModel::tagColor(QStringLiteral("GREY")), FavoritesSidebarModel::tagColor(QStringLiteral("gray")));
}

TEST_F(SidebarModelTest, TagsAreReadFromTheHomeFoldersEntries)
{
    const QString home = tempHome.home() + QStringLiteral("/project");
    QDir().mkpath(home);
    const QByteArray value = "Work,Blue";
    if (::setxattr(QFile::encodeName(home).constData(), "user.xdg.tags", value.constData(), size_t(value.size()), 0) != 0)
        GTEST_SKIP() << "this file system does not take user extended attributes";
    FavoritesSidebarModel model(store);
    model.setFileTagNames(FavoritesSidebarModel::readFileTagNames());
    QStringList names;
    for (const FileTag &tag : model.fileTags())
        names.append(tag.name);
    EXPECT_EQ(names, (QStringList{"Work", "Blue"}));
}

TEST_F(SidebarModelTest, VolumesSortRootFirstThenNaturally)
{
    QList<MountedVolume> volumes;
    for (const char *name : {"disk10", "Backup", "disk2", "/", "apps"}) {
        MountedVolume volume;
        volume.name = QString::fromLatin1(name) == QLatin1String("/") ? QStringLiteral("zz root") : QString::fromLatin1(name);
        volume.url = QUrl::fromLocalFile(QString::fromLatin1(name) == QLatin1String("/") ? QStringLiteral("/")
                                                                                         : QStringLiteral("/media/") + name);
        volumes.append(volume);
    }
    FavoritesSidebarModel::sortVolumes(volumes);
    QStringList names;
    for (const MountedVolume &volume : volumes)
        names.append(volume.name);
    EXPECT_EQ(names, (QStringList{"zz root", "apps", "Backup", "disk2", "disk10"}));
}

TEST_F(SidebarModelTest, UsageRatioAndColour)
{
    struct Case {
        qint64 total;
        qint64 free;
        double ratio;
        QColor colour;
    } cases[] = {
        {0, 0, 0.0, QColor(0x00, 0x7A, 0xFF)},
        {100, 5, 0.95, QColor(0xFF, 0x3B, 0x30)},
        {100, 10, 0.90, QColor(0xFF, 0x95, 0x00)},
        {100, 20, 0.80, QColor(0xFF, 0x95, 0x00)},
        {100, 25, 0.75, QColor(0x00, 0x7A, 0xFF)},
        {100, 200, 0.0, QColor(0x00, 0x7A, 0xFF)},
    };
    for (const Case &c : cases) {
        MountedVolume volume;
        volume.totalSize = c.total;
        volume.freeSize = c.free;
        const double ratio = FavoritesSidebarModel::usedRatio(volume);
        EXPECT_NEAR(ratio, c.ratio, 1e-9) << c.total << " " << c.free;
        EXPECT_EQ(FavoritesSidebarModel::usageColor(ratio), c.colour) << c.total << " " << c.free;
    }
    MountedVolume volume;
    volume.totalSize = 2'000'000'000;
    volume.freeSize = 500'000'000;
    EXPECT_EQ(FavoritesSidebarModel::freeSpaceText(volume), QStringLiteral("500.0 MB free of 2.0 GB"));
}

} // namespace
