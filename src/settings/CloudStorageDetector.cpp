/*
 * Turns two directory listings into one sorted list of cloud folders and keeps it current. scan()
 * reads the configured provider folder first, then the known names in the home folder, so an
 * account found in the first hides the same service in the second. detectLocations() answers from
 * the cached list, while a change seen by either watcher leads to a fresh scan that replaces the
 * cache and is announced if the list differs. The cache and the root watcher are updated in a task
 * posted to the main thread, so callers belong there too.
 */
#include "settings/CloudStorageDetector.h"

#include "filesystem/NaturalSortKey.h"
#include "platform/DirectoryWatcher.h"
#include "platform/MainThread.h"
#include "platform/NotificationHub.h"
#include "platform/SettingsStore.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

void log(SystemLog::Type type, const QString &message)
{
    SystemLog::write(QStringLiteral("com.velmora.app"), QStringLiteral("CloudStorage"), type, message);
}

// Follows symbolic links, so a link to a folder counts; a missing path or a plain file gives
// false.
bool isFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

// How a provider folder's name maps to a service: a folder passing `matches` is named
// `baseName`, or "baseName (rest)" where rest is the name without its first `dropped` characters.
struct NamingRule {
    CloudStorageType type;
    QString folderName; // F: the name the service's only account gets
    bool prefixOnly;    // true: any name starting with F; false: F itself or F + "-..."
    // One more than the length of folderName, to take the separator as well: "GoogleDrive" has 11
    // characters, so 12 are dropped.
    qsizetype dropped;  // D
};

const QList<NamingRule> &namingRules()
{
    // No folderName here begins another, so at most one rule fits a name and the order is free. A
    // new entry that breaks this makes the order matter.
    static const QList<NamingRule> rules = {
        {CloudStorageType::oneDrive, QStringLiteral("OneDrive"), true, 9},
        {CloudStorageType::dropbox, QStringLiteral("Dropbox"), false, 8},
        {CloudStorageType::box, QStringLiteral("Box"), true, 4},
        {CloudStorageType::googleDrive, QStringLiteral("GoogleDrive"), true, 12},
        {CloudStorageType::pCloud, QStringLiteral("pCloudDrive"), false, 12},
        {CloudStorageType::mega, QStringLiteral("MEGA"), false, 5},
        {CloudStorageType::nextcloud, QStringLiteral("Nextcloud"), false, 10},
        {CloudStorageType::ownCloud, QStringLiteral("ownCloud"), false, 9},
    };
    return rules;
}

// The folders Linux sync clients keep in the home folder, in the order they are looked at.
const QList<std::pair<QString, CloudStorageType>> &homeFolders()
{
    // The order decides between two names of one service: with both "Google Drive" and
    // "GoogleDrive" present, only the first is listed.
    static const QList<std::pair<QString, CloudStorageType>> folders = {
        {QStringLiteral("Dropbox"), CloudStorageType::dropbox},
        {QStringLiteral("OneDrive"), CloudStorageType::oneDrive},
        {QStringLiteral("Google Drive"), CloudStorageType::googleDrive},
        {QStringLiteral("GoogleDrive"), CloudStorageType::googleDrive},
        {QStringLiteral("Box"), CloudStorageType::box},
        {QStringLiteral("pCloudDrive"), CloudStorageType::pCloud},
        {QStringLiteral("MEGA"), CloudStorageType::mega},
        {QStringLiteral("Nextcloud"), CloudStorageType::nextcloud},
        {QStringLiteral("ownCloud"), CloudStorageType::ownCloud},
        {QStringLiteral("Resilio Sync"), CloudStorageType::resilioSync},
        {QStringLiteral("Sync"), CloudStorageType::resilioSync},
    };
    return folders;
}

// Order counts, and lists of different length are unequal. The display name is compared besides
// ==, so a change of name alone is also announced.
bool sameList(const QList<CloudStorageLocation> &a, const QList<CloudStorageLocation> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const CloudStorageLocation &x, const CloudStorageLocation &y) {
                          return x == y && x.displayName == y.displayName;
                      });
}

} // namespace

