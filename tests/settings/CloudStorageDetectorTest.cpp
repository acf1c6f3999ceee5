/*
 * Checks how cloud storage folders are recognised by name, gathered from a provider folder and the
 * home folder, and kept current by folder watches. The fixture tests build folders under a
 * temporary home, let a detector scan them and compare the display names. The watch tests then
 * change the folders and turn the event loop until a notification or a log line shows that the
 * detector has reacted. The two counters listen for those signs through a shared hub and a static
 * log sink, so each must exist before the change it is meant to see.
 */
#include "settings/CloudStorageDetector.h"

#include "platform/NotificationHub.h"
#include "platform/SettingsStore.h"
#include "platform/SystemLog.h"
#include "support/EventLoop.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QStringList names(const QList<CloudStorageLocation> &locations)
{
    QStringList list;
    for (const CloudStorageLocation &location : locations)
        list << location.displayName;
    return list;
}

// Counts "CloudStorageDetector.locationsChanged" while alive.
struct ChangeCounter {
    // The callback captures this, so a counter must stay where it was built. The context member is
    // handed over with the callback and lives exactly as long as the counter.
    ChangeCounter()
    {
        NotificationHub::shared().observe(CloudStorageDetector::locationsChangedNotification, &context,
                                          [this](const NotificationHub::Notification &note) {
                                              ++count;
                                              // Kept as bare addresses, to be compared with a
                                              // detector's address and not dereferenced.
                                              senders << note.sender;
                                          });
    }
    int count = 0;
    QList<const void *> senders;
    QObject context;
};

// Watches that answer at once, so the tests wait for events, never for the clock.
constexpr double kShortLatency = 0.01;

// Counts the detector's refreshes after change events: each one logs its line, then runs as a
// task on the event loop.
struct RefreshCounter {
    RefreshCounter()
    {
        // The sink captures this, which is why the destructor has to put an empty one in its
        // place.
        SystemLog::setSinkForTesting([this](const SystemLog::Record &record) {
            if (record.message == QLatin1String("CloudStorage directory changed, refreshing locations"))
                ++count;
        });
    }
    ~RefreshCounter() { SystemLog::setSinkForTesting({}); }
    // Waits for one refresh and lets its task run.
    bool waitForOne()
    {
        // The count is not reset, so a second call on the same counter would return at once. The
        // log line comes before the refresh itself, so seeing it does not mean the list is up to
        // date; the processEvents call below gives the queued task its turn.
        const bool seen = waitUntil([this] { return count > 0; });
        QCoreApplication::processEvents();
        return seen;
    }
    int count = 0;
};

} // namespace

class CloudStorageDetectorTest : public TempHomeTest
{
protected:
    // Where the detector looks for provider folders when no other root is configured.
    QString root() const { return tempHome.home() + "/CloudStorage"; }
    // A failed assertion here returns from the helper alone: the test is marked as failed but
    // carries on.
    void makeFolder(const QString &path) const { ASSERT_TRUE(QDir().mkpath(path)); }
    void makeFile(const QString &path) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
};

