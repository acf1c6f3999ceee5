#include "settings/PreferencesManager.h"

#include "platform/NotificationHub.h"
#include "platform/SettingsStore.h"
#include "support/TempHome.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>

#include <functional>

namespace {

using Manager = PreferencesManager;

QJsonObject storedObject(const QString &key)
{
    const QString text = SettingsStore::value(key).toString();
    EXPECT_FALSE(text.contains('\n')) << "maps are stored as compact JSON";
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

void storeJson(const QString &key, const QByteArray &json)
{
    SettingsStore::setValue(key, QString::fromUtf8(json));
}

// Builds a fresh manager from the current settings and returns what it printed.
QString loadPrinting(std::unique_ptr<Manager> *manager)
{
    testing::internal::CaptureStdout();
    *manager = std::make_unique<Manager>();
    return QString::fromStdString(testing::internal::GetCapturedStdout());
}

// Records every post of one notification name while alive.
struct Posts {
    explicit Posts(const QString &name)
    {
        NotificationHub::shared().observe(name, &context, [this](const NotificationHub::Notification &n) {
            infos << n.userInfo;
            senders << n.sender;
        });
    }
    QList<QVariantMap> infos;
    QList<const void *> senders;
    QObject context; // last: ends the observation before the lists go
};

} // namespace

class PreferencesManagerTest : public TempHomeTest
{
};

TEST_F(PreferencesManagerTest, FirstRunHasTheDefaults)
{
    std::unique_ptr<Manager> prefs;
    EXPECT_EQ(loadPrinting(&prefs), "");
    EXPECT_TRUE(prefs->showToolbar());
    EXPECT_TRUE(prefs->showStatusBar());
    EXPECT_TRUE(prefs->showSidebar());
    EXPECT_TRUE(prefs->showDualPane());
    EXPECT_FALSE(prefs->showPreviewPane());
    EXPECT_EQ(prefs->previewPaneWidth(), 300.0);
    EXPECT_FALSE(prefs->horizontalPanes());
    EXPECT_FALSE(prefs->mixFoldersAndFiles());
    EXPECT_FALSE(prefs->defaultShowHiddenFiles());
    EXPECT_TRUE(prefs->sortPreferences().isEmpty());
    EXPECT_TRUE(prefs->groupingPreferences().isEmpty());
    EXPECT_TRUE(prefs->showHiddenFilesPreferences().isEmpty());
    EXPECT_TRUE(prefs->recentRepositoryURLs().isEmpty());

    EXPECT_FALSE(prefs->sortDescriptor("/home/user"));
    EXPECT_EQ(prefs->groupBy("/home/user"), GroupBy::none);
    EXPECT_FALSE(prefs->showHiddenFiles("/home/user"));
}

TEST_F(PreferencesManagerTest, EverySwitchIsStoredAsABooleanAndAnnounced)
{
    const struct {
        QString key;
        QString notification;
        QString userInfoKey;
        bool defaultValue;
        std::function<void(Manager &, bool)> set;
        std::function<bool(const Manager &)> get;
    } cases[] = {
        {"Velmora.MixFoldersAndFiles", "MixFoldersAndFilesChanged", "mixFoldersAndFiles", false,
         &Manager::setMixFoldersAndFiles, &Manager::mixFoldersAndFiles},
        {"Velmora.ShowToolbar", "ShowToolbarChanged", "showToolbar", true, &Manager::setShowToolbar,
         &Manager::showToolbar},
        {"Velmora.ShowStatusBar", "ShowStatusBarChanged", "showStatusBar", true, &Manager::setShowStatusBar,
         &Manager::showStatusBar},
        {"Velmora.ShowSidebar", "ShowSidebarChanged", "showSidebar", true, &Manager::setShowSidebar,
         &Manager::showSidebar},
        {"Velmora.ShowPreviewPane", "ShowPreviewPaneChanged", "showPreviewPane", false, &Manager::setShowPreviewPane,
         &Manager::showPreviewPane},
        {"Velmora.ShowDualPane", "ShowDualPaneChanged", "showDualPane", true, &Manager::setShowDualPane,
         &Manager::showDualPane},
        {"Velmora.HorizontalPanes", "HorizontalPanesChanged", "horizontalPanes", false, &Manager::setHorizontalPanes,
         &Manager::horizontalPanes},
    };
    Manager prefs;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        Posts posts(c.notification);
        const bool flipped = !c.defaultValue;

        c.set(prefs, flipped);
        EXPECT_EQ(c.get(prefs), flipped);
        const QVariant stored = SettingsStore::value(c.key);
        EXPECT_EQ(stored.toString(), flipped ? "true" : "false");
        {
            Manager reloaded;
            EXPECT_EQ(c.get(reloaded), flipped);
        }

        // The same value again still writes and posts.
        c.set(prefs, flipped);
        ASSERT_EQ(posts.infos.size(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(posts.infos[i], (QVariantMap{{c.userInfoKey, flipped}}));
            EXPECT_EQ(posts.senders[i], nullptr);
        }

        // An absent key reads as the default again.
        SettingsStore::remove(c.key);
        Manager afterRemoval;
        EXPECT_EQ(c.get(afterRemoval), c.defaultValue);
    }
}

TEST_F(PreferencesManagerTest, ReadsTheHiddenFileDefaultAndPreviewWidth)
{
    SettingsStore::setValue("Velmora.ShowHiddenFiles", true);
    SettingsStore::setValue("Velmora.PreviewPaneWidth", 412.5);
    Manager prefs;
    EXPECT_TRUE(prefs.defaultShowHiddenFiles());
    EXPECT_TRUE(prefs.showHiddenFiles("/any/folder"));
    EXPECT_EQ(prefs.previewPaneWidth(), 412.5);
}

TEST_F(PreferencesManagerTest, FolderMapsRoundTripAsCompactJson)
{
    {
        Manager prefs;
        prefs.setSortDescriptor("/data/photos/", {SortCriterion::dateModified, SortOrder::descending, false,
                                                  SortCriterion::name});
        prefs.setSortDescriptor("/data/music", {SortCriterion::size, SortOrder::ascending, true, std::nullopt});
        prefs.setGroupBy("/data/photos", GroupBy::added);
        prefs.setGroupBy("/", GroupBy::kind);
        prefs.setShowHiddenFiles("/data/photos", true);
        prefs.setShowHiddenFiles("/data/music", false);
    }

    const QJsonObject sorts = storedObject("Velmora.SortPreferences");
    EXPECT_EQ(sorts.keys(), (QStringList{"/data/music", "/data/photos"}));
    EXPECT_EQ(sorts["/data/photos"].toObject(),
              (QJsonObject{{"criterion", "dateModified"}, {"order", "descending"}, {"foldersFirst", false},
                           {"secondaryCriterion", "name"}}));
    EXPECT_EQ(sorts["/data/music"].toObject(),
              (QJsonObject{{"criterion", "size"}, {"order", "ascending"}, {"foldersFirst", true}}));
    EXPECT_EQ(storedObject("Velmora.GroupingPreferences"), (QJsonObject{{"/data/photos", "added"}, {"/", "kind"}}));
    EXPECT_EQ(storedObject("Velmora.ShowHiddenFilesPreferences"),
              (QJsonObject{{"/data/photos", true}, {"/data/music", false}}));

    std::unique_ptr<Manager> prefs;
    EXPECT_EQ(loadPrinting(&prefs), "");
    const auto photos = prefs->sortDescriptor("/data/photos");
    ASSERT_TRUE(photos);
    EXPECT_EQ(photos->criterion, SortCriterion::dateModified);
    EXPECT_EQ(photos->order, SortOrder::descending);
    EXPECT_FALSE(photos->foldersFirst);
    EXPECT_EQ(photos->secondaryCriterion, SortCriterion::name);
    const auto music = prefs->sortDescriptor("/data/music/");
    ASSERT_TRUE(music);
    EXPECT_EQ(music->criterion, SortCriterion::size);
    EXPECT_FALSE(music->secondaryCriterion);
    EXPECT_EQ(prefs->groupBy("/data/photos"), GroupBy::added);
    EXPECT_EQ(prefs->groupBy("/"), GroupBy::kind);
    EXPECT_EQ(prefs->groupBy("/data/music"), GroupBy::none);
    EXPECT_TRUE(prefs->showHiddenFiles("/data/photos"));
    EXPECT_FALSE(prefs->showHiddenFiles("/data/music"));
}

// One bad entry costs only that entry: the rest survive and the cleaned map is written back.
TEST_F(PreferencesManagerTest, ABadEntryIsDroppedAloneAndTheCleanedMapStored)
{
    const struct {
        QString key;
        QByteArray json;
        QString line;
        QString reason;
        std::function<QStringList(const Manager &)> folders;
    } cases[] = {
        {"Velmora.SortPreferences",
         R"({"/good":{"criterion":"size","order":"descending","foldersFirst":true},)"
         R"("/bad":{"criterion":"name","order":"up","foldersFirst":true}})",
         "Failed to load sort preferences: ", "Invalid SortOrder value: up",
         [](const Manager &m) { return m.sortPreferences().keys(); }},
        {"Velmora.SortPreferences",
         R"({"/good":{"criterion":"kind","order":"ascending","foldersFirst":false,"colour":"red"},)"
         R"("/bad":{"criterion":"date","order":"ascending","foldersFirst":true}})",
         "Failed to load sort preferences: ", "Invalid SortCriterion value: date",
         [](const Manager &m) { return m.sortPreferences().keys(); }},
        {"Velmora.SortPreferences",
         R"({"/good":{"criterion":"name","order":"ascending","foldersFirst":true,"secondaryCriterion":null},)"
         R"("/bad":{"criterion":"name","order":"ascending"}})",
         "Failed to load sort preferences: ", "foldersFirst",
         [](const Manager &m) { return m.sortPreferences().keys(); }},
        {"Velmora.GroupingPreferences", R"({"/good":"kind","/bad":"date"})",
         "Failed to load grouping preferences: ", "date",
         [](const Manager &m) { return m.groupingPreferences().keys(); }},
        {"Velmora.ShowHiddenFilesPreferences", R"({"/good":true,"/bad":"yes"})",
         "Failed to load show hidden files preferences: ", "Boolean",
         [](const Manager &m) { return m.showHiddenFilesPreferences().keys(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        storeJson(c.key, c.json);

        std::unique_ptr<Manager> prefs;
        const QString output = loadPrinting(&prefs);
        EXPECT_TRUE(output.startsWith(c.line)) << output.toStdString();
        EXPECT_TRUE(output.contains(c.reason)) << output.toStdString();
        EXPECT_EQ(output.count('\n'), 1);
        EXPECT_EQ(c.folders(*prefs), QStringList{"/good"});
        EXPECT_EQ(storedObject(c.key).keys(), QStringList{"/good"});

        // The cleaned map loads quietly next time.
        EXPECT_EQ(loadPrinting(&prefs), "");
        EXPECT_EQ(c.folders(*prefs), QStringList{"/good"});
        SettingsStore::remove(c.key);
    }
}

TEST_F(PreferencesManagerTest, BadSortEntryFallsBackWithoutTouchingTheGoodOne)
{
    storeJson("Velmora.SortPreferences",
              R"({"/a":{"criterion":"dateAdded","order":"descending","foldersFirst":false,"secondaryCriterion":"kind"},)"
              R"("/b":{"criterion":"name","order":"up","foldersFirst":true}})");
    std::unique_ptr<Manager> prefs;
    loadPrinting(&prefs);
    EXPECT_FALSE(prefs->sortDescriptor("/b"));
    const auto a = prefs->sortDescriptor("/a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->criterion, SortCriterion::dateAdded);
    EXPECT_EQ(a->order, SortOrder::descending);
    EXPECT_FALSE(a->foldersFirst);
    EXPECT_EQ(a->secondaryCriterion, SortCriterion::kind);
}

TEST_F(PreferencesManagerTest, CorruptDataGivesEmptyMapsAndOneLineEach)
{
    const struct {
        QString key;
        QString line;
    } keys[] = {
        {"Velmora.SortPreferences", "Failed to load sort preferences: "},
        {"Velmora.GroupingPreferences", "Failed to load grouping preferences: "},
        {"Velmora.ShowHiddenFilesPreferences", "Failed to load show hidden files preferences: "},
    };
    for (const QByteArray &corrupt : {QByteArray("not json {"), QByteArray("[1,2,3]"), QByteArray("")}) {
        SCOPED_TRACE(corrupt.toStdString());
        for (const auto &k : keys)
            storeJson(k.key, corrupt);
        std::unique_ptr<Manager> prefs;
        const QStringList lines = loadPrinting(&prefs).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(lines[i].startsWith(keys[i].line)) << lines[i].toStdString();
        EXPECT_TRUE(prefs->sortPreferences().isEmpty());
        EXPECT_TRUE(prefs->groupingPreferences().isEmpty());
        EXPECT_TRUE(prefs->showHiddenFilesPreferences().isEmpty());

        // The next choice replaces the unreadable value.
        prefs->setGroupBy("/x", GroupBy::size);
        EXPECT_EQ(storedObject("Velmora.GroupingPreferences"), (QJsonObject{{"/x", "size"}}));
    }
}

TEST_F(PreferencesManagerTest, FlippingHiddenFilesStoresTheOppositeOfTheEffectiveChoice)
{
    Manager prefs;
    EXPECT_TRUE(prefs.toggleShowHiddenFiles("/projects"));
    EXPECT_EQ(prefs.showHiddenFilesPreferences(), (QHash<QString, bool>{{"/projects", true}}));
    EXPECT_FALSE(prefs.showHiddenFiles("/elsewhere"));
    EXPECT_EQ(storedObject("Velmora.ShowHiddenFilesPreferences"), (QJsonObject{{"/projects", true}}));
    EXPECT_FALSE(prefs.toggleShowHiddenFiles("/projects/"));
    EXPECT_FALSE(prefs.showHiddenFiles("/projects"));

    SettingsStore::setValue("Velmora.ShowHiddenFiles", true);
    Manager hiddenByDefault;
    EXPECT_FALSE(hiddenByDefault.showHiddenFiles("/projects"));
    EXPECT_FALSE(hiddenByDefault.toggleShowHiddenFiles("/other"));
    EXPECT_FALSE(hiddenByDefault.showHiddenFiles("/other"));
}

TEST_F(PreferencesManagerTest, RecentRepositoryListKeepsTwentyNewestFirst)
{
    Manager prefs;
    prefs.addRecentRepositoryURL("https://example.org/one.git");
    // A one-element list survives the INI file.
    EXPECT_EQ(Manager().recentRepositoryURLs(), QStringList{"https://example.org/one.git"});

    prefs.addRecentRepositoryURL("https://example.org/two.git");
    prefs.addRecentRepositoryURL("git@example.org:a,b.git");
    EXPECT_EQ(prefs.recentRepositoryURLs(),
              (QStringList{"git@example.org:a,b.git", "https://example.org/two.git", "https://example.org/one.git"}));

    // Already third: moves to the front without a duplicate.
    prefs.addRecentRepositoryURL("https://example.org/one.git");
    EXPECT_EQ(prefs.recentRepositoryURLs(),
              (QStringList{"https://example.org/one.git", "git@example.org:a,b.git", "https://example.org/two.git"}));

    // A trailing "/" makes a different text.
    prefs.addRecentRepositoryURL("https://example.org/one.git/");
    EXPECT_EQ(prefs.recentRepositoryURLs().size(), 4);

    QStringList expected = prefs.recentRepositoryURLs();
    for (int i = 0; i < 17; ++i) {
        const QString url = QStringLiteral("https://example.org/r%1").arg(i);
        prefs.addRecentRepositoryURL(url);
        expected.prepend(url);
    }
    EXPECT_EQ(prefs.recentRepositoryURLs().size(), 20);
    expected.removeLast(); // the 21st distinct text drops the oldest
    EXPECT_EQ(prefs.recentRepositoryURLs(), expected);
    EXPECT_EQ(SettingsStore::value("Velmora.RecentRepositoryURLs").toStringList(), expected);
}

TEST_F(PreferencesManagerTest, RecentRepositoryListStoresNoUserInformation)
{
    Manager prefs;
    prefs.addRecentRepositoryURL("https://example.org/one.git");
    prefs.addRecentRepositoryURL("https://ada:s3cret@example.org/one.git");
    prefs.addRecentRepositoryURL("git@example.org:owner/two.git");
    EXPECT_EQ(prefs.recentRepositoryURLs(),
              (QStringList{"git@example.org:owner/two.git", "https://example.org/one.git"}));
}

TEST_F(PreferencesManagerTest, RecentRepositoryListIgnoresAnUnreadableValue)
{
    SettingsStore::setValue("Velmora.RecentRepositoryURLs", 42);
    Manager prefs;
    EXPECT_TRUE(prefs.recentRepositoryURLs().isEmpty());
    prefs.addRecentRepositoryURL("https://example.org/x.git");
    EXPECT_EQ(prefs.recentRepositoryURLs(), QStringList{"https://example.org/x.git"});
}