CloudStorageDetector &CloudStorageDetector::shared()
{
    static CloudStorageDetector instance;
    return instance;
}

CloudStorageDetector::CloudStorageDetector(double watchLatencySeconds)
    : m_root(configuredRoot()), m_latencySeconds(watchLatencySeconds), m_guard(std::make_unique<QObject>())
{
    startWatching();
    // The shared instance outlives the event loop: its watches end with the loop.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // With m_guard as context the connection ends with the detector, so a shorter-lived
        // instance is not called after its destruction.
        QObject::connect(app, &QCoreApplication::aboutToQuit, m_guard.get(), [this] {
            m_rootWatcher.reset();
            m_homeWatcher.reset();
        });
    }
}

// Defined here because the header only forward-declares DirectoryWatcher, and unique_ptr needs the
// full type to delete it.
CloudStorageDetector::~CloudStorageDetector() = default;

// The environment variable wins over the setting, and an empty value counts as unset in both. Read
// once, at construction: a later change to either does not move an existing detector.
QString CloudStorageDetector::configuredRoot()
{
    QString root = qEnvironmentVariable(rootEnvironmentVariable);
    if (root.isEmpty())
        root = SettingsStore::value(rootKey).toString();
    if (root.isEmpty())
        root = QDir::homePath() + QStringLiteral("/CloudStorage");
    return QDir::cleanPath(root);
}

std::optional<std::pair<CloudStorageType, QString>> CloudStorageDetector::providerFolderName(const QString &name)
{
    for (const NamingRule &rule : namingRules()) {
        // "Dropbox-Team" fits the Dropbox rule but "Dropboxes" does not, whereas a prefixOnly rule
        // takes whatever follows.
        const bool matches = rule.prefixOnly ? name.startsWith(rule.folderName)
                                             : name == rule.folderName || name.startsWith(rule.folderName + QLatin1Char('-'));
        if (!matches)
            continue;
        const QString baseName = CloudStorageTypes::rawValue(rule.type);
        if (name == rule.folderName)
            return std::pair{rule.type, baseName};
        // "OneDrive-Personal" without its first 9 characters leaves "Personal", giving "baseName
        // (Personal)". "MEGA-" leaves nothing, so the plain base name is used instead of empty
        // brackets.
        const QString rest = name.mid(rule.dropped);
        return std::pair{rule.type, rest.isEmpty() ? baseName : baseName + QStringLiteral(" (") + rest + QLatin1Char(')')};
    }
    return std::nullopt;
}

QList<CloudStorageLocation> CloudStorageDetector::detectLocations(bool forceRefresh)
{
    // An empty list is cached like any other: after a scan that found nothing, the disk is not
    // read again until a refresh is forced or a watcher reports a change.
    if (!forceRefresh && m_cachedLocations)
        return *m_cachedLocations;
    // A forced refresh posts no notification, and a later change event compares against this new
    // list.
    m_cachedLocations = scan();
    log(SystemLog::Type::Info, QStringLiteral("Detected %1 cloud storage location(s)").arg(m_cachedLocations->size()));
    return *m_cachedLocations;
}