TEST(CloudStorageNamingTest, ProviderFolderNames)
{
    struct Case {
        const char *folder;
        std::optional<CloudStorageType> type;
        const char *displayName;
    };
    // One character after the service name is dropped as a separator, whatever it is, and the rest
    // goes in brackets: "OneDriveBusiness" loses its B and gives "usiness", "Boxes" loses its e
    // and gives "s". When nothing is left, as with "OneDrive-", the plain name stands. Dropbox and
    // Nextcloud are stricter, so "Dropboxer" and "Nextclouds" do not match. Case counts too:
    // "onedrive-personal" is refused.
    const QList<Case> cases = {
        {"OneDrive-Personal", CloudStorageType::oneDrive, "OneDrive (Personal)"},
        {"OneDrive", CloudStorageType::oneDrive, "OneDrive"},
        {"OneDrive-", CloudStorageType::oneDrive, "OneDrive"},
        {"OneDriveBusiness", CloudStorageType::oneDrive, "OneDrive (usiness)"},
        {"Box-Box", CloudStorageType::box, "Box (Box)"},
        {"Boxes", CloudStorageType::box, "Box (s)"},
        {"Dropbox", CloudStorageType::dropbox, "Dropbox"},
        {"Dropbox-Team", CloudStorageType::dropbox, "Dropbox (Team)"},
        {"Dropboxer", std::nullopt, ""},
        {"GoogleDrive-Work", CloudStorageType::googleDrive, "Google Drive (Work)"},
        {"GoogleDrive", CloudStorageType::googleDrive, "Google Drive"},
        {"pCloudDrive", CloudStorageType::pCloud, "pCloud Drive"},
        {"MEGA-Backup", CloudStorageType::mega, "MEGA (Backup)"},
        {"Nextcloud-Company", CloudStorageType::nextcloud, "Nextcloud (Company)"},
        {"ownCloud", CloudStorageType::ownCloud, "ownCloud"},
        {"Nextclouds", std::nullopt, ""},
        {"onedrive-personal", std::nullopt, ""},
        {"Projects", std::nullopt, ""},
    };
    for (const Case &c : cases) {
        const auto named = CloudStorageDetector::providerFolderName(c.folder);
        // Has to stop the test on a mismatch, because the expected type is dereferenced below on
        // the strength of this check.
        ASSERT_EQ(named.has_value(), c.type.has_value()) << c.folder;
        if (named) {
            EXPECT_EQ(named->first, *c.type) << c.folder;
            EXPECT_EQ(named->second, c.displayName) << c.folder;
        }
    }

    EXPECT_EQ(CloudStorageTypes::fromRawValue("Google Drive"), CloudStorageType::googleDrive);
    EXPECT_FALSE(CloudStorageTypes::fromRawValue("google drive"));
    EXPECT_EQ(CloudStorageTypes::color(CloudStorageType::googleDrive), QColor(52, 199, 89));
    EXPECT_EQ(CloudStorageTypes::color(CloudStorageType::dropbox), QColor(0, 122, 255));
    // Locations compare by service and folder only.
    const QUrl url = QUrl::fromLocalFile("/x");
    EXPECT_EQ((CloudStorageLocation{CloudStorageType::box, url, "A"}), (CloudStorageLocation{CloudStorageType::box, url, "B"}));
    EXPECT_FALSE((CloudStorageLocation{CloudStorageType::box, url, "A"}) == (CloudStorageLocation{CloudStorageType::dropbox, url, "A"}));
}

TEST_F(CloudStorageDetectorTest, ScansTheProviderFolderAndTheHomeFolder)
{
    // The last two must not be listed: one is hidden, the other only begins like a provider name.
    for (const char *name : {"OneDrive-Personal", "Box-Box", "Dropbox", "GoogleDrive-Work", ".Dropbox-Hidden", "Dropboxer"})
        makeFolder(root() + "/" + name);
    // A plain file with a matching name must be passed over, here as in the home folder below.
    makeFile(root() + "/OneDrive-AFile");
    makeFolder(tempHome.home() + "/Dropbox"); // the provider folder already has a Dropbox
    makeFolder(tempHome.home() + "/pCloudDrive");
    makeFolder(tempHome.home() + "/Nextcloud");
    makeFile(tempHome.home() + "/MEGA");

    QList<SystemLog::Record> records;
    SystemLog::setSinkForTesting([&](const SystemLog::Record &record) { records << record; });
    CloudStorageDetector detector;
    const QList<CloudStorageLocation> locations = detector.detectLocations();
    // Taken off right after the scan, so the summary stays the last record and the sink does not
    // outlive the list it captures by reference.
    SystemLog::setSinkForTesting({});

    // The list is sorted by display name, not by where a folder was found: Nextcloud from the home
    // folder stands between two provider folders. The indexes used below rely on this order.
    EXPECT_EQ(names(locations), (QStringList{"Box (Box)", "Dropbox", "Google Drive (Work)", "Nextcloud",
                                             "OneDrive (Personal)", "pCloud Drive"}));
    EXPECT_EQ(locations.at(1).url, QUrl::fromLocalFile(root() + "/Dropbox"));
    EXPECT_EQ(locations.at(3).type, CloudStorageType::nextcloud);
    ASSERT_FALSE(records.isEmpty());
    EXPECT_EQ(records.last().message, "Detected 6 cloud storage location(s)");
    EXPECT_EQ(records.last().type, SystemLog::Type::Info);
    EXPECT_EQ(records.last().subsystem, "com.velmora.app");
    EXPECT_EQ(records.last().channel, "CloudStorage");
    // The position of this line among the records is left open; only its text and level matter.
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const SystemLog::Record &r) {
        return r.message == "Found Dropbox at " + root() + "/Dropbox" && r.type == SystemLog::Type::Debug;
    }));
}