QList<CloudStorageLocation> CloudStorageDetector::scan() const
{
    QList<CloudStorageLocation> result;

    // One folder per account in the provider folder; a missing or unreadable one adds nothing.
    const QFileInfoList entries = QDir(m_root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const auto named = providerFolderName(entry.fileName());
        if (!named)
            continue;
        result.append({named->first, QUrl::fromLocalFile(entry.absoluteFilePath()), named->second});
        log(SystemLog::Type::Debug, QStringLiteral("Found %1 at %2")
                                        .arg(CloudStorageTypes::rawValue(named->first), entry.absoluteFilePath()));
    }

    // The sync clients' own folders count when the provider folder has no account of the service.
    const QString home = QDir::homePath();
    for (const auto &[name, type] : homeFolders()) {
        const QString path = home + QLatin1Char('/') + name;
        if (!isFolder(path))
            continue;
        const QUrl url = QUrl::fromLocalFile(path);
        // result grows during the loop, so this also catches a service added from an earlier home
        // folder name, not just accounts from the provider folder.
        const bool known = std::any_of(result.begin(), result.end(), [&](const CloudStorageLocation &location) {
            return location.type == type || location.url == url;
        });
        if (known)
            continue;
        result.append({type, url, CloudStorageTypes::rawValue(type)});
        log(SystemLog::Type::Debug, type == CloudStorageType::dropbox
                                        ? QStringLiteral("Found legacy Dropbox at %1").arg(path)
                                        : QStringLiteral("Found %1 at %2").arg(CloudStorageTypes::rawValue(type), path));
    }

    // iCloud Drive first, the others by name in the file manager's order; ties keep their order.
    std::stable_sort(result.begin(), result.end(), [](const CloudStorageLocation &a, const CloudStorageLocation &b) {
        const bool aFirst = a.type == CloudStorageType::iCloud;
        const bool bFirst = b.type == CloudStorageType::iCloud;
        if (aFirst != bFirst)
            return aFirst;
        // Two iCloud entries must compare as equal, or the ordering would be invalid for the sort.
        if (aFirst)
            return false;
        return NaturalSortKey::compare(a.displayName, b.displayName) < 0;
    });
    return result;
}

void CloudStorageDetector::startWatching()
{
    watchRoot();
    const QString home = QDir::homePath();
    // The default root is a direct child of the home folder, so this watch is what brings its
    // creation to notice while there is no root watcher.
    m_homeWatcher = DirectoryWatcher::create(home, m_latencySeconds, [this] { handleDirectoryChange(); });
    if (!m_homeWatcher)
        log(SystemLog::Type::Error, QStringLiteral("Failed to create inotify watch for the home folder"));
}

void CloudStorageDetector::watchRoot()
{
    // Leaves m_rootWatcher null, which handleDirectoryChange() takes as the sign to try again.
    if (!isFolder(m_root)) {
        log(SystemLog::Type::Debug, QStringLiteral("CloudStorage directory does not exist, skipping watch"));
        return;
    }
    m_rootWatcher = DirectoryWatcher::create(m_root, m_latencySeconds, [this] { handleDirectoryChange(); });
    if (!m_rootWatcher) {
        log(SystemLog::Type::Error, QStringLiteral("Failed to create inotify watch for CloudStorage directory"));
        return;
    }
    log(SystemLog::Type::Debug, QStringLiteral("Started watching CloudStorage directory"));
}

void CloudStorageDetector::handleDirectoryChange()
{
    log(SystemLog::Type::Debug, QStringLiteral("CloudStorage directory changed, refreshing locations"));
    // Deferred rather than done in the callback, since the task may destroy the very watcher that
    // reported the change.
    MainThread::post(
        [this] {
            // A provider folder that came into being (or came back) since is watched from now on.
            if (m_rootWatcher && !isFolder(m_root))
                m_rootWatcher.reset();
            // Also retries after a failed creation, at each reported change, because the pointer
            // is still null then.
            if (!m_rootWatcher && isFolder(m_root))
                watchRoot();

            // The home folder changes for many reasons: only a changed list is announced.
            const QList<CloudStorageLocation> locations = scan();
            // With nothing cached yet there is no list to compare with, so the first change is
            // announced whatever the scan found.
            if (m_cachedLocations && sameList(*m_cachedLocations, locations))
                return;
            // Stored before the notification goes out, so an observer calling detectLocations()
            // gets the new list without another scan.
            m_cachedLocations = locations;
            log(SystemLog::Type::Info, QStringLiteral("Detected %1 cloud storage location(s)").arg(locations.size()));
            NotificationHub::shared().post(locationsChangedNotification, this);
        },
        m_guard.get());
}