TEST_F(CloudStorageDetectorTest, TheHomeFoldersDropboxCountsWithoutAProviderFolder)
{
    makeFolder(tempHome.home() + "/Dropbox");
    makeFolder(tempHome.home() + "/Google Drive");
    makeFolder(tempHome.home() + "/GoogleDrive"); // the second Google Drive folder is not listed
    // The provider folder does not exist here. That is no error: the home folder alone fills the
    // list.
    CloudStorageDetector detector;
    const auto locations = detector.detectLocations();
    EXPECT_EQ(names(locations), (QStringList{"Dropbox", "Google Drive"}));
    EXPECT_EQ(locations.at(0).url, QUrl::fromLocalFile(tempHome.home() + "/Dropbox"));
    // Both spellings belong to the same service, and the one with a space wins.
    EXPECT_EQ(locations.at(1).url, QUrl::fromLocalFile(tempHome.home() + "/Google Drive"));
}

TEST_F(CloudStorageDetectorTest, TheProviderFolderCanBeConfigured)
{
    QTemporaryDir elsewhere;
    makeFolder(elsewhere.path() + "/Box-Work");
    // A match in the default place that must stay out of the result: a configured root replaces
    // the default and does not add to it.
    makeFolder(root() + "/Box-Default");
    SettingsStore::setValue(CloudStorageDetector::rootKey, elsewhere.path());
    CloudStorageDetector configured;
    EXPECT_EQ(configured.providerRoot(), QDir::cleanPath(elsewhere.path()));
    EXPECT_EQ(names(configured.detectLocations()), QStringList{"Box (Work)"});
}

TEST_F(CloudStorageDetectorTest, ResultsAreCachedUntilTheFoldersChange)
{
    makeFolder(root() + "/OneDrive-Personal");
    ChangeCounter changes;
    CloudStorageDetector detector(kShortLatency);
    // Empty before the first scan, which differs from a scan that found nothing.
    EXPECT_FALSE(detector.cachedLocations());
    EXPECT_EQ(names(detector.detectLocations()), QStringList{"OneDrive (Personal)"});

    // Nothing turns the event loop between this line and the next call, so the watch has had no
    // chance to report the folder.
    makeFolder(root() + "/Dropbox-Team");
    // Without a change event in between, the cached list comes back.
    EXPECT_EQ(names(detector.detectLocations()), QStringList{"OneDrive (Personal)"});
    EXPECT_EQ(names(detector.detectLocations(true)), (QStringList{"Dropbox (Team)", "OneDrive (Personal)"}));

    // The watch notices the new folder.
    makeFolder(root() + "/Box-Box");
    ASSERT_TRUE(waitUntil([&] { return changes.count > 0; }));
    // Neither the first scan nor the forced one is announced, so the watched change alone brings
    // the count to one.
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(changes.senders.value(0), &detector);
    // No forced scan is needed: once the notification has arrived, a plain call already gives the
    // new list.
    EXPECT_EQ(names(detector.detectLocations()), (QStringList{"Box (Box)", "Dropbox (Team)", "OneDrive (Personal)"}));

    // A sync client's folder appearing in the home folder is noticed too.
    makeFolder(tempHome.home() + "/MEGA");
    ASSERT_TRUE(waitUntil([&] { return changes.count > 1; }));
    EXPECT_EQ(names(detector.detectLocations()),
              (QStringList{"Box (Box)", "Dropbox (Team)", "MEGA", "OneDrive (Personal)"}));

    // Changes that leave the list as it was are not announced: the refresh after notes.txt
    // runs and announces nothing.
    RefreshCounter refreshes;
    makeFile(tempHome.home() + "/notes.txt");
    // Without this wait the count below could be read before the detector had reacted, and it
    // would be two whether or not the file was going to be announced.
    ASSERT_TRUE(refreshes.waitForOne());
    EXPECT_EQ(changes.count, 2);
}

TEST_F(CloudStorageDetectorTest, AProviderFolderMadeLaterIsWatchedFromThen)
{
    ChangeCounter changes;
    CloudStorageDetector detector(kShortLatency);
    EXPECT_TRUE(detector.detectLocations().isEmpty());

    // The home folder's event arms the provider folder's watch.
    RefreshCounter refreshes;
    // An empty provider folder leaves the list as it was, so there is no notification to wait for.
    // The log line of the refresh serves as the sign instead.
    makeFolder(root());
    ASSERT_TRUE(refreshes.waitForOne());
    // Has to come after the wait. Made earlier, this folder could be found by the refresh that the
    // home folder set off, and the test would pass without a watch on the provider folder.
    makeFolder(root() + "/GoogleDrive-Work");
    ASSERT_TRUE(waitUntil([&] { return changes.count > 0; }));
    EXPECT_EQ(names(detector.detectLocations()), QStringList{"Google Drive (Work)"});
}
